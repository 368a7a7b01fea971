/*
 * Reads the link that comes back from a sign-in and words the notice for the accounts view.
 * accountsNoticeFor asks linkQueryValue for the known keys, which splits the query and decodes
 * each part with decodeLinkComponent.
 */
#include "client/app/oauth_return.h"

#include <cctype>

#include "client/core/outside_text.h"

namespace elvane::app {
namespace {

// A provider's error code is a word or two; a longer text is cut for the notice.
constexpr std::size_t kMaxReasonBytes = 200;

// A scheme is a letter, then letters, digits, "+", "." or "-" up to a colon; "/done?error=x" fails
// at its first character.
bool hasScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-') return false;
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string decodeLinkComponent(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A plus stands for a space, so a literal one has to arrive as "%2B".
    if (s[i] == '+') {
      out += ' ';
      continue;
    }
    // "%3A" gives 3 * 16 + 10 = 58, a colon. An escape that is cut short or not hexadecimal is
    // kept as written, so "100%" stays "100%".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]);
      int lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::optional<std::string> linkQueryValue(std::string_view link, std::string_view key) {
  if (!hasScheme(link)) return std::nullopt;
  std::size_t q = link.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = link.substr(q + 1);
  std::size_t hash = query.find('#');
  if (hash != std::string_view::npos) query = query.substr(0, hash);
  // Pairs are split before they are decoded, so an escaped "%26" stays inside its value. The first
  // pair with the key wins, and a key without "=" gives an empty string, unlike nullopt for a
  // missing key.
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::size_t eq = pair.find('=');
    std::string name = decodeLinkComponent(pair.substr(0, eq));
    if (name != key) continue;
    return eq == std::string_view::npos ? std::string() : decodeLinkComponent(pair.substr(eq + 1));
  }
  return std::nullopt;
}

screens::AccountsNotice accountsNoticeFor(std::string_view link) {
  // Looked at before account_connected, so a link that carries both reports the failure.
  std::optional<std::string> error = linkQueryValue(link, "error");
  if (error && !error->empty()) {
    // Makes a code readable: "access_denied" becomes "access denied". The text is clipped before
    // it is isolated, so the cut can't remove what isolateText adds.
    for (char& c : *error) {
      if (c == '_') c = ' ';
    }
    return {.text = "Couldn't link the account (" + isolateText(clipText(*error, kMaxReasonBytes)) + ").",
            .failed = true};
  }
  std::optional<std::string> connected = linkQueryValue(link, "account_connected");
  if (connected && !connected->empty())
    return {.text = "Account connected. Choose which calendars to read in Calendars."};
  return {.text = "Returned from sign-in."};
}

}  // namespace elvane::app
