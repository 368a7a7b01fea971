// The shell's screen wiring: what each view draws, and with what.
//
// The window reads, left to right: the navigation column, the main area of the
// current view, the right-hand column (only where a view has one), then the
// status line and an open overlay (quick add or search). A new screen plugs in at mainArea() (and
// at rightColumn() when it has a column beside the main area); a screen with
// local state becomes a member of Shell, built once with its Actions, whose
// completions go through passOn() so a redraw follows each.
#include "client/app/shell.h"

#include "client/app/navigation.h"
#include "client/core/records.h"
#include "client/screens/agenda_view.h"
#include "client/screens/tasks_view.h"

namespace elvane::app {

using ui::el;
using ui::Node;

Node Shell::view() {
  const StoreState& state = store_.getState();
  // Each part is a region of its own, sent alone when it alone changed: a
  // keystroke in an overlay costs the overlay, not the agenda behind it.
  Node app = el("div").cls("app").flag("data-shell-keys");
  app.add({navigation().region("navigation"), el("main").region("main").add(mainArea())});
  if (auto column = rightColumn()) app.add(std::move(column->region("panel")));
  app.add(statusLine(state.status, state.error, statusNotice()).region("status"));
  app.add(el("div").cls("overlays").region("overlays").add({quickAdd_.view(quickAddData()), search_.view(searchData())}));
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
      return screens::gettingStartedView(
          {.name = loads_.displayName(),
           .steps = views.steps,
           .quickAddShortcut = inputs_.platform ? inputs_.platform->quickAddShortcut() : QuickAddShortcut{},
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
      return std::move(area).add(screens::agendaView({.events = agenda_.events(),
                                                       .calendars = store_.getState().entities->calendar,
                                                       .localZone = systemZone_,
                                                       .onSelect = [this](const Record& e) { selectEvent(e); }}));
    }
    case View::Tasks:
      return screens::tasksView(
          {.tasks = store_.getState().entities->task,
           .orphans = views.orphans,
           .timeZone = timeZone(),
           .shownTaskId = linkedTask_.value_or(""),
           .onComplete =
               [this](const Record& task) {
                 if (mutations_) mutations_->completeTask(recordId(*task), passOn<bool>(nullptr));
               },
           .onDismiss =
               [this](const Record& dep) {
                 if (mutations_) mutations_->dismissDependency(recordId(*dep), passOn<bool>(nullptr));
               },
           .list = &tasksList_});
    case View::Calendars:
      return calendarsArea();
    case View::Rules:
      return rulesArea();
    case View::Accounts:
      return accountsArea();
    case View::Notifications:
      return notificationsArea();
  }
  return placeholderView(view_);
}

// The column beside the main area: the selected event, on the agenda.
std::optional<Node> Shell::rightColumn() {
  const Record& selected = agenda_.selected();
  if (view_ != View::Agenda || !selected) return std::nullopt;
  return panel_.view({.event = selected,
                      .calendar = store_.getState().entities->calendar.get(textOr(*selected, "calendar_id")),
                      .deps = storeViews().depsOfSelected,
                      .tasks = store_.getState().entities->task,
                      .timeZone = timeZone(),
                      .localZone = systemZone_,
                      .writeIssue = writeIssueOf(recordId(*selected))});
}

// The panel's actions act on the event selected when they are called: the
// panel starts afresh whenever the selection moves to another event.
screens::EventDetailPanel::Actions Shell::panelActions() {
  auto selectedId = [this] {
    const Record& selected = agenda_.selected();
    return selected ? recordId(*selected) : std::string();
  };
  return {
      .onClose = [this] { selectEvent(nullptr); },
      .onEdit =
          [this, selectedId](Json changes, std::string scope, MutationDone<ResultRecord> done) {
            editEvent(selectedId(), std::move(changes), scope, std::move(done));
          },
      .onDelete =
          [this, selectedId](std::string scope, MutationDone<ResultRecord> done) {
            deleteEvent(selectedId(), scope, std::move(done));
          },
      .onNotes =
          [this, selectedId](std::string notes, MutationDone<ResultRecord> done) {
            if (mutations_) mutations_->saveEventNotes(selectedId(), notes, passOn(std::move(done)));
          },
      .onAttach =
          [this](const AttachRequest& request) {
            if (mutations_) mutations_->attachDependency(request, passOn<bool>(nullptr));
          },
  };
}

std::optional<std::string> Shell::writeIssueOf(const std::string& eventId) const {
  for (const Record& write : loads_.writes()) {
    if (textOr(*write, "event_id") != eventId) continue;
    std::string message = textOr(objectField(*write, "error"), "message");
    if (message.empty()) return std::nullopt;
    return message;
  }
  return std::nullopt;
}

// The views that come later show their heading until they land.
Node Shell::placeholderView(View view) { return el("h2").text(viewTitle(view)); }

screens::QuickAddOverlay::Data Shell::quickAddData() {
  return {.open = quickAddOpen_,
          .calendars = store_.getState().entities->calendar,
          .timeZone = timeZone(),
          .displayZone = systemZone_};
}

screens::SearchOverlay::Data Shell::searchData() {
  return {.open = searchOpen_,
          .calendars = store_.getState().entities->calendar,
          .timeZone = timeZone(),
          .displayZone = systemZone_};
}

void Shell::updateOverlays() {
  quickAdd_.update(quickAddData());
  search_.update(searchData());
}

}  // namespace elvane::app
