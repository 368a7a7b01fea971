// Shell: the signed-in window for one server and token.
//
// It owns the API client, the entity store and the sync engine of that
// sign-in, fetches what the change feed does not carry (the me record, the
// notification settings, the 14-day agenda window, the writes waiting for a
// decision), keeps the navigation between the views, answers the window-wide
// keys, handles the return from a browser sign-in and shows the sync status.
//
// Opening, in this order:
//   1. the API client and an empty store (every store change redraws);
//   2. the sync engine starts;
//   3. GET /v1/me (time zone and display name);
//   4. GET /v1/notification-settings (the ntfy flag);
//   5. the owner's hotkey and deep-link actions reach this shell (the root
//      holds the one registration of each and forwards to the open shell);
//   6. keyboard listening (data-shell-keys in the markup);
//   7. the agenda window and the writes list.
//
// Loading (shell_loads.h): the agenda window and the writes are fetched again
// whenever the store's cursor changes and (agenda) when the reload count
// rises; a new request of one kind cancels the one before it.
//
// Drawing (shell_screens.cpp): the navigation column, the main area of the
// current view, the right-hand column, the status line and the overlays
// (quick add commits through commitQuickAdd, search asks through runQuery on
// this shell's API client and opens an event with openEventFromSearch). The
// screens are handed records (RecordMap, Record) and the store's derived views
// (store_views.h); every completion the shell passes on to a screen is
// followed by a redraw.
//
//   Shell shell({.loop = loop, .http = http, .baseUrl = url, .token = token,
//                .storage = &storage, .onSignOut = [&] { signOut(); },
//                .invalidate = [&] { renderer.invalidate(); }});
//   ui::Node view = shell.view();
//   shell.navigate(View::Tasks);
//   shell.handleCommand("quick-add");            // a window-wide key
//   shell.openLink("elvane://oauth-done?account_connected=1");   // or elvane://task/<id>
//
// Destroying the shell stops its engine and cancels its requests; nothing of it
// runs afterwards. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/app/agenda_window.h"
#include "client/app/shell_loads.h"
#include "client/app/store_views.h"
#include "client/app/views.h"
#include "client/core/api_client.h"
#include "client/core/event_loop.h"
#include "client/core/http_client.h"
#include "client/core/json.h"
#include "client/core/key_value_store.h"
#include "client/core/lifetime_guard.h"
#include "client/core/mutations.h"
#include "client/core/platform.h"
#include "client/core/quick_add_outbox.h"
#include "client/core/sse_client.h"
#include "client/core/store.h"
#include "client/core/sync_engine.h"
#include "client/screens/accounts_view.h"
#include "client/screens/event_detail_panel.h"
#include "client/screens/getting_started.h"
#include "client/screens/notification_settings_view.h"
#include "client/screens/rules_view.h"
#include "client/screens/quick_add_overlay.h"
#include "client/screens/search_overlay.h"
#include "client/screens/tasks_view.h"
#include "client/ui/view.h"

namespace elvane::app {

class Shell {
 public:
  struct Inputs {
    EventLoop& loop;
    HttpClient& http;
    std::string baseUrl;
    std::string token;
    KeyValueStore* storage = nullptr;  // where the sync cursor is written; may be null
    std::function<void()> onSignOut;
    std::function<void()> invalidate;  // asks for a render
    // The current Unix time in milliseconds (tests fix it).
    std::function<std::int64_t()> now = nullptr;
    // The system's time zone ("" asks ICU); the agenda window starts at its midnight.
    std::string systemTimeZone = "";
    SseOptions streamOptions = {};
    // Where a browser sign-in opens and returns to; none in tests that do not need one.
    Platform* platform = nullptr;
  };

  explicit Shell(Inputs inputs);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  ~Shell();

  // Ends the shell at once: the sync engine and the stream stop, operations in
  // flight are dropped and nothing of the shell acts or writes any more (the
  // object itself may be destroyed later). Also done by the destructor.
  void close();

  ui::Node view();

