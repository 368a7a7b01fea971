/*
 * Gathers what the tasks screen shows from the shell at each draw, keeping only the list's own
 * state between draws.
 */
#include "client/app/tasks_controller.h"

#include "client/core/records.h"

namespace elvane::app {

ui::Node TasksController::mainArea() {
  return screens::tasksView(
      {.tasks = shell_.entities().task,
       .orphans = shell_.storeViews().orphans,
       .timeZone = shell_.timeZone(),
       .shownTaskId = shell_.linkedTaskId().value_or(""),
       .pending = shell_.pendingIds(),
       .onComplete =
           [this](const Record& task) {
             // mutations() is null once the shell is closed, and the tick then does nothing. The
             // null completion still ends in a redraw.
             if (Mutations* m = shell_.mutations()) m->completeTask(recordId(*task), shell_.passOn<bool>(nullptr));
           },
       .onDismiss =
           [this](const Record& dep) {
             if (Mutations* m = shell_.mutations()) m->dismissDependency(recordId(*dep), shell_.passOn<bool>(nullptr));
           },
       .list = &list_});
}

}  // namespace elvane::app
