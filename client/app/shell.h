// Shell: the signed-in window for one server and token.
//
// It owns the API client, the entity store and the sync engine of that
// sign-in, the mutations and what is fetched besides the change feed for
// every view (the me record, the ntfy flag, the writes waiting for a
// decision), and routes between the views: one controller per view draws its
// main area (and its column) and runs what its screens ask for (agenda,
// tasks, getting started, calendars, rules, accounts, notifications; see
// view_controller.h), the overlays' controller draws quick add and search.
// The shell itself draws the navigation column, the status line and, while
// sync is offline, a banner over the main area with the reason and the time of
// the next try; it answers the window-wide keys and handles the return from a
// browser sign-in.
//
// The window is drawn in regions (ui::RegionSource): view() draws only the
// frame, and each region is drawn again only when something it shows changed.
// What each region is drawn from carries a version:
//   anything     every changed() (a completion passed on, a navigation, a
//                controller's own change): every region is drawn again;
//   the store    every store change: all but the overlays;
//   the view     a handler of the main area or the panel ran: those two and
//                the navigation (which counts what the selection decides);
//   the overlays their own state and what they take in (overlays_controller.h);
//   and the navigation's and the status line's own handlers, for themselves.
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
// Loading: the agenda window and the writes are fetched again whenever the
// store's cursor changes; a new request of one kind cancels the one before
// it. The first time the store goes live with setup unfinished, the shell
// switches to the getting-started view.
//
//   Shell shell({.loop = loop, .http = http, .baseUrl = url, .token = token,
//                .storage = &storage, .onSignOut = [&] { signOut(); },
//                .invalidate = [&] { renderer.invalidate(); }});
//   ui::Node frame = shell.view();                // an empty element for each region
//   ui::Node overlays = shell.drawRegion("overlays");
//   shell.navigate(View::Tasks);
//   shell.handleCommand("quick-add");            // a window-wide key
//   shell.openLink("elvane://oauth-done?account_connected=1");   // or elvane://task/<id>
//   shell.agenda().select(event);                // a view's own operations
//
// Destroying the shell stops its engine and cancels its requests; nothing of it
// runs afterwards. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/accounts_controller.h"
#include "client/app/agenda_controller.h"
#include "client/app/calendars_controller.h"
#include "client/app/getting_started_controller.h"
#include "client/app/notifications_controller.h"
#include "client/app/overlays_controller.h"
#include "client/app/rules_controller.h"
#include "client/app/shell_loads.h"
#include "client/app/store_views.h"
#include "client/app/tasks_controller.h"
#include "client/app/view_controller.h"
#include "client/app/views.h"
#include "client/core/api_client.h"
#include "client/core/event_loop.h"
#include "client/core/http_client.h"
#include "client/core/key_value_store.h"
#include "client/core/lifetime_guard.h"
#include "client/core/mutations.h"
#include "client/core/platform.h"
#include "client/core/quick_add_outbox.h"
#include "client/core/sse_client.h"
#include "client/core/store.h"
#include "client/core/sync_engine.h"
#include "client/ui/page_renderer.h"
#include "client/ui/version.h"
#include "client/ui/view.h"

namespace elvane::app {

class Shell final : public ShellContext, public ui::RegionSource {
 public:
  struct Inputs {
    EventLoop& loop;
    HttpClient& http;
    std::string baseUrl;
    std::string token;
    KeyValueStore* storage = nullptr;  // where the sync cursor is written; may be null
    std::function<void()> onSignOut;
    // Asks for a render, in which the regions whose versions moved are drawn again.
    std::function<void()> invalidate;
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

  // The window's frame: the app, with an empty element (ui::regionPlace) where
  // each region stands: "navigation", "main", "panel", "status", "overlays".
  ui::Node view();
  // The window's regions.
  std::uint64_t regionVersion(std::string_view region) override;
  ui::Node drawRegion(std::string_view region) override;
  void regionHandled(std::string_view region) override;

  // A window-wide key: "search", "quick-add" or "shortcuts" (the list of keys).
  void handleCommand(const std::string& command);
  // The global quick-add shortcut.
  void openQuickAdd() { overlays_.openQuickAdd(); }
  // POST /v1/quick-add {text, commit: true, timezone} through the outbox
  // (quick_add_outbox.h): a line the server could not be reached for waits and
  // is sent again under its key when sync is live again, the status line
  // saying "1 quick add waiting to be sent" meanwhile; a refused line comes
  // back into the reopened overlay with the server's message; a created one
  // is said in the status line for a few seconds ("Added: dentist · Tue, Jan
  // 5, 3:00 PM").
  void commitQuickAdd(const std::string& text);
  // A deep link: "elvane://task/<id>" shows that task in Tasks, "elvane://event/<id>"
  // the agenda with that event's panel open (shell_links.cpp); any other link is
  // the return from a browser sign-in.
  void openLink(const std::string& link);
  // The return from a browser sign-in: the accounts view with its notice;
  // once the server answers GET /v1/accounts, the whole feed is read again.
  void handleReturnedLink(const std::string& link);
  // Switches the main area (navigation, checklist, notices).
  void navigate(View view) override;
  // Says something in the status line for a while (a later notice replaces it).
  void showBriefly(std::string notice, std::chrono::seconds shownFor);

