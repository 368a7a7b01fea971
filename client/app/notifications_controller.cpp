/*
 * Loads the form's data with two parallel requests and sends saves and test pings through the
 * shell's mutations. Two counters keep visits apart: entered() notes how many loads have landed,
 * and mainArea() passes data_ on only when that number has grown since.
 */
#include "client/app/notifications_controller.h"

#include <memory>
#include <utility>

#include "client/core/records.h"

namespace elvane::app {

// actions() runs while the object is still being built. Its lambdas only capture this and read the
// members when they are called later.
NotificationsController::NotificationsController(ShellContext& shell) : shell_(shell), view_(actions()) {}

ui::Node NotificationsController::mainArea() {
  // Entering with loads_ at 3 sets loadsBeforeVisit_ to 3, so the old data is held back until a
  // load raises the count to 4.
  bool loadedThisVisit = loads_ > loadsBeforeVisit_;
  screens::NotificationSettingsView::Data data{
      .server = loadedThisVisit ? data_ : std::nullopt, .visit = visits_, .timeZone = shell_.timeZone()};
  view_.update(data);
  return view_.view(data);
}

void NotificationsController::entered() {
  shell_.loads().loadNtfyFlag();
  ++visits_;
  loadsBeforeVisit_ = loads_;
  load();
}

void NotificationsController::left() { shell_.loads().loadNtfyFlag(); }

void NotificationsController::close() {
  settingsRequest_.cancel();
  meRequest_.cancel();
}

void NotificationsController::load() {
  struct Pending {
    std::optional<ApiResponse> settings;
    std::optional<ApiResponse> me;
  };
  auto pending = std::make_shared<Pending>();
  // Called after each answer, in whichever order they come, and goes on only when both are in.
  auto finish = [this, pending] {
    if (!pending->settings || !pending->me) return;
    const Json* settings = pending->settings->record();
    // Without a settings record data_ and loads_ stay as they were, and no redraw is asked for.
    if (!settings) return;
    screens::NotificationData data;
    const Json* ntfy = objectField(*settings, "ntfy");
    // A missing ntfy or delivery object becomes JSON null, but a missing digest becomes an empty
    // object.
    data.ntfy = ntfy ? *ntfy : Json(nullptr);
    const Json* digest = objectField(*settings, "digest");
    data.digest = digest ? *digest : Json::object();
    const Json* delivery = objectField(*settings, "delivery");
    data.delivery = delivery ? *delivery : Json(nullptr);
    // A failed /v1/me doesn't hold the settings back; only quietHours keeps its initial value.
    if (const Json* me = pending->me->record()) {
      const Json* quiet = pathField(*me, {"user", "quiet_hours"});
      data.quietHours = quiet ? *quiet : Json(nullptr);
    }
    data_ = std::move(data);
    ++loads_;
    shell_.changed();
  };
  settingsRequest_ = shell_.api().getNotificationSettings([pending, finish](const ApiResponse& r) {
    pending->settings = r;
    finish();
  });
  meRequest_ = shell_.api().getMe([pending, finish](const ApiResponse& r) {
    pending->me = r;
    finish();
  });
}

screens::NotificationSettingsView::Actions NotificationsController::actions() {
  return {.onSave =
              [this](const NotificationForm& form, MutationDone<Result<void>> done) {
                if (Mutations* m = shell_.mutations()) m->saveNotificationSettings(form, shell_.passOn(std::move(done)));
              },
          // The answer changes how the last ping went: the settings are read again.
          .onTestPing =
              [this](MutationDone<Result<void>> done) {
                Mutations* m = shell_.mutations();
                if (!m) return;
                m->sendTestPing(shell_.passOn<Result<void>>([this, done = std::move(done)](auto result) {
                  // Tested before result is moved into done. A failed ping doesn't reload the
                  // settings.
                  if (result) load();
                  done(std::move(result));
                }));
              }};
}

}  // namespace elvane::app
