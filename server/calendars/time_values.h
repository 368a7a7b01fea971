// Time values of the server: instants as milliseconds since the Unix epoch,
// calendar dates, ISO 8601 durations and conversions to and from wall-clock
// time in an IANA time zone.
//
// The records the server writes carry instants in UTC with milliseconds
// ("2025-03-10T13:30:00.000Z"), except an event's start and end, which are
// written as wall-clock time in the user's zone with that zone's offset at the
// instant ("2025-03-10T09:30:00.000-04:00"), so that their first ten
// characters are the user's own day. Any ISO 8601 instant with an offset reads.
//
//   auto at = parseInstant("2025-03-10T14:30:00+01:00");   // 1741613400000
//   formatInstant(*at);                                    // "2025-03-10T13:30:00.000Z"
//   formatInstantIn(*at, "America/New_York");              // "2025-03-10T09:30:00.000-04:00"
//   auto lead = parseDuration("P14D");
//   Millis due = subtractDuration(*at, *lead);
//   Millis noon = zonedToInstant({2025, 3, 10}, 12, 0, "Europe/Berlin");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/civil_time.h"

namespace elvane::server {

using Millis = std::int64_t;

using elvane::kMillisPerDay;
using elvane::kMillisPerHour;
using elvane::kMillisPerMinute;

using CivilDate = elvane::CivilDate;
using CivilDateTime = elvane::CivilDateTime;

// An ISO 8601 duration split into its calendar parts (years, months) and its
// exact part (weeks, days, hours, minutes and seconds as elapsed time).
struct Duration {
  int years = 0;
  int months = 0;
  Millis exact = 0;
  bool negative = false;
};

// "YYYY-MM-DDTHH:MM[:SS[.fff]]" followed by "Z" or "+HH:MM"/"-HH:MM"/"+HHMM"
// (the core's reading, civil_time.h).
using elvane::parseInstant;
std::string formatInstant(Millis instant);
// iCalendar's UTC date-time, whole seconds: "20250310T133000Z".
std::string formatUtcStamp(Millis instant);
// The instant as wall-clock time in the zone followed by the zone's offset at
// that instant; "Z" stands for an offset of zero, an unknown zone reads as UTC.
std::string formatInstantIn(Millis instant, const std::string& zone);

// "YYYY-MM-DD", checked against the calendar (no 30 February).
std::optional<CivilDate> parseDate(std::string_view text);
std::string formatDate(const CivilDate& date);

// "HH:MM" on a 24-hour clock.
bool isTimeOfDay(std::string_view text);

// "P1Y2M3W4DT5H6M7S" and its subsets; a leading "-" negates.
std::optional<Duration> parseDuration(std::string_view text);
Millis addDuration(Millis instant, const Duration& duration);
Millis subtractDuration(Millis instant, const Duration& duration);

// Day arithmetic in the proleptic Gregorian calendar (the core's, civil_time.h).
using elvane::civilFromDays;
using elvane::daysFromCivil;
CivilDate addDays(const CivilDate& date, int days);
int weekdayOf(const CivilDate& date);  // 1 = Monday … 7 = Sunday

// IANA zones of the machine's tzdata, through the program's time-zone engine
// (client/core/time_zone.h); an unknown zone reads as UTC. A wall-clock time
// the zone skips moves forward by the gap, one it shows twice is the first.
bool isKnownZone(const std::string& zone);
Millis zonedToInstant(const CivilDate& date, int hour, int minute, const std::string& zone);
CivilDateTime instantToZoned(Millis instant, const std::string& zone);

// The wall-clock time now, for the current process; tests inject their own clocks.
Millis systemNow();

}  // namespace elvane::server
