// Civil time: the proleptic Gregorian calendar, wall-clock times and ISO 8601
// instants, the one place the program does calendar arithmetic without a time
// zone. Time zones (time_zone.h) turn civil times into instants and back; the
// client's instants (instant.h), the screens' locale formats, the parsers'
// zoned times and the local server's time values are built on both.
//
//   daysFromCivil(2026, 3, 1);               // 20513 (days since 1970-01-01)
//   daysFromCivil(2026, 14, 0);              // month and day run over: 2027-01-31
//   civilFromDays(20513);                    // {2026, 3, 1}
//   isoWeekday(2026, 3, 3);                  // 2 (Tuesday)
//   addMonths(CivilDateTime{2026, 1, 31, 9, 30}, 1);   // 2026-02-28 09:30 (the month's last day)
//   parseInstant("2026-03-03T14:00:00+01:00");   // 1772542800000
//   formatUtcInstant(1772542800000);              // "2026-03-03T13:00:00.000Z"
//
// Instant text read, in two syntaxes:
//   lenient (parseInstant): "YYYY-MM-DD", "T" (or "t" or a blank), "HH:MM",
//     optional ":SS" with an optional fraction ("." or "," and at least one
//     digit), then "Z" (either case) or an offset "+HH:MM", "-HHMM". The date
//     must exist; a leap second (:60) reads as :59.
//   strict (the parsers' time values): the same with "T" or "t" only, a
//     fraction of "." and 1 to 9 digits, seconds up to :59.
// Digits of a fraction after the third are dropped. Anything else gives
// nothing. Instant text written: always UTC with milliseconds; a year outside
// 0000-9999 takes the expanded form (a sign and six digits).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace elvane {

inline constexpr std::int64_t kMillisPerMinute = 60'000;
inline constexpr std::int64_t kMillisPerHour = 60 * kMillisPerMinute;
inline constexpr std::int64_t kMillisPerDay = 24 * kMillisPerHour;

// A calendar day. month 1-12, day 1-31.
struct CivilDate {
  int year = 1970;
  int month = 1;
  int day = 1;

  friend bool operator==(const CivilDate&, const CivilDate&) = default;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

// A wall-clock time: a calendar day and a time of day with no zone (a
// "floating" time). hour 0-23, minute 0-59, second 0-59, millisecond 0-999.
struct CivilDateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  // That day at that time.
  static CivilDateTime on(const CivilDate& date, int hour = 0, int minute = 0, int second = 0) {
    return {date.year, date.month, date.day, hour, minute, second, 0};
  }
  CivilDate date() const { return {year, month, day}; }

  friend bool operator==(const CivilDateTime&, const CivilDateTime&) = default;
  friend auto operator<=>(const CivilDateTime&, const CivilDateTime&) = default;
};

// The quotient rounded towards minus infinity (b > 0 or b < 0, never 0).
std::int64_t floorDiv(std::int64_t a, std::int64_t b);

bool isLeapYear(int year);
// Days in month (1-12) of year; 0 for a month out of range.
int daysInMonth(int year, int month);
// Whether year-month-day names a real calendar day.
bool isValidDate(int year, int month, int day);

// Days since 1970-01-01 of a civil date; month and day may run over (month 13,
// day 0) and are carried into the neighbouring months and years.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);
inline std::int64_t daysFromCivil(const CivilDate& date) { return daysFromCivil(date.year, date.month, date.day); }
// The civil date of a day count since 1970-01-01 (years clamped to the range of int).
CivilDate civilFromDays(std::int64_t days);

// 1 = Monday ... 7 = Sunday.
int isoWeekday(int year, int month, int day);

// Milliseconds since 1970-01-01T00:00 of the fields read as if they were UTC
// (fields may run over, as in daysFromCivil), and back.
std::int64_t millisFromCivil(const CivilDateTime& t);
CivilDateTime civilFromMillis(std::int64_t millis);

// The same wall-clock time the given number of calendar days later (or earlier).
CivilDateTime addDays(CivilDateTime t, std::int64_t days);
// The same time of day the given number of months later, the day clamped to
// the length of the target month.
CivilDateTime addMonths(CivilDateTime t, std::int64_t months);
// The wall-clock time the given number of seconds later, as if no clock ever
// changed (the caller adds elapsed time in its zone where that matters).
CivilDateTime addSeconds(CivilDateTime t, std::int64_t seconds);

enum class InstantSyntax { lenient, strict };

// The fields of instant text as written, before any range check.
struct InstantFields {
  CivilDateTime local;
  int offsetSign = 1;  // -1 or 1
  int offsetHours = 0;
  int offsetMinutes = 0;
};

// The fields of text that has the shape of instant text in the syntax, or
// nothing.
std::optional<InstantFields> readInstantFields(std::string_view text, InstantSyntax syntax);
// The instant the fields name, or nothing when a field is out of range (a day
// that does not exist, hour 24, an offset of 24 hours or more).
std::optional<std::int64_t> instantOfFields(const InstantFields& fields, InstantSyntax syntax);

// The instant of ISO 8601 text with "Z" or an offset, in milliseconds since
// the Unix epoch; nothing for any other text (the lenient syntax above).
std::optional<std::int64_t> parseInstant(std::string_view text);

// YYYY-MM-DDTHH:MM:SS.sssZ for milliseconds since the Unix epoch.
std::string formatUtcInstant(std::int64_t unixMillis);

// YYYY-MM-DD.
std::string formatIsoDate(const CivilDate& date);

}  // namespace elvane
