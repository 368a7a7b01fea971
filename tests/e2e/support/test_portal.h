// TestPortal: a GlobalShortcuts desktop portal on the test's private session
// bus: the real xdg-desktop-portal frontend, with the small backend of
// test_portal.py behind it (found through a .portal file in the session's
// folder). Start it before the program, which then takes the portal's route.
//
//   DesktopSession desktop;
//   TestPortal portal(desktop);                         // or {.refuse = true}: the user declines
//   ASSERT_TRUE(portal.ready()) << portal.error();
//   ... start elvane ...
//   ASSERT_TRUE(waitUntil([&] { return !portal.bindings().empty(); }));
//   portal.bindings()[0]   // {"id": "quick-add", "description": "Quick add", "preferred_trigger": …}
//   portal.activate("quick-add");                       // the user presses the keys
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "tests/e2e/support/child_process.h"
#include "tests/e2e/support/desktop_session.h"

namespace elvane::e2e {

class TestPortal {
 public:
  struct Options {
    bool refuse = false;  // answer every BindShortcuts as declined
  };

  explicit TestPortal(DesktopSession& desktop) : TestPortal(desktop, Options{}) {}
  TestPortal(DesktopSession& desktop, Options options);
  ~TestPortal();

  bool ready() const { return ready_; }
  const std::string& error() const { return error_; }

  // Every shortcut that BindShortcuts was asked to bind, in order.
  std::vector<Json> bindings() const;

  // Emits Activated (Deactivated) for every session that bound the id; false
  // when none has.
  bool activate(const std::string& shortcutId);
  bool deactivate(const std::string& shortcutId);

 private:
  bool control(const std::string& method, const std::string& shortcutId);

  std::string folder_;
  std::string log_;
  std::unique_ptr<ChildProcess> backend_;
  std::unique_ptr<ChildProcess> frontend_;
  bool ready_ = false;
  std::string error_;
};

}  // namespace elvane::e2e
