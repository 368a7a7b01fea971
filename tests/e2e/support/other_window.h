// OtherWindow: a plain top-level window of another program (an X client of
// the test's own) on a session's display, for tests of what happens while
// the focus is elsewhere.
//
//   OtherWindow other(desktop, "Another program");
//   desktop.xdotool({"windowfocus", "--sync", other.id()});
#pragma once

#include <string>

#include "tests/e2e/support/desktop_session.h"

namespace elvane::e2e {

class OtherWindow {
 public:
  OtherWindow(DesktopSession& desktop, const std::string& title);
  ~OtherWindow();
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;

  // The window's id as xdotool writes it; empty when it could not be made.
  const std::string& id() const { return id_; }

 private:
  void* display_ = nullptr;  // Display*, kept out of this header with its macros
  unsigned long window_ = 0;
  std::string id_;
};

}  // namespace elvane::e2e
