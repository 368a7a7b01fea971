/*
 * Reads and checks the plain values of a request without keeping any state. A parameter that is
 * missing or refused is answered with an empty optional, while the NUL searches work the other way
 * round: an empty optional means no NUL was found, and a filled one says where it sits.
 */
#include "server/api/request_values.h"

#include <algorithm>

#include "client/core/records.h"
#include "server/store/tokens.h"

namespace elvane::server {

std::optional<std::string> queryParam(const Query& query, const std::string& key) {
  auto it = query.find(key);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

std::optional<int> limitParam(const Query& query, int fallback, int max) {
  std::optional<std::string> text = queryParam(query, "limit");
  if (!text) return fallback;
  // Nine digits at most keep the number within int, so stoi cannot overflow: "999999999" goes on
  // to the range check, while "1000000000", "+5" and an empty text stop here.
  if (text->empty() || text->size() > 9 || text->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  int value = std::stoi(*text);
  if (value < 1 || value > max) return std::nullopt;
  return value;
}

std::string limitRefusal(int max) { return "limit must be a whole number from 1 to " + std::to_string(max) + "."; }

namespace {

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// A name to show: its NUL characters written as \u0000.
std::string shown(const std::string& name) {
  std::string out;
  for (char c : name) out += c == '\0' ? std::string("\\u0000") : std::string(1, c);
  return out;
}

// Searches depth first and stops at the first NUL, lengthening the path on the way down: "tasks",
// then "tasks[0]", then "tasks[0].title".
std::optional<std::string> textWithNulAt(const Json& value, const std::string& at) {
  if (value.is_string()) return holdsNul(value.get_ref<const std::string&>()) ? std::optional(at) : std::nullopt;
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto found = textWithNulAt(value[i], at + "[" + std::to_string(i) + "]")) return found;
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      std::string path = at.empty() ? shown(key) : at + "." + shown(key);
      // The key is tested before its value, so a NUL in both is reported at the key.
      if (holdsNul(key)) return path;
      if (auto found = textWithNulAt(member, path)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

// A NUL in a bare string gives a filled optional holding "", so test the optional, not its text.
std::optional<std::string> textWithNul(const Json& value) { return textWithNulAt(value, ""); }

std::optional<std::string> paramWithNul(const Query& query) {
  for (const auto& [name, value] : query)
    if (holdsNul(name) || holdsNul(value)) return shown(name);
  return std::nullopt;
}

Millis instantOf(const Json& record, const char* key) {
  std::optional<std::string> text = textField(record, key);
  return text ? parseInstant(*text).value_or(0) : 0;
}

// Changes only A to Z, so the bytes of other UTF-8 characters stay as they are.
std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string trim(const std::string& text) {
  size_t a = text.find_first_not_of(" \t\r\n");
  // For text that is all blanks, a would be npos and substr would throw.
  if (a == std::string::npos) return {};
  size_t b = text.find_last_not_of(" \t\r\n");
  return text.substr(a, b - a + 1);
}

bool isSafeId(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.' || c == ':' || c == '@';
    if (!ok) return false;
  }
  return true;
}

std::string shortHash(const std::string& text) { return tokenDigest(text).substr(0, 20); }

}  // namespace elvane::server
