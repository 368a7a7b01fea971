#include "client/app/shell.h"

#include <chrono>
#include <utility>

#include "client/app/navigation.h"
#include "client/core/instant.h"
#include "client/core/records.h"
#include "client/screens/locale_format.h"

namespace elvane::app {

using ui::el;
using ui::Node;

namespace {

// The offline banner's reason when the server gives none.
constexpr char kServerUnreachable[] = "the server cannot be reached";

}  // namespace

Shell::Shell(Inputs inputs)
    : inputs_(std::move(inputs)),
      systemZone_(inputs_.systemTimeZone.empty() ? screens::systemTimeZone() : inputs_.systemTimeZone),
      api_(inputs_.http, inputs_.baseUrl, inputs_.token),
      loads_(api_, [this] { changed(); }),
      start_(*this, inputs_.platform),
      agenda_(*this, [this] { return inputs_.now(); }, inputs_.systemTimeZone),
      accounts_(*this, inputs_.platform),
      overlays_(
          *this, inputs_.loop, inputs_.now, [this](const std::string& line) { commitQuickAdd(line); },
          [this](const std::string& eventId) { showEvent(eventId, nullptr); }, inputs_.platform) {
  if (!inputs_.now) inputs_.now = [] { return unixMillisNow(); };

  // 1-2. The empty store is followed by the sync engine; every store change redraws.
  storeSubscription_ = store_.subscribe([this] { onStoreChanged(); });
  engine_ = std::make_unique<SyncEngine>(api_, store_, inputs_.storage, inputs_.streamOptions);
  engine_->onNextTry([this](const SyncEngine::NextTry& next) {
    // curl's words for a server that does not answer ("Failed to connect to
    // 127.0.0.1 port 8080 after 0 ms: …") are not the user's.
    nextTry_ = NextTry{inputs_.now() + next.in.count(), next.noAnswer ? kServerUnreachable : next.reason};
    changed();
  });
  engine_->start();
  mutations_ = std::make_unique<Mutations>(api_, store_);
  quickAdds_ = std::make_unique<QuickAddOutbox>(QuickAddOutbox::Options{
      .api = &api_, .onOutcome = guard_.wrap([this](const QuickAddOutcome& o) { quickAddSettled(o); })});
  // 3-4. What the change feed does not carry.
  loads_.loadMe();
  loads_.loadNtfyFlag();
  // 5-6. The hotkey and deep-link actions are forwarded by the root; the keys
  // are live while the markup carries data-shell-keys.
  // 7. The agenda window and the writes list.
  agenda_.load();
  loads_.loadWrites();
}

Shell::~Shell() { close(); }

void Shell::close() {
  guard_.revoke();
  overlays_.close();
  loads_.close();
  agenda_.close();
  notifications_.close();
  storeSubscription_.reset();
  mutations_.reset();
  quickAdds_.reset();
  if (briefNoticeTimer_ != 0) inputs_.loop.cancelTimer(briefNoticeTimer_);
  briefNoticeTimer_ = 0;
  // Destroying the engine also cancels its request in flight, so no page
  // lands (and no cursor is written) after a sign-out.
  if (engine_) engine_->stop();
  engine_.reset();
}

// The window reads, left to right: the navigation column, the main area of
// the current view, the column beside it (only where the view has one), then
// the status line and the overlays. Each is a region drawn on its own, so a
// keystroke in an overlay costs the overlay, not the agenda behind it.
Node Shell::view() {
  return el("div").cls("app").flag("data-shell-keys").add({
      ui::regionPlace("navigation"),
      ui::regionPlace("main"),
      ui::regionPlace("panel"),
      ui::regionPlace("status"),
      ui::regionPlace("overlays"),
  });
}

std::uint64_t Shell::regionVersion(std::string_view region) {
  if (region == "navigation") return ui::latest({&anything_, &storeState_, &viewState_, &navigationHandled_});
  if (region == "main" || region == "panel") return ui::latest({&anything_, &storeState_, &viewState_});
  if (region == "status") return ui::latest({&anything_, &storeState_, &statusHandled_});
  if (region == "overlays") return ui::latest({&anything_, &overlays_.version()});
  return anything_.value();
}

Node Shell::drawRegion(std::string_view region) {
  if (region == "navigation") return navigation().region("navigation");
  if (region == "main") {
    Node main = el("main").region("main");
    if (auto banner = offlineNotice()) main.add(std::move(*banner));
    return std::move(main.add(controllerOf(view_).mainArea()));
  }
  if (region == "panel") {
    if (auto column = controllerOf(view_).column()) return std::move(column->region("panel"));
    return ui::fragment();
  }
  if (region == "status") {
    const StoreState& state = store_.getState();
    return statusLine(state.status, state.error, statusNotice()).region("status");
  }
  if (region == "overlays") return el("div").cls("overlays").region("overlays").add(overlays_.views());
  return ui::fragment();
}

void Shell::regionHandled(std::string_view region) {
  if (region == "main" || region == "panel") viewState_.bump();
  if (region == "navigation") navigationHandled_.bump();
  if (region == "status") statusHandled_.bump();
  if (region == "overlays") overlays_.handled();
}

ViewController& Shell::controllerOf(View view) {
  switch (view) {
    case View::Start:
      return start_;
    case View::Agenda:
      return agenda_;
    case View::Tasks:
      return tasks_;
    case View::Calendars:
      return calendars_;
    case View::Rules:
      return rules_;
    case View::Accounts:
      return accounts_;
    case View::Notifications:
      return notifications_;
  }
  return agenda_;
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

void Shell::changed() {
  anything_.bump();
  redraw();
}

void Shell::redraw() {
  overlays_.update();
  if (inputs_.invalidate) inputs_.invalidate();
}

void Shell::onStoreChanged() {
  const StoreState& state = store_.getState();
  if (state.cursor != lastCursor_) {
    lastCursor_ = state.cursor;
    agenda_.load();
    loads_.loadWrites();
  }
  // Back from offline: the quick adds that could not be sent go now.
  bool cameLive = state.status == "live" && lastStatus_ != "live";
  lastStatus_ = state.status;
  if (state.status == "live") nextTry_.reset();
  if (cameLive && quickAdds_) quickAdds_->sendWaiting();
  if (cameLive && mutations_) mutations_->sendWaiting();
  if (!firstLiveHandled_ && state.status == "live") {
    firstLiveHandled_ = true;
    // A link the window was opened with wins over the checklist.
    if (!storeViews().requiredStepsDone && !linkOpened_) navigate(View::Start);
  }
  showLinkedTask();
  storeState_.bump();
  redraw();
}

const StoreViews& Shell::storeViews() {
  const Record& selected = agenda_.selected();
  return derived_.of(store_.getState().entities, loads_.ntfyConfigured(),
                     selected ? recordId(*selected) : std::string());
}

void Shell::navigate(View view) {
  if (view == view_) return;
  // What a link opened goes with the next view (a task still looked for stays marked).
  linkNotice_.reset();
  if (!linkedTaskPending_) linkedTask_.reset();
  ViewController& previous = controllerOf(view_);
  view_ = view;
  previous.left();
  controllerOf(view).entered();
  changed();
}

void Shell::handleCommand(const std::string& command) {
  if (command == "search") {
    overlays_.openSearch();
  } else if (command == "quick-add") {
    overlays_.openQuickAdd();
  } else if (command == "shortcuts") {
    overlays_.openShortcuts();
  } else {
    changed();
  }
}

void Shell::handleReturnedLink(const std::string& link) {
  navigate(View::Accounts);
  accounts_.showReturnedLink(link);
  changed();
  api_.listAccounts(guard_.wrap([this](const ApiResponse& r) {
    if (r.status == 0) return;  // no answer at all; any answer will do, its content is not used
    // The whole feed is read again; a cursor that was already none still
    // refreshes the agenda window and the writes.
    bool wasNone = !store_.getState().cursor;
    store_.setCursor(std::nullopt);
    if (wasNone) {
      agenda_.load();
      loads_.loadWrites();
    }
    if (engine_) engine_->requestRun();
  }));
}

void Shell::commitQuickAdd(const std::string& text) {
  if (quickAdds_) quickAdds_->commit(text, timeZone());
  changed();
}

void Shell::quickAddSettled(const QuickAddOutcome& outcome) {
  using Kind = QuickAddOutcome::Kind;
  if (outcome.kind == Kind::Refused) overlays_.restoreQuickAdd(outcome.text, outcome.message);
  if (outcome.kind == Kind::Added) {
    std::string title = textOr(outcome.task, "title");
    std::string added = "Added: " + (title.empty() ? outcome.text : title);
    std::string dueAt = textOr(outcome.task, "due_at");
    Json dueDate = {{"date", textOr(outcome.task, "due_date")}};
    if (!dueAt.empty()) {
      added += " \xC2\xB7 " + screens::formatWhen(dueAt, systemZone_);
    } else if (!dueDate["date"].get_ref<const std::string&>().empty()) {
      added += " \xC2\xB7 " + screens::formatDue(&dueDate, systemZone_);
    }
    showBriefly(std::move(added), std::chrono::seconds(8));
  }
  changed();
}

void Shell::showBriefly(std::string notice, std::chrono::seconds shownFor) {
  briefNotice_ = std::move(notice);
  if (briefNoticeTimer_ != 0) inputs_.loop.cancelTimer(briefNoticeTimer_);
  briefNoticeTimer_ = inputs_.loop.startTimer(shownFor, guard_.wrap([this] {
    briefNoticeTimer_ = 0;
    briefNotice_.reset();
    changed();
  }));
  changed();
}

std::optional<Node> Shell::offlineNotice() const {
  const StoreState& state = store_.getState();
  if (state.status != "offline") return std::nullopt;
  std::string reason = nextTry_ ? nextTry_->reason : state.error.value_or("");
  if (reason.empty()) reason = kServerUnreachable;
  // A try that is past and brought no news (the stream gave up) has no time to show.
  std::optional<std::int64_t> at;
  if (nextTry_ && nextTry_->at >= inputs_.now()) at = nextTry_->at;
  return offlineBanner(reason, at, systemZone_);
}

std::optional<std::string> Shell::statusNotice() const {
  std::string notice;
  auto add = [&](const std::string& part) { notice += (notice.empty() ? "" : " \xC2\xB7 ") + part; };
  if (briefNotice_) add(*briefNotice_);
  if (std::size_t waiting = quickAdds_ ? quickAdds_->waiting() : 0; waiting > 0)
    add(std::to_string(waiting) + (waiting == 1 ? " quick add" : " quick adds") + " waiting to be sent");
  if (linkNotice_) add(*linkNotice_);
  if (notice.empty()) return std::nullopt;
  return notice;
}

void Shell::showEvent(const std::string& eventId, std::function<void(const ApiResponse&)> missing) {
  api_.getEvent(eventId, guard_.wrap([this, missing = std::move(missing)](const ApiResponse& r) {
    const Json* event = r.record();
    if (!event) {
      if (missing) missing(r);
      return;
    }
    navigate(View::Agenda);
    agenda_.select(Record::fromJson(*event));
  }));
}

std::string Shell::eventTitle(const std::string& eventId) const {
  if (RecordValue event = store_.getState().entities->event.find(eventId)) {
    if (auto title = textField(event, "title")) return *title;
  }
  return agenda_.titleOf(eventId).value_or("an event");
}

}  // namespace elvane::app
