// Vocabulary of the plain-English parsers: number words, units and lead
// amounts, weekdays, ordinals, months and @mention names, together with the
// regular-expression pieces that match them.
//
// All text is UTF-16 (see utf16.h) and every position counts UTF-16 code units,
// exactly like a string in a browser. The pieces below are PCRE2 sources meant
// to be spliced into larger patterns and compiled once with Pattern (caseless);
// none of them holds a capture group, so callers can number their own groups.
// Word boundaries in the pieces are ASCII ones: word characters are A-Z, a-z,
// 0-9 and "_".
//
//   static const Pattern kLead(std::string(pieces::amounts()) + R"(\s+before)");
//   LeadMap lead = sumAmounts(u"2 days and 3 hours");   // {days 2, hours 3}
//   weekdayCodes(u"thu, mon and thursday");             // {"MO", "TH"}
//
// The word readers (parseNumberWord, unitOf, weekdayCode, monthNumber) are given
// words their own patterns matched; on anything else they give nothing (their
// failure texts would be "bad number X", "bad unit X", ... and never reach a user).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/core/json.h"

namespace elvane::nl {

// Whether the unit is white space exactly as the patterns' "\s" sees it (Unicode
// white space; U+FEFF, a byte-order mark, is not), so trimming and matching agree.
bool isWhiteSpace(char16_t c);

// ASCII word characters: the letters, the digits and "_".
inline bool isAsciiWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// A lead or repeat amount: unit name ("minutes", "hours", "days", "weeks",
// "months", "years") to a whole number, in the order the units first appeared.
// Empty means no lead.
struct LeadMap {
  std::vector<std::pair<std::string, long long>> entries;

  bool empty() const { return entries.empty(); }
  // Adds n to the unit's total (creating the entry at the end when new).
  void add(std::string_view unit, long long n);
  // The unit's total, or nothing when the unit is absent.
  std::optional<long long> get(std::string_view unit) const;
  bool operator==(const LeadMap&) const = default;
};

// {"weeks": 2, "days": 1}
Json toJson(const LeadMap& lead);

// NFC, every white-space run made one space, trimmed, lower-cased (UTF-8 in and out).
std::string normalizeName(std::string_view text);

// The number words of every reader, in one table: a, an, one give 1; two …
// twelve give 2 … 12; fourteen 14, thirty 30; couple, couple of, a couple, a
// couple of give 2. The word is trimmed, lower-cased and its white-space runs
// collapsed first; any other text (digits too) gives nothing. Which of the
// words a reader takes is up to its own pattern.
std::optional<long long> numberWordValue(std::u16string_view word);

// Up to 15 digits give their value (more give nothing); a number word gives
// its numberWordValue.
std::optional<long long> parseNumberWord(std::u16string_view text);

// minutes/minute/mins/min/m → "minutes", hours/hour/hrs/hr/h → "hours",
// days/day/d → "days", weeks/week/wks/wk/w → "weeks", months/month/mos/mo →
// "months", years/year/yrs/yr/y → "years".
std::optional<std::string_view> unitOf(std::u16string_view word);

// Every "<number> <unit>" in the lead text that starts a word and ends at a word
// boundary, summed per unit: "1 week + 2 days" gives {weeks 1, days 2}; an
// amount glued to the next one ("1h30m") adds nothing.
LeadMap sumAmounts(std::u16string_view leadText);

// By the first three letters: mon "MO", tue "TU", … sun "SU".
std::optional<std::string_view> weekdayCode(std::u16string_view word);

// Every weekday word in the text, mapped, without repeats, ordered MO … SU.
std::vector<std::string> weekdayCodes(std::u16string_view text);

// first 1 … fifth 5, last -1; "2nd" gives 2. Nothing for any other word.
std::optional<int> ordinalValue(std::u16string_view word);

// january/jan 1 … december/dec 12, by the first three letters.
std::optional<int> monthNumber(std::u16string_view word);

// Splits a mention body (without "@") at "+" outside straight or curly double
// quotes; quote characters are dropped, names are trimmed, empty names skipped.
// "\"Kids Soccer\"+Work" gives {"Kids Soccer", "Work"}.
std::vector<std::string> splitMentionNames(std::u16string_view body);

// Removes a leading "@" and a trailing run of ".", "-", "/", "'" and splits.
std::vector<std::string> mentionNames(std::u16string_view mention);

// Trailing run of ".", "-", "/", "'" that bare mention and project names shed.
std::size_t stripTrailingNamePunctuation(std::u16string_view text);  // the new length

// Regular-expression pieces (PCRE2 sources, no capture groups).
namespace pieces {
const std::string& wordStart();    // ASCII word boundary before a word character
const std::string& wordEnd();      // ASCII word boundary after a word character
const std::string& number();       // NUMBER
const std::string& unit();         // UNIT (years not included)
const std::string& amount();       // NUMBER ~ UNIT
const std::string& amounts();      // AMOUNT, then up to eight more, each after [, | and | +]
const std::string& weekday();      // WEEKDAY (optionally with a plural s)
const std::string& weekdayList();  // WEEKDAY, then any number of (, | & | / | and) WEEKDAY
const std::string& pluralWeekday();
const std::string& ordinal();     // first … fifth, last, 1st … 5th
const std::string& dayOrdinal();  // 1st … 31st, no leading zero, any suffix
const std::string& month();       // MONTH (May only in full)
const std::string& anchor();      // quoted title or event:/evt:/task: id reference
const std::string& mentionName();
const std::string& mention();  // "@" name, then any number of "+" name
}  // namespace pieces

}  // namespace elvane::nl
