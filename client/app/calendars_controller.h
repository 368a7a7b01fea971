// CalendarsController: the calendars view. Each calendar's reading and writing
// switches and the default write target, changed through the shell's
// mutations with a redraw after each answer.
//
//   CalendarsController calendars(shell);
//   Node main = calendars.mainArea();
#pragma once

#include "client/app/view_controller.h"

namespace elvane::app {

class CalendarsController final : public ViewController {
 public:
  explicit CalendarsController(ShellContext& shell) : shell_(shell) {}

  ui::Node mainArea() override;

 private:
  ShellContext& shell_;
};

}  // namespace elvane::app
