// ShellLoads: what the signed-in shell fetches besides the change feed for
// more than one view: the me record (time zone, display name), the ntfy flag
// and the writes waiting for a decision. (A view's own loads are in its
// controller: the agenda window, the notification settings.)
//
// One request per kind is current: starting one cancels the previous request
// of its kind, so only the answer of the latest is ever applied. Each applied
// answer calls `changed` (the shell redraws). close() cancels every request
// still due; so does destruction. The api must outlive the loads.
//
//   ShellLoads loads(api, [this] { redraw(); });
//   loads.loadMe();
//   if (loads.displayName()) …
//
// UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/api_client.h"
#include "client/core/http_client.h"
#include "client/core/json.h"
#include "client/core/record_map.h"

namespace elvane::app {

class ShellLoads {
 public:
  ShellLoads(ApiClient& api, std::function<void()> changed);
  ShellLoads(const ShellLoads&) = delete;
  ShellLoads& operator=(const ShellLoads&) = delete;

  // GET /v1/me: the user's time zone (when not empty), display name and the
  // account providers the server can link (`linkable_providers`, when it says).
  void loadMe();
  // GET /v1/notification-settings: whether `ntfy` is set; none when that failed.
  void loadNtfyFlag();
  // GET /v1/writes; any answer replaces the list (a failure empties it).
  void loadWrites();

  void close();

  const std::optional<std::string>& userTimeZone() const { return userTimeZone_; }
  const std::optional<std::string>& displayName() const { return displayName_; }
  const std::optional<std::vector<std::string>>& linkableProviders() const { return linkableProviders_; }
  std::optional<bool> ntfyConfigured() const { return ntfyConfigured_; }
  const std::vector<Record>& writes() const { return writes_; }

 private:
  ApiClient& api_;
  std::function<void()> changed_;

  std::optional<std::string> userTimeZone_;
  std::optional<std::string> displayName_;
  std::optional<std::vector<std::string>> linkableProviders_;
  std::optional<bool> ntfyConfigured_;
  std::vector<Record> writes_;

  // The current request of each kind; replacing one cancels it.
  ScopedRequest me_, ntfyFlag_, writesList_;
};

// The `items` of a list answer, each as a record; none when it has none.
std::vector<Record> itemsOf(const ApiResponse& response);

}  // namespace elvane::app
