// GettingStartedController: the getting-started view. The setup checklist
// worked out from the store (and the ntfy flag) and how the quick-add
// shortcut was taken; a step's button goes to the view that does it, "done"
// goes to the agenda.
//
//   GettingStartedController start(shell, platform);
//   Node main = start.mainArea();
#pragma once

#include "client/app/view_controller.h"
#include "client/core/platform.h"

namespace elvane::app {

class GettingStartedController final : public ViewController {
 public:
  // platform (may be null) tells how the quick-add shortcut was taken.
  GettingStartedController(ShellContext& shell, Platform* platform) : shell_(shell), platform_(platform) {}

  ui::Node mainArea() override;

 private:
  ShellContext& shell_;
  Platform* platform_;
};

}  // namespace elvane::app
