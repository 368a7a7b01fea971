// Service presets: the public addresses the account and notification forms
// offer, kept as named settings in one place.
//
//   for (const CaldavPreset& p : caldavPresets()) choice.add(option(p.id, p.displayName));
//   const CaldavPreset& icloud = caldavPreset("icloud");   // the first preset for an unknown id
//   form.ntfyBaseUrl = std::string(kPublicNtfyServer);
#pragma once

#include <span>
#include <string_view>

namespace elvane::screens {

// The public ntfy service, the ntfy server a form starts with.
inline constexpr std::string_view kPublicNtfyServer = "https://ntfy.sh";

// Public CalDAV endpoints of the hosted calendar services.
inline constexpr std::string_view kICloudCaldav = "https://caldav.icloud.com";
inline constexpr std::string_view kFastmailCaldav = "https://caldav.fastmail.com/dav/";
inline constexpr std::string_view kYahooCaldav = "https://caldav.calendar.yahoo.com";
inline constexpr std::string_view kAolCaldav = "https://caldav.aol.com";
// Where Apple IDs make app-specific passwords (named in the iCloud hint).
inline constexpr std::string_view kAppleAccountHost = "appleid.apple.com";
// The shape of a self-hosted Nextcloud server's CalDAV address.
inline constexpr std::string_view kNextcloudHostPattern = "https://your-nextcloud.example";
inline constexpr std::string_view kNextcloudDavPath = "/remote.php/dav";

struct CaldavPreset {
  std::string_view id;           // the connect request's `flavor`
  std::string_view displayName;  // what the Service choice shows
  std::string_view address;      // the server field's text when chosen; empty for self-hosted
  std::string_view usernameHint;
};

// The presets in the order offered, the generic CalDAV server last.
std::span<const CaldavPreset> caldavPresets();

// The preset with that id, or the first one.
const CaldavPreset& caldavPreset(std::string_view id);

}  // namespace elvane::screens
