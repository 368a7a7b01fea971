/*
 * Decides whether a Host header names this machine. hostNamesThisMachine trims the header and has
 * hostPart take off the port and brackets. What is left must be localhost, a loopback address or
 * the given machine name.
 */
#include "server/http/host_check.h"

#include <unistd.h>

#include "server/http/answer_encoding.h"

namespace elvane::server {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The host part of a Host header: "[::1]:8787" -> "::1", "localhost:8787" -> "localhost".
std::string_view hostPart(std::string_view header) {
  // An unclosed bracket gives an empty host and so a refusal, as does a bare "::1", whose first
  // colon stands at 0.
  if (!header.empty() && header.front() == '[') {
    std::size_t close = header.find(']');
    return close == std::string_view::npos ? std::string_view() : header.substr(1, close - 1);
  }
  std::size_t colon = header.find(':');
  std::string_view host = header.substr(0, colon);
  // A fully qualified name may end in a dot.
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return host;
}

bool isDottedQuad(std::string_view host) {
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

}  // namespace

bool hostNamesThisMachine(std::string_view hostHeader, std::string_view machineName) {
  while (!hostHeader.empty() && (hostHeader.front() == ' ' || hostHeader.front() == '\t'))
    hostHeader.remove_prefix(1);
  while (!hostHeader.empty() && (hostHeader.back() == ' ' || hostHeader.back() == '\t'))
    hostHeader.remove_suffix(1);
  std::string_view host = hostPart(hostHeader);
  if (host.empty()) return false;
  if (equalsIgnoringCase(host, "localhost")) return true;
  // isLoopbackAddress looks only at how the text starts, so without isDottedQuad a name like
  // "127.example.com" would pass.
  if (host == "::1" || (isDottedQuad(host) && isLoopbackAddress(host))) return true;
  return !machineName.empty() && equalsIgnoringCase(host, machineName);
}

std::string machineHostName() {
  char name[256] = {};
  // The length passed spares the last zero byte, so name stays terminated even if a long host name
  // is cut.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace elvane::server
