/*
 * Turns a raw HTTP message into the decoded fields that the API's steps read. The constructor
 * splits the target at its first '?', and parseQuery splits the query at '&' and '='. Each part is
 * decoded only after its split, so an escaped separator stays data: "a=1%262" gives a the value
 * "1&2".
 */
#include "server/http/api_request.h"

namespace elvane::server {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string decodeUrl(std::string_view text, bool plusAsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie within text: a "%4" at the end, or "%zz", falls through and its '%' is
    // copied like any other character.
    if (c == '%' && i + 2 < text.size()) {
      int high = hexValue(text[i + 1]);
      int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(plusAsSpace && c == '+' ? ' ' : c);
  }
  return out;
}

Query parseQuery(std::string_view text) {
  Query out;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view entry = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    std::size_t eq = entry.find('=');
    std::string_view name = entry.substr(0, eq);
    if (name.empty()) continue;
    std::string_view value = eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
    out.emplace(decodeUrl(name, true), decodeUrl(value, true));
  }
  return out;
}

// message is declared first and so initialized first; method must read that member, as m has been
// moved from by then.
ApiRequest::ApiRequest(HttpRequestMessage m, std::string remote)
    : message(std::move(m)), method(message.method_string()), remoteAddress(std::move(remote)) {
  std::string_view target = message.target();
  std::size_t question = target.find('?');
  path = decodeUrl(target.substr(0, question), false);
  if (question != std::string_view::npos) params = parseQuery(target.substr(question + 1));
}

std::string ApiRequest::header(std::string_view name) const {
  auto it = message.find(name);
  return it == message.end() ? std::string() : std::string(it->value());
}

}  // namespace elvane::server
