/*
 * Turns an ISO 8601 duration into words in one pass from left to right. formatLeadTime strips the
 * P, then readSection consumes the date parts and, after a T, the time parts, both appending to
 * the same string. Text that cannot be consumed makes the whole input come back as it was.
 */
#include "client/screens/lead_time.h"

#include <array>
#include <optional>

namespace elvane::screens {
namespace {

struct Part {
  char designator;
  const char* unit;
};

constexpr std::array<Part, 4> kDateParts = {{{'Y', "year"}, {'M', "month"}, {'W', "week"}, {'D', "day"}}};
constexpr std::array<Part, 2> kTimeParts = {{{'H', "hour"}, {'M', "minute"}}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the parts of one section in their order; each may be absent. Gives
// false when something else stands there.
template <std::size_t N>
bool readSection(std::string_view& rest, const std::array<Part, N>& parts, std::string& words) {
  // Moves forward and never back, so a repeated or misplaced designator is not found: in P1D1W, D
  // leaves next at 4 and W then fails.
  std::size_t next = 0;
  while (!rest.empty() && isDigit(rest.front())) {
    std::size_t digits = 0;
    while (digits < rest.size() && isDigit(rest[digits])) ++digits;
    // Digits with no designator after them, as in P14.
    if (digits == rest.size()) return false;
    char designator = rest[digits];
    while (next < parts.size() && parts[next].designator != designator) ++next;
    if (next == parts.size()) return false;
    std::string_view number = rest.substr(0, digits);
    rest.remove_prefix(digits + 1);
    bool zero = number.find_first_not_of('0') == std::string_view::npos;
    if (!zero) {
      if (!words.empty()) words += ' ';
      words.append(number);
      words += ' ';
      words += parts[next].unit;
      // Compares text, so a long number cannot overflow: 1 and 01 are singular, 10 and 11 plural.
      bool one = number.find_first_not_of('0') == number.size() - 1 && number.back() == '1';
      if (!one) words += 's';
    }
    ++next;
  }
  return true;
}

}  // namespace

std::string formatLeadTime(std::string_view duration) {
  std::string_view rest = duration;
  if (rest.empty() || rest.front() != 'P') return std::string(duration);
  rest.remove_prefix(1);
  std::string words;
  if (!readSection(rest, kDateParts, words)) return std::string(duration);
  if (!rest.empty() && rest.front() == 'T') {
    rest.remove_prefix(1);
    if (!readSection(rest, kTimeParts, words)) return std::string(duration);
  }
  // readSection stops at a non-digit without failing, so P1Dx gets this far and is turned back
  // here.
  if (!rest.empty()) return std::string(duration);
  return words.empty() ? "at the time" : words;
}

}  // namespace elvane::screens
