// Which addresses the page may open outside the window.
//
// First a deny list (empty), then the allow list "http://*", "https://*",
// "mailto:*", "tel:*", where "*" is any rest of the address. Schemes compare
// without regard to case, as URL schemes do.
//
//   isAllowedToOpen("https://example.com/")  -> true
//   isAllowedToOpen("file:///etc/passwd")    -> false: "Not allowed to open url file:///etc/passwd"
#pragma once

#include <string>
#include <string_view>

namespace elvane::host {

bool isAllowedToOpen(std::string_view url);

// "Not allowed to open url " followed by the address.
std::string notAllowedToOpenMessage(std::string_view url);

// Whether a link click may be handed to the system: http, https, mailto or tel.
bool isExternalLinkScheme(std::string_view url);

}  // namespace elvane::host
