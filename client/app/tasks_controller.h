// TasksController: the tasks view. The open tasks and, above them, the
// dependencies whose anchor event was deleted; a tick completes a task, a
// dismissal dismisses a dependency, each through the shell's mutations with a
// redraw after its answer.
//
//   TasksController tasks(shell);
//   Node main = tasks.mainArea();
#pragma once

#include "client/app/view_controller.h"
#include "client/screens/tasks_view.h"

namespace elvane::app {

class TasksController final : public ViewController {
 public:
  explicit TasksController(ShellContext& shell) : shell_(shell) {}

  ui::Node mainArea() override;

 private:
  ShellContext& shell_;
  // What the tasks list keeps between renders: the lines in view, the order.
  screens::TasksList list_;
};

}  // namespace elvane::app
