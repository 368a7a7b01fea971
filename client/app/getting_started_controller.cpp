/*
 * Fills the getting-started view from the display name, the store's steps and the platform's
 * shortcut state, or a default state without a platform. A step id that viewNamed doesn't know
 * leads nowhere.
 */
#include "client/app/getting_started_controller.h"

#include <string>

#include "client/screens/getting_started.h"

namespace elvane::app {

ui::Node GettingStartedController::mainArea() {
  return screens::gettingStartedView(
      {.name = shell_.loads().displayName(),
       .steps = shell_.storeViews().steps,
       .quickAddShortcut = platform_ ? platform_->quickAddShortcut() : QuickAddShortcut{},
       .onGo =
           [this](const std::string& id) {
             if (auto v = viewNamed(id)) shell_.navigate(*v);
           },
       .onDone = [this] { shell_.navigate(View::Agenda); }});
}

}  // namespace elvane::app
