/*
 * Builds the calendars view from the shell's calendar records and turns its callbacks into
 * mutations. The mutations object is asked for when a control is used, not when the view is built,
 * and a null one drops the action. The outcome itself is ignored here; shell_.passOn wraps the
 * handler.
 */
#include "client/app/calendars_controller.h"

#include "client/core/records.h"
#include "client/screens/calendars_view.h"

namespace elvane::app {

ui::Node CalendarsController::mainArea() {
  return screens::calendarsView({
      .calendars = shell_.entities().calendar,
      .onRead =
          [this](const Record& calendar, bool on) {
            if (Mutations* m = shell_.mutations())
              m->patchCalendar(recordId(*calendar), {{"read_enabled", on}}, shell_.passOn(ignoreOutcome<bool>()));
          },
      .onWritable =
          [this](const Record& calendar, bool on) {
            if (Mutations* m = shell_.mutations())
              m->patchCalendar(recordId(*calendar), {{"writable", on}}, shell_.passOn(ignoreOutcome<bool>()));
          },
      .onDefault =
          [this](const Record& calendar) {
            if (Mutations* m = shell_.mutations())
              m->setDefaultWriteTarget(recordId(*calendar), shell_.passOn(ignoreOutcome<bool>()));
          },
  });
}

}  // namespace elvane::app
