#include "client/app/shell.h"

#include <utility>

#include "client/app/oauth_return.h"
#include "client/core/instant.h"
#include "client/core/records.h"
#include "client/screens/locale_format.h"

namespace elvane::app {

Shell::Shell(Inputs inputs)
    : inputs_(std::move(inputs)),
      systemZone_(inputs_.systemTimeZone.empty() ? screens::systemTimeZone() : inputs_.systemTimeZone),
      api_(inputs_.http, inputs_.baseUrl, inputs_.token),
      panel_(panelActions()),
      loads_(api_, agenda_, [this] { changed(); }),
      quickAdd_({.onClose =
                     [this] {
                       quickAddOpen_ = false;
                       changed();
                     },
                 .onCommit = [this](std::string line) { commitQuickAdd(line); },
                 .now = inputs_.now}),
      search_(inputs_.loop,
              {.onClose =
                   [this] {
                     searchOpen_ = false;
                     changed();
                   },
               .onOpenEvent = [this](const std::string& eventId) { openEventFromSearch(eventId); },
               .runQuery =
                   [this](const nl::Query& query, const std::string& zone, nl::QueryAnswerCallback done) {
                     // A redraw follows every answer passed on.
                     return nl::runQuery(api_, query, zone,
                                         guard_.wrap([this, done = std::move(done)](std::optional<nl::QueryAnswer> a) {
                                           done(std::move(a));
                                           changed();
                                         }));
                   },
               .now = inputs_.now}) {
  if (!inputs_.now) inputs_.now = [] { return unixMillisNow(); };

  // 1-2. The empty store is followed by the sync engine; every store change redraws.
  storeSubscription_ = store_.subscribe([this] { onStoreChanged(); });
  engine_ = std::make_unique<SyncEngine>(api_, store_, inputs_.storage, inputs_.streamOptions);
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
  loadAgendaWindow();
  loads_.loadWrites();
}

Shell::~Shell() { close(); }

void Shell::close() {
  guard_.revoke();
  // Search forgets its text, its waiting pause and its question in flight.
  searchOpen_ = quickAddOpen_ = false;
  search_.update(searchData());
  loads_.close();
  storeSubscription_.reset();
  mutations_.reset();
  quickAdds_.reset();
  if (quickAddAddedTimer_ != 0) inputs_.loop.cancelTimer(quickAddAddedTimer_);
  quickAddAddedTimer_ = 0;
  // Destroying the engine also cancels its request in flight, so no page
  // lands (and no cursor is written) after a sign-out.
  if (engine_) engine_->stop();
  engine_.reset();
}

void Shell::changed() {
  updateOverlays();
  if (inputs_.invalidate) inputs_.invalidate();
}

void Shell::onStoreChanged() {
  const StoreState& state = store_.getState();
  if (state.cursor != lastCursor_) {
    lastCursor_ = state.cursor;
    loadAgendaWindow();
    loads_.loadWrites();
  }
  // Back from offline: the quick adds that could not be sent go now.
  bool cameLive = state.status == "live" && lastStatus_ != "live";
  lastStatus_ = state.status;
  if (cameLive && quickAdds_) quickAdds_->sendWaiting();
  if (!firstLiveHandled_ && state.status == "live") {
    firstLiveHandled_ = true;
    // A link the window was opened with wins over the checklist.
    if (!storeViews().requiredStepsDone && !linkOpened_) navigate(View::Start);
  }
  showLinkedTask();
  changed();
}

const StoreViews& Shell::storeViews() {
  const Record& selected = agenda_.selected();
  return derived_.of(store_.getState().entities, loads_.ntfyConfigured(),
                     selected ? recordId(*selected) : std::string());
}

// Today's midnight in the system's zone (not the user's), then 14 days of 24 hours.
void Shell::loadAgendaWindow() { loads_.loadAgendaWindow(agendaRange(inputs_.now(), inputs_.systemTimeZone)); }

void Shell::navigate(View view) {
  if (view == view_) return;
  // What a link opened goes with the next view (a task still looked for stays marked).
  linkNotice_.reset();
  if (!linkedTaskPending_) linkedTask_.reset();
  bool notifications = view == View::Notifications || view_ == View::Notifications;
  view_ = view;
  if (notifications) loads_.loadNtfyFlag();
  if (view == View::Notifications) {
    ++notificationVisits_;
    notificationLoadsBeforeVisit_ = loads_.notificationDataLoads();
    loads_.loadNotificationData();
  }
  changed();
}

void Shell::handleCommand(const std::string& command) {
  if (command == "search") {
    searchOpen_ = true;
    quickAddOpen_ = false;
  } else if (command == "quick-add") {
    openQuickAdd();
    return;
  }
  changed();
}

void Shell::openQuickAdd() {
  quickAddOpen_ = true;
  searchOpen_ = false;
  changed();
}

void Shell::handleReturnedLink(const std::string& link) {
  navigate(View::Accounts);
  accountsNotice_ = accountsNoticeFor(link);
  changed();
  api_.listAccounts(guard_.wrap([this](const ApiResponse& r) {
    if (r.status == 0) return;  // no answer at all; any answer will do, its content is not used
    // The whole feed is read again; a cursor that was already none still
    // refreshes the agenda window and the writes.
    bool wasNone = !store_.getState().cursor;
    store_.setCursor(std::nullopt);
    if (wasNone) {
      loadAgendaWindow();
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
  if (outcome.kind == Kind::Refused) {
    quickAdd_.restore(outcome.text, outcome.message);
    quickAddOpen_ = true;
    searchOpen_ = false;
  }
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
    quickAddAdded_ = std::move(added);
    if (quickAddAddedTimer_ != 0) inputs_.loop.cancelTimer(quickAddAddedTimer_);
    quickAddAddedTimer_ = inputs_.loop.startTimer(std::chrono::seconds(8), guard_.wrap([this] {
      quickAddAddedTimer_ = 0;
      quickAddAdded_.reset();
      changed();
    }));
  }
  changed();
}

std::optional<std::string> Shell::statusNotice() const {
  std::string notice;
  auto add = [&](const std::string& part) { notice += (notice.empty() ? "" : " \xC2\xB7 ") + part; };
  if (quickAddAdded_) add(*quickAddAdded_);
  if (std::size_t waiting = quickAdds_ ? quickAdds_->waiting() : 0; waiting > 0)
    add(std::to_string(waiting) + (waiting == 1 ? " quick add" : " quick adds") + " waiting to be sent");
  if (linkNotice_) add(*linkNotice_);
  if (notice.empty()) return std::nullopt;
  return notice;
}

void Shell::testRule(const RuleForm& form, std::function<void(std::optional<Json>)> done) {
  api_.testTriggerRule(ruleFields(form), guard_.wrap([this, done = std::move(done)](const ApiResponse& r) {
    const Json* record = r.record();
    const Json* matches = record ? arrayField(*record, "matches") : nullptr;
    done(matches ? std::optional<Json>(*matches) : std::nullopt);
    changed();
  }));
}

void Shell::openEventFromSearch(const std::string& eventId) {
  searchOpen_ = false;
  changed();
  showEvent(eventId, nullptr);
}

void Shell::showEvent(const std::string& eventId, std::function<void(const ApiResponse&)> missing) {
  api_.getEvent(eventId, guard_.wrap([this, missing = std::move(missing)](const ApiResponse& r) {
    const Json* event = r.record();
    if (!event) {
      if (missing) missing(r);
      return;
    }
    navigate(View::Agenda);
    selectEvent(Record::fromJson(*event));
  }));
}

void Shell::selectEvent(Record event) {
  if (!event) panel_.close();  // the panel's state goes with the selection
  agenda_.select(std::move(event));
  changed();
}

void Shell::raiseReloadCount() {
  agenda_.raiseReloadCount();
  loadAgendaWindow();
}

void Shell::editEvent(const std::string& eventId, Json changes, const std::string& scope,
                      MutationDone<ResultRecord> done) {
  if (!mutations_) return;  // closed
  mutations_->editEvent(eventId, std::move(changes), scope,
                        passOn<ResultRecord>([this, done = std::move(done)](std::optional<ResultRecord> result) {
                          if (result && result->ok) raiseReloadCount();
                          if (done) done(std::move(result));
                        }));
}

void Shell::deleteEvent(const std::string& eventId, const std::string& scope,
                        MutationDone<ResultRecord> done) {
  if (!mutations_) return;  // closed
  mutations_->deleteEvent(
      eventId, scope,
      passOn<ResultRecord>([this, eventId, done = std::move(done)](std::optional<ResultRecord> result) {
        if (result && result->ok) {
          agenda_.drop(eventId);
          raiseReloadCount();
        }
        if (done) done(std::move(result));
      }));
}

void Shell::decideWrite(const std::string& writeId, const std::string& decision,
                        MutationDone<ResultRecord> done) {
  if (!mutations_) return;  // closed
  mutations_->decideWrite(writeId, decision,
                          passOn<ResultRecord>([this, done = std::move(done)](std::optional<ResultRecord> result) {
                            loads_.loadWrites();
                            if (done) done(std::move(result));
                          }));
}

std::string Shell::eventTitle(const std::string& eventId) const {
  if (RecordValue event = store_.getState().entities->event.find(eventId)) {
    if (auto title = textField(event, "title")) return *title;
  }
  return agenda_.titleOf(eventId).value_or("an event");
}

}  // namespace elvane::app
