#include "client/app/shell.h"

#include <utility>

#include "client/app/navigation.h"
#include "client/app/oauth_return.h"
#include "client/core/instant.h"
#include "client/core/records.h"
#include "client/screens/locale_format.h"

namespace elvane::app {
namespace {

using ui::el;
using ui::Node;

constexpr std::int64_t kDayMs = 86400000;
constexpr int kAgendaDays = 14;

std::vector<Json> recordsOf(const RecordMap& map) {
  std::vector<Json> out;
  out.reserve(map.size());
  for (const RecordMap::Entry& entry : map) out.push_back(*entry.record);
  return out;
}

std::vector<Json> itemsOf(const ApiResponse& response) {
  std::vector<Json> out;
  const Json* record = response.record();
  if (!record) return out;
  const Json* items = arrayField(*record, "items");
  if (!items) return out;
  for (const Json& item : *items) out.push_back(item);
  return out;
}

}  // namespace

Shell::Shell(Inputs inputs) : inputs_(std::move(inputs)), api_(inputs_.http, inputs_.baseUrl, inputs_.token) {
  if (!inputs_.now) inputs_.now = [] { return unixMillisNow(); };
  timeZone_ = inputs_.systemTimeZone.empty() ? screens::systemTimeZone() : inputs_.systemTimeZone;

  // 1-2. The empty store is followed by the sync engine; every store change redraws.
  storeSubscription_ = store_.subscribe([this] { onStoreChanged(); });
  engine_ = std::make_unique<SyncEngine>(api_, store_, inputs_.storage, inputs_.streamOptions);
  engine_->start();
  mutations_ = std::make_unique<Mutations>(api_, store_);
  // 3-4. What the change feed does not carry.
  loadMe();
  loadNtfyFlag();
  // 5-6. The hotkey and deep-link actions are forwarded by the root; the keys
  // are live while the markup carries data-shell-keys.
  // 7. The agenda window and the writes list.
  loadAgendaWindow();
  loadWrites();
}

Shell::~Shell() { close(); }

void Shell::close() {
  guard_.revoke();
  storeSubscription_.reset();
  mutations_.reset();
  // Destroying the engine also cancels its request in flight, so no page
  // lands (and no cursor is written) after a sign-out.
  if (engine_) engine_->stop();
  engine_.reset();
}

void Shell::changed() {
  if (inputs_.invalidate) inputs_.invalidate();
}

void Shell::onStoreChanged() {
  const StoreState& state = store_.getState();
  if (state.cursor != lastCursor_) {
    lastCursor_ = state.cursor;
    loadAgendaWindow();
    loadWrites();
  }
  if (!firstLiveHandled_ && state.status == "live") {
    firstLiveHandled_ = true;
    if (!screens::requiredStepsDone(steps())) navigate("start");
  }
  changed();
}

void Shell::loadMe() {
  api_.getMe(guard_.wrap([this](const ApiResponse& r) {
    const Json* me = r.record();
    if (!me) return;
    const Json* user = objectField(*me, "user");
    if (!user) return;
    if (auto zone = textField(*user, "timezone"); zone && !zone->empty()) timeZone_ = *zone;
    if (auto name = textField(*user, "display_name")) displayName_ = *name;
    changed();
  }));
}

void Shell::loadNtfyFlag() {
  std::uint64_t request = ++ntfyRequest_;
  api_.getNotificationSettings(guard_.wrap([this, request](const ApiResponse& r) {
    if (request != ntfyRequest_) return;
    const Json* settings = r.record();
    if (!settings) {
      ntfyConfigured_.reset();
    } else {
      ntfyConfigured_ = objectField(*settings, "ntfy") != nullptr;
    }
    changed();
  }));
}

void Shell::loadNotificationData() {
  // Both at once; the data is set once both have answered.
  struct Pending {
    std::optional<ApiResponse> settings;
    std::optional<ApiResponse> me;
  };
  auto pending = std::make_shared<Pending>();
  std::uint64_t request = ++notificationRequest_;
  auto finish = [this, pending, request] {
    if (!pending->settings || !pending->me || request != notificationRequest_) return;
    const Json* settings = pending->settings->record();
    if (!settings) return;
    NotificationData data;
    const Json* ntfy = objectField(*settings, "ntfy");
    data.ntfy = ntfy ? *ntfy : Json(nullptr);
    const Json* digest = objectField(*settings, "digest");
    data.digest = digest ? *digest : Json::object();
    if (const Json* me = pending->me->record()) {
      const Json* quiet = pathField(*me, {"user", "quiet_hours"});
      data.quietHours = quiet ? *quiet : Json(nullptr);
    }
    notificationData_ = std::move(data);
    changed();
  };
  api_.getNotificationSettings(guard_.wrap([pending, finish](const ApiResponse& r) {
    pending->settings = r;
    finish();
  }));
  api_.getMe(guard_.wrap([pending, finish](const ApiResponse& r) {
    pending->me = r;
    finish();
  }));
}

void Shell::loadAgendaWindow() {
  // Today's midnight in the system's zone (not the user's), then 14 days of 24 hours.
  std::int64_t start = screens::localMidnight(inputs_.now(), inputs_.systemTimeZone);
  std::int64_t end = start + kAgendaDays * kDayMs;
  std::uint64_t request = ++agendaRequest_;
  api_.listEvents(formatUtcInstantMillis(start), formatUtcInstantMillis(end), {},
                  guard_.wrap([this, request](const ApiResponse& r) {
                    if (request != agendaRequest_ || !r.record()) return;  // the previous list stays
                    agenda_ = itemsOf(r);
                    if (selected_) {
                      std::string id = recordId(*selected_);
                      for (const Json& event : agenda_) {
                        if (recordId(event) == id) selected_ = event;
                      }
                    }
                    changed();
                  }));
}

void Shell::loadWrites() {
  std::uint64_t request = ++writesRequest_;
  api_.listWrites(guard_.wrap([this, request](const ApiResponse& r) {
    if (request != writesRequest_) return;
    writes_ = itemsOf(r);
    changed();
  }));
}

void Shell::navigate(const std::string& view) {
  if (view == view_) return;
  bool notifications = view == "notifications" || view_ == "notifications";
  view_ = view;
  if (notifications) loadNtfyFlag();
  if (view == "notifications") loadNotificationData();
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
  navigate("accounts");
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
      loadWrites();
    }
    if (engine_) engine_->requestRun();
  }));
}

