// DesktopShortcuts: GlobalShortcuts through the way this desktop offers, chosen
// once at start:
//   1. the GlobalShortcuts desktop portal, when the session bus offers it (the
//      way of Wayland desktops; X11 desktops may offer it too);
//   2. otherwise a key grab through keybinder, on an X11 display;
//   3. otherwise none: every registration is refused as "unavailable" (users
//      bind `elvane --quick-add` to a key in their keyboard settings instead).
// A portal that declines a binding is not overruled by a key grab.
//
//   DesktopShortcuts shortcuts([](const std::string& line) { std::cerr << line << '\n'; });
//   shortcuts.registerShortcut(binding, onKeys, onAnswer);   // waits for the choice
//   shortcuts.start();                                       // makes it
//
// The choice is made once start() has been called (the host calls it after
// the window's first frame) and written to the log once, when it is made (the
// portal is asked asynchronously); registrations made before then wait for
// it. Create after gtk_init(); UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/global_shortcuts.h"

typedef struct _GCancellable GCancellable;

namespace elvane::host {

class DesktopShortcuts final : public GlobalShortcuts {
 public:
  enum class Route { Choosing, Portal, KeyGrab, None };
  using Log = std::function<void(const std::string& line)>;

  explicit DesktopShortcuts(Log log);
  ~DesktopShortcuts() override;
  DesktopShortcuts(const DesktopShortcuts&) = delete;
  DesktopShortcuts& operator=(const DesktopShortcuts&) = delete;

  Route route() const { return route_; }

  // Asks the desktop which way it offers; later calls do nothing.
  void start();

  void registerShortcut(const ShortcutBinding& binding, Handler handler, Answer answer) override;
  void unregisterShortcut(const std::string& accelerator) override;

 private:
  struct Waiting {
    ShortcutBinding binding;
    Handler handler;
    Answer answer;
  };
  void choose(Route route, std::unique_ptr<GlobalShortcuts> backend);

  Log log_;
  GCancellable* cancel_;
  bool started_ = false;
  Route route_ = Route::Choosing;
  std::unique_ptr<GlobalShortcuts> backend_;
  std::vector<Waiting> waiting_;
};

// The log line that names a route: "global shortcut: " and how.
std::string routeLogLine(DesktopShortcuts::Route route);

}  // namespace elvane::host
