// Repeating series: compiling an RRULE with its start, and finding the next
// occurrence, on libical's RFC 5545 expander.
//
// A series is {rrule or none, dtstart, timeZone}; a date-value dtstart makes it
// all-day. Rules stepped in sub-day units with nothing but FREQ, INTERVAL,
// COUNT, UNTIL and WKST are "exact": they step in UTC, so occurrences stay a
// fixed elapsed time apart across clock changes (an hourly rule stays 60
// minutes apart). Every other rule steps in the series' zone, so a daily 09:00
// stays at 09:00 local time.
//
//   Series s{"FREQ=DAILY;COUNT=3", TimeValue::ofDateTime("2026-03-27T09:00:00+01:00"),
//            "Europe/Berlin"};
//   auto next = nextOccurrence(s, "2026-03-28T12:00:00Z");
//   next->start.dateTime;   // 2026-03-29T07:00:00.000Z (09:00 summer time)
//
// The start is an occurrence only when the rule produces it (a weekly Monday
// rule started on a Wednesday first occurs the following Monday); dates that do
// not exist produce nothing; a rule that can never occur (30 February) gives no
// occurrence, quickly. Walks end after the year 9999.
//
// A sub-day rule that is not exact and has no BYSETPOS, BYWEEKNO or weekday
// ordinals is walked here, period by period, jumping over excluded days, hours
// and minutes: up to 200,000 steps and times (over 500 years of days), or
// 1,000,000 from its start for a rule with COUNT. Any other rule with BY parts
// goes through the expander and is searched only so far ahead that no search
// runs for long: 50,000 of its steps for daily and sub-day rules (137 years of
// DAILY), about a century for weekly and monthly rules and two for yearly
// ones. Such a rule of up to a week with COUNT is walked from its own start, and at
// most 250,000 of its steps before the search's instant count towards
// reaching it.
//
// The expander holds INTERVAL in 16 bits: an exact rule steps at any interval,
// any other rule with an INTERVAL above 32767 is refused ("Invalid RRULE: ").
// Failures raise EngineError (engine_error.h): the zone, date and instant
// errors of zoned_time.h and "invalid-rrule" from rrule.h, or "Invalid RRULE: "
// with the expander's own message.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/json.h"
#include "client/nl/rrule.h"
#include "client/nl/time_value.h"
#include "client/nl/zoned_time.h"

namespace elvane::nl {

struct Series {
  std::optional<std::string> rrule;  // RRULE text, or none for a single time
  TimeValue dtstart;
  std::string timeZone;
};

// The expander's rule; what it holds is private to recurrence.cpp.
struct ExpanderRule;

struct CompiledSeries {
  std::shared_ptr<const ExpanderRule> rule;  // null without an rrule
  bool exact = false;                        // stepped in UTC
  bool allDay = false;
  TimeZone zone;
  ZonedDateTime dtstart;
};

struct Occurrence {
  TimeValue start;  // {date} for an all-day series, else {dateTime} in UTC with milliseconds
  // {"start": {...}}
  Json toJson() const { return Json{{"start", start.toJson()}}; }
};

// Checks the zone, the start and the rule and builds the expander's rule.
CompiledSeries compileSeries(const Series& series);
// The same in a zone given as such (a calendar's own zone definition, say);
// series.timeZone is not read.
CompiledSeries compileSeries(const Series& series, const TimeZone& zone);

// The first occurrence after the instant (at or after it when inclusive), or
// nothing when the series has no rule or no such occurrence.
std::optional<Occurrence> nextOccurrence(const Series& series, std::string_view instant,
                                         bool inclusive = false);
std::optional<Occurrence> nextOccurrence(const CompiledSeries& series, const ZonedDateTime& after,
                                         bool inclusive = false);

}  // namespace elvane::nl