void Shell::commitQuickAdd(const std::string& text) {
  api_.quickAdd(text, timeZone_, [](const ApiResponse&) {});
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
  api_.getEvent(eventId, guard_.wrap([this](const ApiResponse& r) {
    const Json* event = r.record();
    if (!event) return;
    navigate("agenda");
    selected_ = *event;
    changed();
  }));
}

void Shell::selectEvent(std::optional<Json> event) {
  selected_ = std::move(event);
  changed();
}

void Shell::raiseReloadCount() {
  ++reloadCount_;
  loadAgendaWindow();
}

void Shell::editEvent(const std::string& eventId, Json changes, const std::string& scope,
                      MutationDone<ResultRecord> done) {
  if (!mutations_) return;  // closed
  mutations_->editEvent(eventId, std::move(changes), scope,
                        guard_.wrap([this, done = std::move(done)](std::optional<ResultRecord> result) {
                          if (result && result->ok) raiseReloadCount();
                          if (done) done(std::move(result));
                          changed();
                        }));
}

void Shell::deleteEvent(const std::string& eventId, const std::string& scope,
                        MutationDone<ResultRecord> done) {
  if (!mutations_) return;  // closed
  mutations_->deleteEvent(
      eventId, scope,
      guard_.wrap([this, eventId, done = std::move(done)](std::optional<ResultRecord> result) {
        if (result && result->ok) {
          std::erase_if(agenda_, [&](const Json& e) { return recordId(e) == eventId; });
          raiseReloadCount();
        }
        if (done) done(std::move(result));
        changed();
      }));
}

