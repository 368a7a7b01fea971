/*
 * Validates a recurrence rule, splits it into named values, and converts between moments and their
 * compact date texts. parseRRule cuts the text into parts, then looks them up through
 * RRuleParts::find to check them, and stops at the first failure because fail throws. A result it
 * returns therefore has unique names, non-empty values and a known FREQ. It tests an UNTIL value
 * only for being non-empty; the shape and date are checked when parseUntil reads it.
 * formatOccurrenceKey goes the other way, from a ZonedDateTime to text.
 */
#include "client/nl/rrule.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdio>

namespace elvane::nl {

namespace {

// Names are compared after upper has converted them, so entries here must be upper case.
constexpr std::array<std::string_view, 14> kAcceptedParts = {
    "FREQ",  "INTERVAL",   "COUNT",     "UNTIL",    "BYSECOND", "BYMINUTE", "BYHOUR",
    "BYDAY", "BYMONTHDAY", "BYYEARDAY", "BYWEEKNO", "BYMONTH",  "BYSETPOS", "WKST"};

constexpr std::array<std::string_view, 7> kFrequencies = {"SECONDLY", "MINUTELY", "HOURLY", "DAILY",
                                                          "WEEKLY",   "MONTHLY",  "YEARLY"};

// The numeric BY lists, in the order they are checked.
constexpr std::array<std::string_view, 8> kNumberLists = {"BYMONTHDAY", "BYYEARDAY", "BYWEEKNO", "BYMONTH",
                                                          "BYSETPOS",   "BYHOUR",    "BYMINUTE", "BYSECOND"};

// Throws and does not return, so the code after a failed check can rely on what the check tested.
[[noreturn]] void fail(std::string message) {
  throw EngineError(EngineError::kInvalidRRule, std::move(message));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isWhitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isWhitespace(text.back())) text.remove_suffix(1);
  return text;
}

// Plain ASCII is converted in the first loop. One byte of 0x80 or more discards that result and
// hands the original text to ICU, with the root locale so that the outcome does not depend on the
// user's language.
std::string upper(std::string_view text) {
  bool ascii = true;
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (ascii) return out;
  out.clear();
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Only text is folded, so prefix must be given in upper case.
bool startsWithCaseless(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool containsCaseless(std::string_view text, std::string_view needle) {
  // Adding on the left avoids the unsigned wrap that text.size() - needle.size() would give for a
  // text shorter than the needle.
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (startsWithCaseless(text.substr(i), needle)) return true;
  }
  return false;
}

template <std::size_t N>
bool oneOf(std::string_view value, const std::array<std::string_view, N>& list) {
  for (std::string_view item : list) {
    if (item == value) return true;
  }
  return false;
}

// A positive whole number without a leading zero.
bool isPositiveNumber(std::string_view value) {
  // Refuses "0" as well as "05". The digits are not converted, so a number too long for an integer
  // type passes too.
  if (value.empty() || value.front() == '0') return false;
  for (char c : value) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Calls item for each comma-separated item; false as soon as one is refused.
template <typename Item>
bool everyItem(std::string_view list, Item item) {
  while (true) {
    const std::size_t comma = list.find(',');
    // Without a comma, substr takes the whole rest. "MO," yields "MO" and then an empty item,
    // which both item checks refuse.
    if (!item(list.substr(0, comma))) return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

// An optional sign and up to maxDigits digits (at least one unless optional).
std::size_t signedNumberLength(std::string_view item, std::size_t maxDigits) {
  // Gives the length of the number at the start of item, sign included, or 0 when there is none or
  // it has too many digits. Callers compare it with the full length: "-12" gives 3 and fits, "1X"
  // gives 1 and does not.
  std::size_t pos = (!item.empty() && (item[0] == '+' || item[0] == '-')) ? 1 : 0;
  std::size_t digits = 0;
  while (pos + digits < item.size() && isDigit(item[pos + digits])) ++digits;
  if (digits == 0 || digits > maxDigits) return 0;
  return pos + digits;
}

// The last two characters must be a day code and what stands before them a signed number of one or
// two digits, or nothing. "-1FR" splits into "-1" and "FR"; "+MO" fails because a sign alone has
// length 0.
bool isWeekdayItem(std::string_view item) {
  static constexpr std::array<std::string_view, 7> kDays = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  if (item.size() < 2) return false;
  const std::string_view prefix = item.substr(0, item.size() - 2);
  if (!oneOf(item.substr(item.size() - 2), kDays)) return false;
  return prefix.empty() || signedNumberLength(prefix, 2) == prefix.size();
}

bool isNumberItem(std::string_view item) {
  // The empty test is needed: an empty item has number length 0, which equals its size and would
  // pass.
  return !item.empty() && signedNumberLength(item, 3) == item.size();
}

void appendNumber(std::string& out, int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  out += buffer;
}

}  // namespace

// The pointer leads into parts, so it is valid only until that vector changes.
const std::string* RRuleParts::find(std::string_view name) const {
  for (const RRulePart& part : parts) {
    if (part.name == name) return &part.value;
  }
  return nullptr;
}

std::string RRuleParts::toText(std::initializer_list<std::string_view> without) const {
  std::string text;
  for (const RRulePart& part : parts) {
    bool skip = false;
    for (std::string_view name : without) skip = skip || name == part.name;
    if (skip) continue;
    // Testing the output rather than the position keeps a ";" from leading the text when the first
    // part is left out.
    if (!text.empty()) text += ';';
    text += part.name;
    text += '=';
    text += part.value;
  }
  return text;
}

Json RRuleParts::toJson() const {
  Json json = Json::object();
  for (const RRulePart& part : parts) json[part.name] = part.value;
  return json;
}

RRuleParts parseRRule(std::string_view text) {
  // Trim and drop the "RRULE:" prefix.
  std::string_view rule = trim(text);
  // White space after the prefix is not trimmed again, so "RRULE: FREQ=DAILY" fails on the name "
  // FREQ".
  if (startsWithCaseless(rule, "RRULE:")) rule.remove_prefix(6);

  // One rule, no start.
  if (rule.empty() || rule.find_first_of("\r\n") != std::string_view::npos ||
      containsCaseless(rule, "DTSTART")) {
    // Line breaks at the ends are already trimmed, so one found here lies inside the text. DTSTART
    // is refused wherever it occurs, even within a value.
    fail("RRULE must be a single rule without DTSTART");
  }

  // The parts.
  RRuleParts result;
  std::string_view rest = rule;
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view piece = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    // Empty pieces are skipped, so "FREQ=DAILY;;COUNT=3;" gives two parts.
    if (piece.empty()) continue;
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos || equals == 0) fail("Malformed RRULE part: " + std::string(piece));
    // Converting the name before the lookups makes "freq" and "FREQ" count as duplicates. The
    // split is at the first "=", and later ones stay in the value.
    std::string name = upper(piece.substr(0, equals));
    std::string value = upper(piece.substr(equals + 1));
    if (!oneOf(name, kAcceptedParts)) fail("Unsupported RRULE part: " + name);
    if (result.has(name)) fail("Duplicate RRULE part: " + name);
    if (value.empty()) fail("Empty RRULE value: " + name);
    result.parts.push_back({std::move(name), std::move(value)});
  }

  // Frequency, count and interval.
  const std::string* freq = result.find("FREQ");
  // A text such as ";" passes the earlier checks with no parts and is refused here.
  if (!freq || !oneOf(*freq, kFrequencies)) fail("RRULE needs a valid FREQ");
  if (result.has("COUNT") && result.has("UNTIL")) fail("COUNT and UNTIL are mutually exclusive");
  if (const std::string* interval = result.find("INTERVAL"); interval && !isPositiveNumber(*interval)) {
    fail("INTERVAL must be ≥ 1");
  }
  if (const std::string* count = result.find("COUNT"); count && !isPositiveNumber(*count)) {
    fail("COUNT must be ≥ 1");
  }

  // The BY lists.
  if (const std::string* byDay = result.find("BYDAY"); byDay && !everyItem(*byDay, isWeekdayItem)) {
    fail("Invalid BYDAY: " + *byDay);
  }
  for (std::string_view name : kNumberLists) {
    const std::string* list = result.find(name);
    if (list && !everyItem(*list, isNumberItem)) fail("Invalid " + std::string(name) + ": " + *list);
  }
  return result;
}

ZonedDateTime parseUntil(std::string_view value, const TimeZone& zone, bool allDay) {
  // The declared return type lets the checks below write "return invalid()", although fail throws
  // before a value exists.
  auto invalid = [&]() -> ZonedDateTime { fail("Invalid UNTIL: " + std::string(value)); };
  auto digitsAt = [&](std::size_t pos, std::size_t n, int& out) {
    // A text too short for the field gives false instead of a read past its end.
    if (pos + n > value.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!isDigit(value[pos + i])) return false;
      out = out * 10 + (value[pos + i] - '0');
    }
    return true;
  };

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digitsAt(0, 4, year) || !digitsAt(4, 2, month) || !digitsAt(6, 2, day)) return invalid();
  if (!isValidDate(year, month, day)) return invalid();

