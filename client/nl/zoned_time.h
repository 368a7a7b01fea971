// Zoned date-times: the client's time vocabulary, over the program's one
// time-zone engine (client/core/time_zone.h, the machine's tzdata).
//
// A ZonedDateTime is an instant (milliseconds since the Unix epoch) seen in
// one time zone; its wall-clock fields (year ... millisecond, weekday) are
// computed once when it is made, so reading them is free. Zones are found by
// IANA name without regard to letter case.
//
// Text forms:
//   instant text (input)   2026-03-14T09:30, 2026-03-14t09:30:15.5+01:00, ...Z
//                          (":SS" and ".f" with 1-9 digits optional; "Z" or an
//                          offset +HH:MM / +HHMM; "T" and "Z" in either case)
//   instant text (output)  always UTC with milliseconds: 2026-03-14T08:30:00.000Z
//   date text              2026-03-14
//
// Wall-clock times that do not exist in a zone (clocks going forward) move
// forward by the length of the gap: 02:30 on a night that skips 02:00-03:00
// becomes 03:30 (the engine's "pre" reading). A wall-clock time that exists
// twice is resolved to its first occurrence by earliestInstant;
// zonedFromFields, the way every wall-clock time the client uses becomes an
// instant, applies it.
//
//   ZonedDateTime now = parseInstant("2026-03-11T10:00:00Z", "Europe/Berlin");
//   now.hour();                                  // 11
//   ZonedDateTime due = zonedFromFields(2026, 3, 29, 2, 30, 0, "Europe/Berlin");
//   toInstantString(due);                        // 2026-03-29T01:30:00.000Z (03:30 local)
//   toIsoDate(now.plusDays(1));                  // 2026-03-12
//
// Failures raise EngineError (engine_error.h): "invalid-zone", "invalid-instant",
// "invalid-date". A ZonedDateTime is a plain value; zones may be shared by
// several threads.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/civil_time.h"
#include "client/core/time_zone.h"
#include "client/nl/engine_error.h"
#include "client/nl/time_value.h"

namespace elvane::nl {

// Calendar arithmetic, wall-clock fields and zones: the core's (civil_time.h,
// time_zone.h).
using elvane::CivilDateTime;
using elvane::daysFromCivil;
using elvane::daysInMonth;
using elvane::isLeapYear;
using elvane::isValidDate;
using elvane::TimeZone;

class ZonedDateTime {
 public:
  ZonedDateTime(std::int64_t epochMillis, TimeZone zone);

  // The instant that shows these fields in the zone (see TimeZone::instantOf).
  // Fields out of range are carried over (day 32 is the next month's 1st).
  static ZonedDateTime fromLocal(const CivilDateTime& local, TimeZone zone);

  std::int64_t epochMillis() const { return millis_; }
  const TimeZone& zone() const { return zone_; }
  const CivilDateTime& local() const { return local_; }

  int year() const { return local_.year; }
  int month() const { return local_.month; }
  int day() const { return local_.day; }
  int hour() const { return local_.hour; }
  int minute() const { return local_.minute; }
  int second() const { return local_.second; }
  int millisecond() const { return local_.millisecond; }
  int weekday() const;  // 1 = Monday ... 7 = Sunday
  int daysInMonth() const;
  int offsetMinutes() const { return static_cast<int>(offsetMillis_ / 60000); }

  // The same instant in another zone, or in UTC.
  ZonedDateTime inZone(const TimeZone& zone) const { return ZonedDateTime(millis_, zone); }
  ZonedDateTime toUtc() const { return inZone(TimeZone::utc()); }

