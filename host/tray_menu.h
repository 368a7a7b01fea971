// The tray's menu and what choosing an item does.
//
// Two items, in this order, without separators: "show" ("Show Elvane") and
// "quit" ("Quit"). The menu never changes while the program runs.
//
//   TrayMenuHandler handler(loop, mainWindow, [](int status) { requestExit(status); });
//   handler.choose("show");   // posts show, then focus, for the main window
//   handler.choose("quit");   // asks the host to exit with status 0
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "client/core/event_loop.h"
#include "host/main_window_ops.h"

namespace elvane::host {

struct TrayMenuItem {
  std::string_view id;
  std::string_view text;
};

inline constexpr std::array<TrayMenuItem, 2> kTrayMenuItems{{
    {"show", "Show Elvane"},
    {"quit", "Quit"},
}};

class TrayMenuHandler {
 public:
  using Exit = std::function<void(int status)>;

  TrayMenuHandler(EventLoop& loop, MainWindowOps& mainWindow, Exit exit);

  // UI thread. "show" posts two window operations, show then focus, whose
  // failures (no window any more) are ignored; "quit" exits with status 0;
  // other ids do nothing.
  void choose(std::string_view id);

 private:
  EventLoop& loop_;
  MainWindowOps& mainWindow_;
  Exit exit_;
};

}  // namespace elvane::host
