// Civil time: the proleptic Gregorian calendar and ISO 8601 instants, the one
// place the program does calendar arithmetic without a time zone. The client's
// instants (instant.h), the screens' locale formats, the parsers' zoned times
// and the local server's time values are built on it.
//
//   daysFromCivil(2026, 3, 1);               // 20513 (days since 1970-01-01)
//   daysFromCivil(2026, 14, 0);              // month and day run over: 2027-01-31
//   civilFromDays(20513);                    // {2026, 3, 1}
//   isoWeekday(2026, 3, 3);                  // 2 (Tuesday)
//   parseInstant("2026-03-03T14:00:00+01:00");   // 1772542800000
//   formatUtcInstant(1772542800000);              // "2026-03-03T13:00:00.000Z"
//
// Instant text read: "YYYY-MM-DD", "T" (or "t" or a blank), "HH:MM", optional
// ":SS" with an optional fraction ("." or "," and at least one digit; digits
// after the third are dropped), then "Z" (either case) or an offset "+HH:MM",
// "-HHMM". The date must exist; a leap second (:60) reads as :59. Anything else
// gives nothing. Instant text written: always UTC with milliseconds; a year
// outside 0000-9999 takes the expanded form (a sign and six digits).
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

// The instant of ISO 8601 text with "Z" or an offset, in milliseconds since
// the Unix epoch; nothing for any other text (the rules above).
std::optional<std::int64_t> parseInstant(std::string_view text);

// YYYY-MM-DDTHH:MM:SS.sssZ for milliseconds since the Unix epoch.
std::string formatUtcInstant(std::int64_t unixMillis);

// YYYY-MM-DD.
std::string formatIsoDate(const CivilDate& date);

}  // namespace elvane
