/*
 * Fetches three answers over the API and keeps the fields the shell draws from. Each handler
 * writes its fields first and calls changed_ last, so the redraw it sets off reads the new values.
 */
#include "client/app/shell_loads.h"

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

ShellLoads::ShellLoads(ApiClient& api, std::function<void()> changed) : api_(api), changed_(std::move(changed)) {}

void ShellLoads::close() {
  for (ScopedRequest* request : {&me_, &ntfyFlag_, &writesList_}) request->cancel();
}

void ShellLoads::loadMe() {
  me_ = api_.getMe([this](const ApiResponse& r) {
    const Json* me = r.record();
    const Json* user = me ? objectField(*me, "user") : nullptr;
    // An answer without a user object, a failed one included, keeps the earlier values and asks
    // for no redraw.
    if (!user) return;
    // A missing or empty zone leaves userTimeZone_ as it was; while it is unset, Shell::timeZone()
    // falls back to the system zone.
    if (auto zone = textField(*user, "timezone"); zone && !zone->empty()) userTimeZone_ = *zone;
    if (auto name = textField(*user, "display_name")) displayName_ = *name;
    if (const Json* providers = arrayField(*me, "linkable_providers")) {
      std::vector<std::string> linkable;
      for (const Json& provider : *providers)
        if (provider.is_string()) linkable.push_back(provider.get<std::string>());
      linkableProviders_ = std::move(linkable);
    }
    changed_();
  });
}

void ShellLoads::loadNtfyFlag() {
  ntfyFlag_ = api_.getNotificationSettings([this](const ApiResponse& r) {
    const Json* settings = r.record();
    // Three outcomes: true with an ntfy object, false when the settings came without one, nullopt
    // when no settings came.
    ntfyConfigured_ = settings ? std::optional<bool>(objectField(*settings, "ntfy") != nullptr) : std::nullopt;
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
