/*
 * Opens an address with its default application and turns a GLib failure into message text,
 * copying the error's words before the GError is freed.
 */
#include "host/gio_url_opener.h"

#include <gio/gio.h>

#include <string>

namespace elvane::host {

std::optional<std::string> GioUrlOpener::open(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
  std::string message = "could not open " + url + (error ? std::string(": ") + error->message : "");
  if (error) g_error_free(error);
  return message;
}

}  // namespace elvane::host
