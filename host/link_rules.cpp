/*
 * Matches an address by prefix, deny list before allow list, and refuses whatever neither list
 * names, the empty address included.
 */
#include "host/link_rules.h"

#include <array>
#include <cctype>

namespace elvane::host {

namespace {

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 0> kDenied{};
constexpr std::array<std::string_view, 4> kAllowed{"http://", "https://", "mailto:", "tel:"};

}  // namespace

bool isAllowedToOpen(std::string_view url) {
  for (auto prefix : kDenied) {
    if (startsWithCaseless(url, prefix)) return false;
  }
  for (auto prefix : kAllowed) {
    if (startsWithCaseless(url, prefix)) return true;
  }
  return false;
}

std::string notAllowedToOpenMessage(std::string_view url) {
  return "Not allowed to open url " + std::string(url);
}

bool isExternalLinkScheme(std::string_view url) { return isAllowedToOpen(url); }

}  // namespace elvane::host
