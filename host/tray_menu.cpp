/*
 * Turns a menu item's id into an action: window calls go through the event loop, while the exit
 * callback runs at once inside choose.
 */
#include "host/tray_menu.h"

#include <utility>

namespace elvane::host {

TrayMenuHandler::TrayMenuHandler(EventLoop& loop, MainWindowOps& mainWindow, Exit exit)
    : loop_(loop), mainWindow_(mainWindow), exit_(std::move(exit)) {}

void TrayMenuHandler::choose(std::string_view id) {
  if (id == "show") {
    loop_.post([&window = mainWindow_] { window.show(); });
    loop_.post([&window = mainWindow_] { window.focus(); });
    return;
  }
  if (id == "quit") {
    exit_(0);
    return;
  }
}

}  // namespace elvane::host
