// Server address normalisation and the API token prefix, shared by the
// sign-in screen (when its address field loses focus) and the root's
// connection probe.
//
//   normalizeServerAddress("  elvane.example.com// ")  -> "https://elvane.example.com"
//   normalizeServerAddress("localhost:8787/")           -> "http://localhost:8787"
//   normalizeServerAddress("HTTP://a.example/")         -> "HTTP://a.example"
#pragma once

#include <string>
#include <string_view>

namespace elvane::screens {

// "elvane_": the start of every Elvane API token.
inline constexpr std::string_view kTokenPrefix = "elvane_";

// Trims blanks at both ends and every trailing "/"; puts "http://" in front of
// a scheme-less address starting with localhost, 127. or [::1] (any case), and
// "https://" in front of any other scheme-less address. The result may be empty.
std::string normalizeServerAddress(std::string_view address);

// Blanks (space, tab, CR, LF, FF, VT) removed at both ends.
std::string trimBlanks(std::string_view text);

// The host of an address, with its port when it has one: "https://a.example:8443/x" -> "a.example:8443".
std::string hostAndPort(std::string_view address);

// The address without a user name or password before its host, for showing:
// "https://ada:secret@a.example/x" -> "https://a.example/x".
std::string withoutUserInfo(std::string_view address);

}  // namespace elvane::screens
