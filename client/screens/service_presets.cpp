#include "client/screens/service_presets.h"

#include <array>
#include <string>

namespace elvane::screens {
namespace {

// The hints that name an address are put together once from the settings above.
const std::string& icloudHint() {
  static const std::string hint = "Apple ID email; password must be an app-specific password (" +
                                  std::string(kAppleAccountHost) + ")";
  return hint;
}

const std::string& nextcloudHint() {
  static const std::string hint = "Nextcloud username; use an app password. Server URL is " +
                                  std::string(kNextcloudHostPattern) + std::string(kNextcloudDavPath) +
                                  " (or just " + std::string(kNextcloudHostPattern) + ").";
  return hint;
}

}  // namespace

std::span<const CaldavPreset> caldavPresets() {
  static const std::array<CaldavPreset, 6> presets = {{
      {"icloud", "iCloud Calendar", kICloudCaldav, icloudHint()},
      {"fastmail", "Fastmail Calendar", kFastmailCaldav,
       "Full email address; use an app password with CalDAV access"},
      {"yahoo", "Yahoo Calendar", kYahooCaldav,
       "Yahoo email; use an app password (Account Security \xE2\x86\x92 Generate app password)"},
      {"aol", "AOL Calendar", kAolCaldav, "AOL email; use an app password"},
      {"nextcloud", "Nextcloud", "", nextcloudHint()},
      {"generic", "CalDAV server", "", "as required by your server"},
  }};
  return presets;
}

const CaldavPreset& caldavPreset(std::string_view id) {
  for (const CaldavPreset& p : caldavPresets()) {
    if (p.id == id) return p;
  }
  return caldavPresets().front();
}

}  // namespace elvane::screens