  // Elapsed time: exact multiples of 60 000 and 3 600 000 ms.
  ZonedDateTime plusMillis(std::int64_t millis) const { return ZonedDateTime(millis_ + millis, zone_); }
  ZonedDateTime plusMinutes(std::int64_t minutes) const { return plusMillis(minutes * 60'000); }
  ZonedDateTime plusHours(std::int64_t hours) const { return plusMillis(hours * 3'600'000); }

  // Calendar units that keep the wall-clock time (resolved as fromLocal does).
  // Months and years keep the day of month where it exists and otherwise take
  // the month's last day (31 January plus one month is 28 or 29 February).
  ZonedDateTime plusDays(std::int64_t days) const;
  ZonedDateTime plusWeeks(std::int64_t weeks) const { return plusDays(weeks * 7); }
  ZonedDateTime plusMonths(std::int64_t months) const;
  ZonedDateTime plusYears(std::int64_t years) const { return plusMonths(years * 12); }

  // The same date at another time of day, and the same time on another date.
  ZonedDateTime withTime(int hour, int minute, int second = 0, int millisecond = 0) const;
  ZonedDateTime withDate(int year, int month, int day) const;

  ZonedDateTime startOfMinute() const;
  ZonedDateTime startOfDay() const;
  ZonedDateTime startOfMonth() const;
  ZonedDateTime startOfYear() const;
  ZonedDateTime endOfDay() const;    // 23:59:59.999
  ZonedDateTime endOfMonth() const;  // last day, 23:59:59.999

  // Whether both show the same calendar day (each in its own zone's fields).
  bool sameDay(const ZonedDateTime& other) const;

  // Ordered by instant only.
  std::strong_ordering operator<=>(const ZonedDateTime& other) const { return millis_ <=> other.millis_; }
  bool operator==(const ZonedDateTime& other) const { return millis_ == other.millis_; }

 private:
  std::int64_t millis_;
  TimeZone zone_;
  std::int64_t offsetMillis_;
  CivilDateTime local_;
};

// The current instant, in milliseconds since the Unix epoch.
std::int64_t currentEpochMillis();

// The zone of that name; "invalid-zone" ("Unknown IANA time zone: " and the
// name) when it is empty or unknown.
TimeZone assertZone(std::string_view zone);

// Reads instant text keeping its offset and gives it in the zone.
// "invalid-instant": "Instant must be ISO-8601 with offset or Z: " for the
// wrong shape, "Invalid instant: " for fields out of range (month 13, hour 25).
ZonedDateTime parseInstant(std::string_view text, const TimeZone& zone);
ZonedDateTime parseInstant(std::string_view text, std::string_view zone = "UTC");

// The start of the day that date text names, in the zone. "invalid-date":
// "Date must be YYYY-MM-DD: " or "Invalid date: " (2025-02-30).
ZonedDateTime parseDateOnly(std::string_view text, const TimeZone& zone);
ZonedDateTime parseDateOnly(std::string_view text, std::string_view zone);

// YYYY-MM-DDTHH:MM:SS.mmmZ of its instant.
std::string toInstantString(const ZonedDateTime& t);
// YYYY-MM-DD of its calendar day in its zone.
std::string toIsoDate(const ZonedDateTime& t);

// A time value as a date-time in the zone: a date value is the start of its
// day, a date-time value its instant.
ZonedDateTime toZoned(const TimeValue& value, const TimeZone& zone);
ZonedDateTime toZoned(const TimeValue& value, std::string_view zone);

// The earliest instant at which t's zone shows t's wall-clock time (on a night
// when clocks go back by 30, 60 or 120 minutes a repeated time resolves to its
// first occurrence).
ZonedDateTime earliestInstant(const ZonedDateTime& t);

// The date-time of those fields in the zone, through earliestInstant.
ZonedDateTime zonedFromFields(int year, int month, int day, int hour, int minute, int second,
                              const TimeZone& zone);
inline ZonedDateTime zonedFromFields(int year, int month, int day, const TimeZone& zone) {
  return zonedFromFields(year, month, day, 0, 0, 0, zone);
}
ZonedDateTime zonedFromFields(int year, int month, int day, int hour, int minute, int second,
                              std::string_view zone);
inline ZonedDateTime zonedFromFields(int year, int month, int day, std::string_view zone) {
  return zonedFromFields(year, month, day, 0, 0, 0, zone);
}

}  // namespace elvane::nl
