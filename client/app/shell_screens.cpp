// The shell's screen wiring: what each view draws, and with what.
//
// The window reads, left to right: the navigation column, the main area of the
// current view, the right-hand column (only where a view has one), then the
// status line and an open overlay. A new screen plugs in at mainArea() (and
// at rightColumn() when it has a column beside the main area); a screen with
// local state becomes a member of Shell, built once with its Actions, whose
// completions go through passOn() so a redraw follows each.
#include "client/app/shell.h"

#include "client/app/navigation.h"
#include "client/core/records.h"

namespace elvane::app {

using ui::el;
using ui::Node;

Node Shell::view() {
  const StoreState& state = store_.getState();
  Node app = el("div").cls("app").flag("data-shell-keys");
  app.add({navigation(), el("main").add(mainArea())});
  if (auto column = rightColumn()) app.add(std::move(*column));
  app.add(statusLine(state.status, state.error));
  if (searchOpen_ || quickAddOpen_) app.add(overlay());
  return app;
}

Node Shell::navigation() {
  const StoreViews& views = storeViews();
  NavigationInputs nav;
  nav.current = view_;
  nav.stepsNotDone = views.stepsNotDone;
  nav.showStart = views.stepsNotDone > 0;
  nav.orphanCount = static_cast<int>(views.orphans.size());
  nav.accountsNeedAttention = !loads_.writes().empty() || views.accountNotActive;
  nav.baseUrl = inputs_.baseUrl;
  nav.onNavigate = [this](View v) { navigate(v); };
  nav.onSearch = [this] { handleCommand("search"); };
  nav.onQuickAdd = [this] { openQuickAdd(); };
  nav.onSignOut = inputs_.onSignOut;
  return navigationColumn(nav);
}

// The main area of each view.
Node Shell::mainArea() {
  const StoreViews& views = storeViews();
  switch (view_) {
    case View::Start:
      return screens::gettingStartedView({.name = loads_.displayName(),
                                          .steps = views.steps,
                                          .onGo =
                                              [this](const std::string& id) {
                                                if (auto v = viewNamed(id)) navigate(*v);
                                              },
                                          .onDone = [this] { navigate(View::Agenda); }});
    case View::Agenda: {
      Node area = ui::fragment();
      if (agenda_.events().empty() && !views.requiredStepsDone) {
        area.add(el("div").cls("notice").add({
            ui::text("Your agenda is empty because setup isn't finished. "),
            el("button").attr("type", "button").onClick([this] { navigate(View::Start); }).text("Finish setup"),
        }));
      }
      return std::move(area).add(placeholderView(view_));
    }
    case View::Calendars:
      return calendarsArea();
    case View::Rules:
      return rulesArea();
    case View::Accounts:
      return accountsArea();
    case View::Notifications:
      return notificationsArea();
    case View::Tasks:
      return placeholderView(view_);
  }
  return placeholderView(view_);
}

// The column beside the main area: the selected event, on the agenda.
std::optional<Node> Shell::rightColumn() {
  const Record& selected = agenda_.selected();
  if (view_ != View::Agenda || !selected) return std::nullopt;
  return el("aside").cls("detail").label("Event").add({
      el("button")
          .cls("close")
          .attr("type", "button")
          .label("Close")
          .onClick([this] { selectEvent(nullptr); })
          .text("\xC3\x97"),
      el("h2").add(ui::isolated(textOr(*selected, "title"))),
  });
}

// The views that come later show their heading until they land.
Node Shell::placeholderView(View view) { return el("h2").text(viewTitle(view)); }

Node Shell::overlay() {
  bool quickAdd = quickAddOpen_;
  std::string name = quickAdd ? "Quick add" : "Search";
  auto close = [this] {
    searchOpen_ = false;
    quickAddOpen_ = false;
  };
  Node input = el("input")
                   .attr("type", "text")
                   .label(name)
                   .attr("placeholder", quickAdd ? "dentist next Tue 3pm @Family" : "what's on this week")
                   .autofocus()
                   .onKeyDown([this, close, quickAdd](const ui::PageEvent& e) {
                     if (e.key == "Escape") close();
                     if (e.key == "Enter" && quickAdd && !e.value.empty()) {
                       commitQuickAdd(e.value);
                       close();
                     }
                   });
  return el("div")
      .cls("qa-overlay")
      .onClick(close)
      .add(el("div").cls("qa").role("dialog").label(name).onClick([] {}).add(std::move(input)));
}

}  // namespace elvane::app
