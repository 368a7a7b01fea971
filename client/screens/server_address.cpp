#include "client/screens/server_address.h"

#include <cctype>

namespace elvane::screens {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool startsWithScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == ':') return s.substr(i, 3) == "://";
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-') return false;
  }
  return false;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string trimBlanks(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string normalizeServerAddress(std::string_view address) {
  std::string s = trimBlanks(address);
  while (!s.empty() && s.back() == '/') s.pop_back();
  if (s.empty() || startsWithScheme(s)) return s;
  bool local =
      startsWithNoCase(s, "localhost") || startsWithNoCase(s, "127.") || startsWithNoCase(s, "[::1]");
  return (local ? "http://" : "https://") + s;
}

std::string hostAndPort(std::string_view address) {
  std::size_t scheme = address.find("://");
  std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
  std::size_t end = rest.find_first_of("/?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest);
}

std::string withoutUserInfo(std::string_view address) {
  std::size_t scheme = address.find("://");
  std::size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t authorityEnd = address.find_first_of("/?#", hostStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = address.size();
  std::size_t at = address.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at == std::string_view::npos || at < hostStart) return std::string(address);
  return std::string(address.substr(0, hostStart)) + std::string(address.substr(at + 1));
}

}  // namespace elvane::screens
