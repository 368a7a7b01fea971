/*
 * Creates and maps a window over its own X connection, which stays open for the object's life
 * because the X server normally destroys a client's windows when its connection closes.
 */
#include "tests/e2e/support/other_window.h"

// Last: Xlib defines macros (Status, None, …) that other headers use as names.
#include <X11/Xlib.h>

namespace elvane::e2e {

OtherWindow::OtherWindow(DesktopSession& desktop, const std::string& title) {
  Display* display = XOpenDisplay(desktop.display().c_str());
  if (!display) return;
  display_ = display;
  window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 320, 200, 0, 0, 0xffffff);
  XStoreName(display, window_, title.c_str());
  XMapRaised(display, window_);
  // Waits until the server has handled the requests, so other clients can use the id.
  XSync(display, False);
  id_ = std::to_string(window_);
}

OtherWindow::~OtherWindow() {
  auto* display = static_cast<Display*>(display_);
  if (!display) return;
  XDestroyWindow(display, window_);
  XCloseDisplay(display);
}

}  // namespace elvane::e2e
