// The contract between the signed-in shell and the controller of each view.
//
// A view controller holds one view's loads, actions and derived data: it
// draws the view's main area (and the column beside it, where the view has
// one), runs what the view's screens ask for through the shell's API client
// and mutations, and passes every completion on with a redraw. The shell
// routes between the controllers and owns what they share (ShellContext).
//
//   class TasksController final : public ViewController {
//    public:
//     explicit TasksController(ShellContext& shell) : shell_(shell) {}
//     ui::Node mainArea() override {
//       return screens::tasksView({.tasks = shell_.entities().task, …,
//                                  .onComplete = [this](const Record& t) {
//                                    if (Mutations* m = shell_.mutations())
//                                      m->completeTask(recordId(*t), shell_.passOn<bool>(nullptr));
//                                  }});
//     }
//    private:
//     ShellContext& shell_;
//   };
//
// The main area and the column are regions of the window, drawn again only
// when something they show may have changed: a store change, a changed() or
// passOn() completion, or one of the handlers they drew having run. So every
// change a controller makes outside its own handlers (an answer, a timer)
// ends in changed(), and a handler that changes what another region shows
// (the overlays, the status line) calls it too.
//
// A new view is a View (views.h), a controller, and its line in the shell's
// table of controllers (Shell::controllerOf). UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "client/app/shell_loads.h"
#include "client/app/store_views.h"
#include "client/app/views.h"
#include "client/core/api_client.h"
#include "client/core/event_loop.h"
#include "client/core/lifetime_guard.h"
#include "client/core/mutations.h"
#include "client/core/store.h"
#include "client/ui/view.h"

namespace elvane::app {

// What the shell shares with its view controllers. It outlives them.
class ShellContext {
 public:
  // The sign-in's API client.
  virtual ApiClient& api() = 0;
  // The store's maps as they are now.
  virtual const Entities& entities() const = 0;
  // The ids the store holds local changes of, waiting for the server.
  virtual std::shared_ptr<const PendingIds> pendingIds() const = 0;
  // The mutations while the shell is open; null once it is closed.
  virtual Mutations* mutations() = 0;
  // What the shell fetches besides the change feed (me, ntfy flag, writes).
  virtual ShellLoads& loads() = 0;
  // What is derived from the store (checklist, orphans, …), as of now.
  virtual const StoreViews& storeViews() = 0;
  // The user's time zone once the me record has it, else the system's.
  virtual const std::string& timeZone() const = 0;
  // The machine's zone, that times are shown in.
  virtual const std::string& systemZone() const = 0;
  // The event title: from the store, else the agenda window, else "an event".
  virtual std::string eventTitle(const std::string& eventId) const = 0;
  // The task a link asked for, marked in Tasks.
  virtual const std::optional<std::string>& linkedTaskId() const = 0;
  // Switches the main area to another view.
  virtual void navigate(View view) = 0;
  // Something shown changed: the overlays take in the new state and a render
  // follows, drawing every region again.
  virtual void changed() = 0;
  // A render follows, drawing again only the regions whose versions moved:
  // for a change whose owner bumped the version of what it alone shows.
  virtual void redraw() = 0;
  // The UI thread's loop, for timers.
  virtual EventLoop& loop() = 0;
  // Revoked when the shell closes: nothing wrapped in it runs after that.
  virtual const LifetimeGuard& guard() const = 0;

  // A copy of done that redraws after it has run, and does nothing once the
  // shell is closed. Every completion passed on to a screen goes through it.
  template <typename T>
  MutationDone<T> passOn(MutationDone<T> done) {
    return guard().wrap([this, done = std::move(done)](std::optional<T> result) {
      if (done) done(std::move(result));
      changed();
    });
  }

 protected:
  ~ShellContext() = default;
};

// The completion of an operation whose outcome the view does not show.
template <typename T>
MutationDone<T> ignoreOutcome() {
  return [](std::optional<T>) {};
}

// One view of the signed-in window.
class ViewController {
 public:
  virtual ~ViewController() = default;

  // The main area while the view is shown.
  virtual ui::Node mainArea() = 0;
  // The column beside the main area, where the view has one.
  virtual std::optional<ui::Node> column() { return std::nullopt; }
  // The shell switched to this view, or away from it.
  virtual void entered() {}
  virtual void left() {}
};

}  // namespace elvane::app
