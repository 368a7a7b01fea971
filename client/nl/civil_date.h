// Civil dates: proleptic Gregorian calendar arithmetic on wall-clock fields,
// with no time zone. The casual-date engine and the quick-add passes use it to
// move between days, weeks and months of a wall-clock reference.
//
//   WallClock t{2026, 1, 31, 9, 30, 0};
//   civil::addMonths(t, 1);        // 2026-02-28 09:30:00 (clamped to the month's end)
//   civil::addSeconds(t, 3600);    // 2026-01-31 10:30:00
//   civil::isoWeekday(2026, 12, 23); // 3 (Wednesday)
#pragma once

#include <compare>
#include <cstdint>

#include "client/core/civil_time.h"

namespace elvane::nl {

// A wall-clock time: calendar fields with no zone. month 1..12, day 1..31.
struct WallClock {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend bool operator==(const WallClock&, const WallClock&) = default;
  friend auto operator<=>(const WallClock&, const WallClock&) = default;
};

// The arithmetic lives in its own namespace: the zoned date-times of the time
// layer have calendar helpers of the same names over their own types.
namespace civil {

// The calendar itself is the core's (civil_time.h): leap years, month
// lengths, valid dates, day counts since 1970-01-01, ISO weekdays.
using elvane::daysFromCivil;
using elvane::daysInMonth;
using elvane::isLeapYear;
using elvane::isoWeekday;
using elvane::isValidDate;

// The same wall-clock time the given number of calendar days later (or earlier).
WallClock addDays(WallClock t, std::int64_t days);
// The same time of day the given number of months later, the day clamped to the
// length of the target month.
WallClock addMonths(WallClock t, int months);
// The wall-clock time the given number of seconds later, as if no clock ever
// changed (the caller adds elapsed time in its zone where that matters).
WallClock addSeconds(WallClock t, std::int64_t seconds);

}  // namespace civil

}  // namespace elvane::nl
