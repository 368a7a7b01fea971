// NotificationSettingsView: where the server's nags go (ntfy) and when they
// may go (quiet hours, the morning digest) (view id "notifications").
//
// One view lives as long as the shell; the shell loads the settings on each
// visit and draws the view while "notifications" is shown:
//
//   NotificationSettingsView notifications_{{.onSave = [this](const NotificationForm& f, auto done) {
//     mutations().saveNotificationSettings(f, std::move(done)); }}};
//   NotificationSettingsView::Data data{.server = notificationData_, .visit = notificationVisits_};
//   notifications_.update(data);                // before every draw
//   main.add(notifications_.view(data));
//
// Until the form is filled the view is "Loading…". The first update() of a visit
// that has `server` fills the form from it (the public ntfy service when ntfy
// is off, 22:00 to 07:00 when there are no quiet hours, the token field always
// empty); later loads do not refill it while the visit lasts. Save calls
// onSave with the form: ok shows "Saved." and empties the token field,
// otherwise the result's message shows and every value stays; no answer
// changes nothing. Any change to a field clears the status.
//
// Under the ntfy fields stands how the last ping went ("Last ping sent …" at
// its time in the user's zone, or "ntfy refused the last ping: …") and the
// button "Send a test ping", which calls onTestPing (the server sends it with
// its saved settings) and shows "Sending…", then the outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/core/json.h"
#include "client/core/lifetime_guard.h"
#include "client/core/mutations.h"
#include "client/ui/view.h"

namespace elvane::screens {

// What the view edits, as the shell loads it.
struct NotificationData {
  Json ntfy;                       // {base_url, topic, token_set} or null
  Json digest;                     // {enabled, time, send_when_empty}
  std::optional<Json> quietHours;  // the me record's user.quiet_hours; none when that request failed
  Json delivery = nullptr;         // {last_sent_at, last_error}, each null until a ping went out
};

// The form a loaded record fills.
NotificationForm notificationFormFrom(const NotificationData& data);

class NotificationSettingsView {
 public:
  struct Actions {  // fixed for the view's life
    std::function<void(const NotificationForm& form, MutationDone<Result<void>> done)> onSave = nullptr;
    std::function<void(MutationDone<Result<void>> done)> onTestPing = nullptr;
  };
  struct Data {  // handed in on every render
    std::optional<NotificationData> server = std::nullopt;  // none while loading
    std::uint64_t visit = 0;                 // raised each time the view opens: the form fills afresh
    std::string timeZone;                    // the user's, for the time of the last ping ("" the system's)
  };

  explicit NotificationSettingsView(Actions actions);
  NotificationSettingsView(const NotificationSettingsView&) = delete;
  NotificationSettingsView& operator=(const NotificationSettingsView&) = delete;

  // Takes in the data before a draw: a new visit empties the form, which then
  // fills from the first data that has `server`.
  void update(const Data& data);
  // Draws the form ("Loading…" until it is filled); changes nothing.
  ui::Node view(const Data& data);

 private:
  struct Status {
    std::string text;
    bool ok = false;
  };
  ui::Node ntfyFields(bool tokenSet);
  ui::Node delivery(const Json& delivery, const std::string& timeZone);
  ui::Node testRow();
  void sendTestPing();
  ui::Node quietHours();
  ui::Node digest();
  ui::Node saveRow();
  void save();
  // Applies a change of one field and clears the status.
  template <typename Fn>
  auto changing(Fn fn);

  Actions actions_;
  std::optional<std::uint64_t> visit_;
  std::optional<NotificationForm> form_;
  std::optional<Status> status_;
  std::optional<Status> testStatus_;
  std::uint64_t tokenRevision_ = 0;  // raised when the token field is emptied
  LifetimeGuard answers_;        // revoked when a new visit starts
};

}  // namespace elvane::screens
