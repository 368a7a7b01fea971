#include "client/app/shell_loads.h"

#include <memory>
#include <utility>

#include "client/core/records.h"

namespace elvane::app {

std::vector<Record> itemsOf(const ApiResponse& response) {
  std::vector<Record> out;
  const Json* record = response.record();
  const Json* items = record ? arrayField(*record, "items") : nullptr;
  if (!items) return out;
  out.reserve(items->size());
  for (const Json& item : *items) out.push_back(Record::fromJson(item));
  return out;
}

ShellLoads::ShellLoads(ApiClient& api, AgendaWindow& agenda, std::function<void()> changed)
    : api_(api), agenda_(agenda), changed_(std::move(changed)) {}

void ShellLoads::close() {
  for (ScopedRequest* request :
       {&me_, &ntfyFlag_, &notificationSettings_, &notificationMe_, &agendaWindow_, &writesList_}) {
    request->cancel();
  }
}

void ShellLoads::loadMe() {
  me_ = api_.getMe([this](const ApiResponse& r) {
    const Json* me = r.record();
    const Json* user = me ? objectField(*me, "user") : nullptr;
    if (!user) return;
    if (auto zone = textField(*user, "timezone"); zone && !zone->empty()) userTimeZone_ = *zone;
    if (auto name = textField(*user, "display_name")) displayName_ = *name;
    changed_();
  });
}

void ShellLoads::loadNtfyFlag() {
  ntfyFlag_ = api_.getNotificationSettings([this](const ApiResponse& r) {
    const Json* settings = r.record();
    ntfyConfigured_ = settings ? std::optional<bool>(objectField(*settings, "ntfy") != nullptr) : std::nullopt;
    changed_();
  });
}

void ShellLoads::loadNotificationData() {
  struct Pending {
    std::optional<ApiResponse> settings;
    std::optional<ApiResponse> me;
  };
  auto pending = std::make_shared<Pending>();
  auto finish = [this, pending] {
    if (!pending->settings || !pending->me) return;
    const Json* settings = pending->settings->record();
    if (!settings) return;
    NotificationData data;
    const Json* ntfy = objectField(*settings, "ntfy");
    data.ntfy = ntfy ? *ntfy : Json(nullptr);
    const Json* digest = objectField(*settings, "digest");
    data.digest = digest ? *digest : Json::object();
    const Json* delivery = objectField(*settings, "delivery");
    data.delivery = delivery ? *delivery : Json(nullptr);
    if (const Json* me = pending->me->record()) {
      const Json* quiet = pathField(*me, {"user", "quiet_hours"});
      data.quietHours = quiet ? *quiet : Json(nullptr);
    }
    notificationData_ = std::move(data);
    ++notificationDataLoads_;
    changed_();
  };
  notificationSettings_ = api_.getNotificationSettings([pending, finish](const ApiResponse& r) {
    pending->settings = r;
    finish();
  });
  notificationMe_ = api_.getMe([pending, finish](const ApiResponse& r) {
    pending->me = r;
    finish();
  });
}

void ShellLoads::loadAgendaWindow(const AgendaRange& range) {
  agendaWindow_ = api_.listEvents(range.start, range.end, {}, [this](const ApiResponse& r) {
    if (!r.record()) return;  // the previous window stays
    agenda_.replace(itemsOf(r));
    changed_();
  });
}

void ShellLoads::loadWrites() {
  writesList_ = api_.listWrites([this](const ApiResponse& r) {
    writes_ = itemsOf(r);
    changed_();
  });
}

}  // namespace elvane::app
