// The tokenizer under the casual-date engine (casual_dates.h). Internal to it.
//
// Splits UTF-16 text into words (runs of ASCII letters, an apostrophe inside a
// word kept: "o'clock"), numbers (runs of ASCII digits), single punctuation
// marks and "other" runs (any other letters, digits and "_", which are word
// characters too but never part of an expression). Whitespace separates tokens
// and is remembered as spaceBefore. Each word is looked up once in the engine's
// vocabulary, so recognisers compare small integers, never strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace elvane::nl::casual {

// Every word the engine knows. kUnknown for any other word.
enum class Word : std::uint8_t {
  kUnknown,
  // day words
  kToday,
  kTomorrow,
  kOvermorrow,
  kYesterday,
  kTonight,
  kNow,
  // weekdays (value 1..7)
  kWeekday,
  // months (value 1..12)
  kMonth,
  // number words (value 1..12)
  kNumber,
  kA,
  kAn,
  kThe,
  kHalf,
  kFew,
  kSeveral,
  kCouple,
  // units (value: Unit)
  kUnit,
  // parts of the day
  kMorning,
  kAfternoon,
  kEvening,
  kNight,
  kNoon,
  kMidday,
  kMidnight,
  // time words
  kAm,
  kPm,
  kOclock,
  kP,
  kM,
  kT,
  kZ,
  kZone,
  // ordinal suffixes
  kSuffix,
  // connectors and modifiers
  kThis,
  kNext,
  kLast,
  kPast,
  kOn,
  kAt,
  kFrom,
  kIn,
  kWithin,
  kOf,
  kAnd,
  kTo,
  kUntil,
  kTill,
  kThrough,
  kAgo,
  kLater,
  kHence,
  kEnd,
  kWeekend,
  kDay,
  kWeek,
  kMonthWord,
  kYear,
};

enum Unit : std::uint8_t { kSeconds, kMinutes, kHours, kDays, kWeeks, kMonths, kYears };

enum class TokenKind : std::uint8_t { kWord, kNumber, kPunct, kOther };

struct Token {
  TokenKind kind = TokenKind::kOther;
  Word word = Word::kUnknown;  // for words
  bool spaceBefore = false;    // whitespace (or the text start) before it
  bool shortUnit = false;      // a one-letter unit (m, h, d, w, y, s) that must touch its number
  std::uint8_t digits = 0;     // for numbers: how many digits
  char16_t punct = 0;          // for punctuation
  std::int32_t value = 0;      // weekday, month, number word, unit or the number itself (capped)
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// Tokenizes text into tokens (cleared first).
void tokenize(std::u16string_view text, std::vector<Token>& tokens);

}  // namespace elvane::nl::casual