  View currentView() const { return view_; }
  const std::string& timeZone() const override {
    return loads_.userTimeZone() ? *loads_.userTimeZone() : systemZone_;
  }
  const std::optional<std::string>& displayName() const { return loads_.displayName(); }
  std::optional<bool> ntfyConfigured() const { return loads_.ntfyConfigured(); }
  const std::vector<Record>& writes() const { return loads_.writes(); }
  EntityStore& store() { return store_; }
  // What the status line says about the last link opened ("No task … "), if anything.
  const std::optional<std::string>& linkNotice() const { return linkNotice_; }

  // The views' controllers, with each view's own operations and state.
  AgendaController& agenda() { return agenda_; }
  RulesController& rules() { return rules_; }
  AccountsController& accounts() { return accounts_; }
  NotificationsController& notifications() { return notifications_; }
  OverlaysController& overlays() { return overlays_; }

  // What the controllers share (view_controller.h).
  ApiClient& api() override { return api_; }
  const Entities& entities() const override { return *store_.getState().entities; }
  std::shared_ptr<const PendingIds> pendingIds() const override { return store_.getState().pending; }
  Mutations* mutations() override { return mutations_.get(); }
  ShellLoads& loads() override { return loads_; }
  const StoreViews& storeViews() override;
  const std::string& systemZone() const override { return systemZone_; }
  std::string eventTitle(const std::string& eventId) const override;
  const std::optional<std::string>& linkedTaskId() const override { return linkedTask_; }
  void changed() override;
  void redraw() override;
  const LifetimeGuard& guard() const override { return guard_; }
  EventLoop& loop() override { return inputs_.loop; }

 private:
  void onStoreChanged();
  // The task a link asked for, once the store can tell whether it exists (shell_links.cpp).
  void showLinkedTask();
  // GET /v1/events/{id}: a record switches to the agenda and selects it; missing gets any other answer.
  void showEvent(const std::string& eventId, std::function<void(const ApiResponse&)> missing);
  ui::Node navigation();
  void quickAddSettled(const QuickAddOutcome& outcome);
  // The offline banner over the main area, while sync is offline.
  std::optional<ui::Node> offlineNotice() const;
  // What the status line says after the sync status: the notice shown briefly,
  // the lines waiting to be sent, the notice of a link.
  std::optional<std::string> statusNotice() const;
  // The controller of each view.
  ViewController& controllerOf(View view);

  Inputs inputs_;
  std::string systemZone_;
  ApiClient api_;
  EntityStore store_;
  std::unique_ptr<SyncEngine> engine_;
  std::unique_ptr<Mutations> mutations_;
  Subscription storeSubscription_;
  ShellLoads loads_;
  DerivedStoreViews derived_;

  GettingStartedController start_;
  AgendaController agenda_;
  TasksController tasks_{*this};
  CalendarsController calendars_{*this};
  RulesController rules_{*this};
  AccountsController accounts_;
  NotificationsController notifications_{*this};
  OverlaysController overlays_;

  View view_ = View::Agenda;
  std::optional<std::string> linkNotice_;
  std::optional<std::string> linkedTask_;
  bool linkedTaskPending_ = false;  // until the first sync tells whether it exists
  bool linkOpened_ = false;         // a task or event link came
  bool firstLiveHandled_ = false;
  std::optional<std::string> lastCursor_;
  std::string lastStatus_;  // the sync status at the last store change
  std::unique_ptr<QuickAddOutbox> quickAdds_;
  std::optional<std::string> briefNotice_;  // "Added: …", for a few seconds
  // The sync engine's next try while offline: when (Unix ms) and after what failure.
  struct NextTry {
    std::int64_t at;
    std::string reason;
  };
  std::optional<NextTry> nextTry_;
  TimerId briefNoticeTimer_ = 0;

  // What the regions are drawn from (see the top of this file).
  ui::Version anything_;
  ui::Version storeState_;
  ui::Version viewState_;
  ui::Version navigationHandled_;
  ui::Version statusHandled_;

  LifetimeGuard guard_;
};

}  // namespace elvane::app
