// ShellLoads: what the signed-in shell fetches besides the change feed: the
// me record (time zone, display name), the ntfy flag, the Notifications view's
// data, the agenda window and the writes waiting for a decision.
//
// One request per kind is current: starting one cancels the previous request
// of its kind, so only the answer of the latest is ever applied. Each applied
// answer calls `changed` (the shell redraws). close() cancels every request
// still due; so does destruction. The api must outlive the loads.
//
//   ShellLoads loads(api, agenda, [this] { redraw(); });
//   loads.loadMe();
//   loads.loadAgendaWindow(agendaRange(now, systemZone));   // fills `agenda`
//   if (loads.displayName()) …
//
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/app/agenda_window.h"
#include "client/core/api_client.h"
#include "client/core/http_client.h"
#include "client/core/json.h"
#include "client/core/record_map.h"
#include "client/screens/notification_settings_view.h"

namespace elvane::app {

// What the Notifications view edits.
using screens::NotificationData;

class ShellLoads {
 public:
  ShellLoads(ApiClient& api, AgendaWindow& agenda, std::function<void()> changed);
  ShellLoads(const ShellLoads&) = delete;
  ShellLoads& operator=(const ShellLoads&) = delete;

  // GET /v1/me: the user's time zone (when not empty) and display name.
  void loadMe();
  // GET /v1/notification-settings: whether `ntfy` is set; none when that failed.
  void loadNtfyFlag();
  // GET /v1/notification-settings and GET /v1/me together; the data is set
  // once both have answered (not when the settings failed).
  void loadNotificationData();
  // GET /v1/events for the range; an answer without a record keeps the previous window.
  void loadAgendaWindow(const AgendaRange& range);
  // GET /v1/writes; any answer replaces the list (a failure empties it).
  void loadWrites();

  void close();

  const std::optional<std::string>& userTimeZone() const { return userTimeZone_; }
  const std::optional<std::string>& displayName() const { return displayName_; }
  std::optional<bool> ntfyConfigured() const { return ntfyConfigured_; }
  const std::optional<NotificationData>& notificationData() const { return notificationData_; }
  // How many answers have set the notification data so far.
  std::uint64_t notificationDataLoads() const { return notificationDataLoads_; }
  const std::vector<Record>& writes() const { return writes_; }

 private:
  ApiClient& api_;
  AgendaWindow& agenda_;
  std::function<void()> changed_;

  std::optional<std::string> userTimeZone_;
  std::optional<std::string> displayName_;
  std::optional<bool> ntfyConfigured_;
  std::optional<NotificationData> notificationData_;
  std::uint64_t notificationDataLoads_ = 0;
  std::vector<Record> writes_;

  // The current request of each kind; replacing one cancels it.
  ScopedRequest me_, ntfyFlag_, notificationSettings_, notificationMe_, agendaWindow_, writesList_;
};

// The `items` of a list answer, each as a record; none when it has none.
std::vector<Record> itemsOf(const ApiResponse& response);

}  // namespace elvane::app
