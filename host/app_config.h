// AppConfig: what the program is, fixed when it is built.
//
// The identity (name, version, identifier), the main window's settings, the
// page's origin and its Content-Security-Policy. Every part of the host reads
// the same static record:
//
//   const AppConfig& config = appConfig();
//   gtk_window_set_title(window, config.window.title);
//
// The single-instance lock takes its socket name from `identifier`.
#pragma once

#include <string_view>

namespace elvane::host {

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  int width;
  int height;
  int minWidth;
  int minHeight;
};

struct AppConfig {
  std::string_view productName;
  std::string_view version;
  // Reverse-domain identifier of the application.
  std::string_view identifier;
  // The scheme of deep links ("elvane://oauth-done").
  std::string_view deepLinkScheme;
  // The page is served from this scheme and origin; nothing else may load in
  // the window.
  std::string_view pageScheme;
  std::string_view pageHost;
  // "elvane-app://main/": every address of the embedded page starts with it.
  std::string_view pageOriginPrefix;
  std::string_view entryUrl;
  std::string_view contentSecurityPolicy;
  WindowConfig window;
};

const AppConfig& appConfig();

}  // namespace elvane::host
