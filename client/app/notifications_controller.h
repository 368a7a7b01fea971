// NotificationsController: the notifications view. Where the server's nags
// go (ntfy), when they are held back and the daily digest; the form's data is
// loaded on every visit and saved through the shell's mutations.
//
//   NotificationsController notifications(shell);
//   notifications.entered();                 // a visit: the data is loaded afresh
//   Node main = notifications.mainArea();
//
// A visit loads GET /v1/notification-settings and GET /v1/me together; the
// data is set once both have answered (not when the settings failed), and the
// form of a visit fills from that visit's own load, so a visit after a save
// shows what was saved. Entering or leaving the view also fetches the ntfy
// flag again (the checklist's reminders step).
#pragma once

#include <cstdint>
#include <optional>

#include "client/app/view_controller.h"
#include "client/core/http_client.h"
#include "client/screens/notification_settings_view.h"

namespace elvane::app {

class NotificationsController final : public ViewController {
 public:
  explicit NotificationsController(ShellContext& shell);

  ui::Node mainArea() override;
  void entered() override;
  void left() override;

  // Cancels the loads still due.
  void close();

  // The data of the latest load, none before one has answered.
  const std::optional<screens::NotificationData>& data() const { return data_; }

 private:
  void load();
  screens::NotificationSettingsView::Actions actions();

  ShellContext& shell_;
  std::optional<screens::NotificationData> data_;
  std::uint64_t loads_ = 0;  // how many answers have set the data so far
  ScopedRequest settingsRequest_, meRequest_;
  screens::NotificationSettingsView view_;
  std::uint64_t visits_ = 0;  // raised on every visit: the form fills afresh
  std::uint64_t loadsBeforeVisit_ = 0;
};

}  // namespace elvane::app