  // Date form: the last second of that day in the zone.
  if (value.size() == 8) return zonedFromFields(year, month, day, 23, 59, 59, zone);

  const bool utc = value.size() == 16 && value[15] == 'Z';
  // The length is settled first, so index 8 exists when it is read. The digits sit at fixed
  // places: hour at 9, minute at 11, second at 13.
  if ((value.size() != 15 && !utc) || value[8] != 'T' || !digitsAt(9, 2, hour) || !digitsAt(11, 2, minute) ||
      !digitsAt(13, 2, second)) {
    return invalid();
  }
  if (hour > 23 || minute > 59 || second > 59) return invalid();

  ZonedDateTime until =
      utc ? ZonedDateTime(millisFromCivil(CivilDateTime{year, month, day, hour, minute, second, 0}), zone)
          : zonedFromFields(year, month, day, hour, minute, second, zone);
  // The day is the one in the zone, not in UTC: 20260301T230000Z is midnight on 2 March in Berlin,
  // so an all-day series runs to the end of 2 March.
  return allDay ? until.endOfDay() : until;
}

// The two forms can name different dates for one moment: 00:30 on 2 March in Berlin gives 20260302
// for an all-day series and 20260301T233000Z otherwise.
std::string formatOccurrenceKey(const ZonedDateTime& t, bool allDay) {
  std::string key;
  key.reserve(16);
  if (allDay) {
    appendNumber(key, t.year(), 4);
    appendNumber(key, t.month(), 2);
    appendNumber(key, t.day(), 2);
    return key;
  }
  const CivilDateTime u = civilFromMillis(t.epochMillis());
  appendNumber(key, u.year, 4);
  appendNumber(key, u.month, 2);
  appendNumber(key, u.day, 2);
  key += 'T';
  appendNumber(key, u.hour, 2);
  appendNumber(key, u.minute, 2);
  appendNumber(key, u.second, 2);
  key += 'Z';
  return key;
}

}  // namespace elvane::nl