  // A window-wide key: "search" or "quick-add".
  void handleCommand(const std::string& command);
  // The global quick-add shortcut.
  void openQuickAdd();
  // A deep link: "elvane://task/<id>" shows that task in Tasks, "elvane://event/<id>"
  // the agenda with that event's panel open (shell_links.cpp); any other link is
  // the return from a browser sign-in.
  void openLink(const std::string& link);
  // The return from a browser sign-in.
  void handleReturnedLink(const std::string& link);
  // Switches the main area (navigation, checklist, notices).
  void navigate(View view);

  // The shell's own server calls.
  // POST /v1/quick-add {text, commit: true, timezone} through the outbox
  // (quick_add_outbox.h): a line the server could not be reached for waits and
  // is sent again under its key when sync is live again, the status line
  // saying "1 quick add waiting to be sent" meanwhile; a refused line comes
  // back into the reopened overlay with the server's message; a created one
  // is said in the status line for a few seconds ("Added: dentist · Tue, Jan
  // 5, 3:00 PM").
  void commitQuickAdd(const std::string& text);
  // POST /v1/trigger-rules/test with the rule fields of the form; done gets
  // `matches`, or none (the rules view then says it could not preview the
  // rule); a redraw follows.
  void testRule(const RuleForm& form, std::function<void(std::optional<Json> matches)> done);
  // Closes search, GET /v1/events/{id}; a record switches to the agenda and selects it.
  void openEventFromSearch(const std::string& eventId);

  // What the views are given (also read by tests).
  View currentView() const { return view_; }
  // The user's time zone once the me record has it, else the system's.
  const std::string& timeZone() const { return loads_.userTimeZone() ? *loads_.userTimeZone() : systemZone_; }
  const std::optional<std::string>& displayName() const { return loads_.displayName(); }
  std::optional<bool> ntfyConfigured() const { return loads_.ntfyConfigured(); }
  const std::vector<Record>& agendaWindow() const { return agenda_.events(); }
  const std::vector<Record>& writes() const { return loads_.writes(); }
  // The selected event, or null.
  const Record& selectedEvent() const { return agenda_.selected(); }
  const std::optional<std::string>& accountsNotice() const { return accountsNotice_; }
  // What the status line says about the last link opened ("No task … "), if anything.
  const std::optional<std::string>& linkNotice() const { return linkNotice_; }
  // The task a link asked for, marked in Tasks.
  const std::optional<std::string>& linkedTaskId() const { return linkedTask_; }
  const std::optional<NotificationData>& notificationData() const { return loads_.notificationData(); }
  bool searchOpen() const { return searchOpen_; }
  bool quickAddOpen() const { return quickAddOpen_; }
  int reloadCount() const { return agenda_.reloadCount(); }
  EntityStore& store() { return store_; }
  ApiClient& api() { return api_; }

  // What is derived from the store (checklist, orphans, …), as of now.
  const StoreViews& storeViews();
  std::vector<screens::GettingStartedStep> steps() { return storeViews().steps; }
  // The event title for the Accounts view: from the store, else the agenda window, else "an event".
  std::string eventTitle(const std::string& eventId) const;
  // Selects an event (its detail panel shows beside the agenda); null selects none.
  void selectEvent(Record event);
  // Raises the reload count (after an event edit or delete): the agenda window is fetched again.
  void raiseReloadCount();

  // The operations the screens are handed. Most are the mutations themselves,
  // their completion passed on through passOn(); these add what the shell does
  // with their outcome. Each completion the shell passes on is followed by a
  // redraw, whether or not the store changed, so a refusal's message shows.
  // While the shell is open (not after close()).
  Mutations& mutations() { return *mutations_; }
  // A copy of done that redraws after it has run, and does nothing once the shell is closed.
  template <typename T>
  MutationDone<T> passOn(MutationDone<T> done) {
    return guard_.wrap([this, done = std::move(done)](std::optional<T> result) {
      if (done) done(std::move(result));
      changed();
    });
  }
  // Edits the event; on success the agenda window is fetched again.
  void editEvent(const std::string& eventId, Json changes, const std::string& scope,
                 MutationDone<ResultRecord> done);
  // Deletes the event; on success it leaves the agenda window at once and the window is fetched again.
  void deleteEvent(const std::string& eventId, const std::string& scope, MutationDone<ResultRecord> done);
  // Retries or cancels a write, then reloads the writes.
  void decideWrite(const std::string& writeId, const std::string& decision, MutationDone<ResultRecord> done);