void Shell::decideWrite(const std::string& writeId, const std::string& decision,
                        MutationDone<ResultRecord> done) {
  if (!mutations_) return;  // closed
  mutations_->decideWrite(writeId, decision,
                          guard_.wrap([this, done = std::move(done)](std::optional<ResultRecord> result) {
                            loadWrites();
                            if (done) done(std::move(result));
                            changed();
                          }));
}

std::vector<screens::GettingStartedStep> Shell::steps() const {
  const Entities& entities = *store_.getState().entities;
  return screens::gettingStartedSteps(recordsOf(entities.account), recordsOf(entities.calendar),
                                      ntfyConfigured_);
}

std::string Shell::eventTitle(const std::string& eventId) const {
  if (const Json* event = store_.getState().entities->event.find(eventId)) {
    if (auto title = textField(*event, "title")) return *title;
  }
  for (const Json& event : agenda_) {
    if (recordId(event) == eventId) {
      if (auto title = textField(event, "title")) return *title;
    }
  }
  return "an event";
}

Node Shell::view() {
  const StoreState& state = store_.getState();
  const Entities& entities = *state.entities;
  auto checklist = steps();

  NavigationInputs nav;
  nav.current = view_;
  nav.stepsNotDone = screens::stepsNotDone(checklist);
  nav.showStart = nav.stepsNotDone > 0;
  for (const RecordMap::Entry& dep : entities.dependency) {
    if (textOr(*dep.record, "state") == "orphaned") ++nav.orphanCount;
  }
  nav.accountsNeedAttention = !writes_.empty();
  for (const RecordMap::Entry& account : entities.account) {
    if (textOr(*account.record, "status") != "active") nav.accountsNeedAttention = true;
  }
  nav.baseUrl = inputs_.baseUrl;
  nav.onNavigate = [this](const std::string& v) { navigate(v); };
  nav.onSearch = [this] { handleCommand("search"); };
  nav.onQuickAdd = [this] { openQuickAdd(); };
  nav.onSignOut = inputs_.onSignOut;

  Node app = el("div").cls("app").flag("data-shell-keys");
  app.add({navigationColumn(nav), el("main").add(mainArea())});
  if (selected_ && view_ == "agenda") {
    app.add(el("aside").cls("detail").label("Event").add({
        el("button")
            .cls("close")
            .attr("type", "button")
            .label("Close")
            .onClick([this] { selectEvent(std::nullopt); })
            .text("\xC3\x97"),
        el("h2").text(textOr(*selected_, "title")),
    }));
  }
  app.add(statusLine(state.status, state.error));
  if (searchOpen_ || quickAddOpen_) app.add(overlay());
  return app;
}

Node Shell::mainArea() {
  if (view_ == "start") {
    return screens::gettingStartedView({.name = displayName_,
                                        .steps = steps(),
                                        .onGo = [this](const std::string& v) { navigate(v); },
                                        .onDone = [this] { navigate("agenda"); }});
  }
  Node area = ui::fragment();
  if (view_ == "agenda" && agenda_.empty() && !screens::requiredStepsDone(steps())) {
    area.add(el("div").cls("notice").add({
        ui::text("Your agenda is empty because setup isn't finished. "),
        el("button").attr("type", "button").onClick([this] { navigate("start"); }).text("Finish setup"),
    }));
  }
  if (view_ == "accounts" && accountsNotice_) area.add(el("p").role("status").text(*accountsNotice_));
  area.add(placeholderView(view_));
  return area;
}

// The views that come later show their heading until they land.
Node Shell::placeholderView(const std::string& view) { return el("h2").text(viewTitle(view)); }

Node Shell::overlay() {
  bool quickAdd = quickAddOpen_;
  std::string name = quickAdd ? "Quick add" : "Search";
  auto close = [this] {
    searchOpen_ = false;
    quickAddOpen_ = false;
    quickAddText_.clear();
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