 private:
  void onStoreChanged();
  // The task a link asked for, once the store can tell whether it exists (shell_links.cpp).
  void showLinkedTask();
  // GET /v1/events/{id}: a record switches to the agenda and selects it; missing gets any other answer.
  void showEvent(const std::string& eventId, std::function<void(const ApiResponse&)> missing);
  void loadAgendaWindow();
  void changed();

  // The screen wiring (shell_screens.cpp).
  ui::Node navigation();
  ui::Node mainArea();
  std::optional<ui::Node> rightColumn();
  ui::Node placeholderView(View view);
  // The settings views (shell_settings.cpp).
  ui::Node calendarsArea();
  ui::Node rulesArea();
  ui::Node accountsArea();
  ui::Node notificationsArea();
  screens::RulesView::Actions rulesActions();
  screens::AccountsView::Actions accountsActions();
  screens::NotificationSettingsView::Actions notificationsActions();
  // The error of the first write waiting for a decision on the event, if any.
  std::optional<std::string> writeIssueOf(const std::string& eventId) const;
  screens::EventDetailPanel::Actions panelActions();
  // The overlays' inputs; updateOverlays() hands them over after every change.
  screens::QuickAddOverlay::Data quickAddData();
  screens::SearchOverlay::Data searchData();
  void updateOverlays();
  void quickAddSettled(const QuickAddOutcome& outcome);
  // What the status line says after the sync status: the last quick add made,
  // the lines waiting to be sent, the notice of a link.
  std::optional<std::string> statusNotice() const;

  Inputs inputs_;
  std::string systemZone_;
  ApiClient api_;
  EntityStore store_;
  std::unique_ptr<SyncEngine> engine_;
  std::unique_ptr<Mutations> mutations_;
  Subscription storeSubscription_;
  AgendaWindow agenda_;
  screens::EventDetailPanel panel_;
  ShellLoads loads_;
  DerivedStoreViews derived_;
  // Both overlays live as long as the shell: the quick-add line outlives a close.
  screens::QuickAddOverlay quickAdd_;
  screens::SearchOverlay search_;
  // What the tasks list keeps between renders: the lines in view, the order.
  screens::TasksList tasksList_;

  View view_ = View::Agenda;
  std::optional<std::string> accountsNotice_;
  std::optional<std::string> linkNotice_;
  std::optional<std::string> linkedTask_;
  bool linkedTaskPending_ = false;  // until the first sync tells whether it exists
  bool linkOpened_ = false;         // a task or event link came
  bool firstLiveHandled_ = false;
  bool searchOpen_ = false;
  bool quickAddOpen_ = false;
  std::optional<std::string> lastCursor_;
  std::string lastStatus_;  // the sync status at the last store change
  std::unique_ptr<QuickAddOutbox> quickAdds_;
  std::optional<std::string> quickAddAdded_;  // "Added: …", for a few seconds
  TimerId quickAddAddedTimer_ = 0;

  // The settings views with local state, built once with their actions.
  screens::RulesView rules_{rulesActions()};
  screens::AccountsView accounts_{accountsActions()};
  screens::NotificationSettingsView notifications_{notificationsActions()};
  std::uint64_t notificationVisits_ = 0;  // raised on every visit: the form fills afresh
  // The form of a visit fills from that visit's own load, so a visit after a
  // save shows what was saved, not the settings from before it.
  std::uint64_t notificationLoadsBeforeVisit_ = 0;

  LifetimeGuard guard_;
};

}  // namespace elvane::app
