// RRULE texts: validation, UNTIL values and occurrence keys.
//
// An RRULE text is one rule, NAME=VALUE parts joined by ";", optionally after
// "RRULE:"; it never carries its start (DTSTART is given separately). Accepted
// parts: FREQ, INTERVAL, COUNT, UNTIL, BYSECOND, BYMINUTE, BYHOUR, BYDAY,
// BYMONTHDAY, BYYEARDAY, BYWEEKNO, BYMONTH, BYSETPOS, WKST.
//
//   RRuleParts parts = parseRRule("RRULE:freq=weekly;byday=mo");
//   parts.find("FREQ");       // "WEEKLY"
//   parts.toText();           // FREQ=WEEKLY;BYDAY=MO
//
//   ZonedDateTime until = parseUntil("20260301", zone, false);  // 23:59:59 on 1 March
//   formatOccurrenceKey(until, true);                            // 20260301
//   formatOccurrenceKey(until, false);                           // 20260301T225959Z (Berlin)
//
// Failures raise EngineError with code "invalid-rrule".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/core/json.h"
#include "client/nl/zoned_time.h"

namespace elvane::nl {

struct RRulePart {
  std::string name;   // upper case
  std::string value;  // upper case
  bool operator==(const RRulePart&) const = default;
};

// The parts of a rule, upper-cased, in the order they were written.
struct RRuleParts {
  std::vector<RRulePart> parts;

  // The value of a part, or nullptr when the rule does not have it.
  const std::string* find(std::string_view name) const;
  bool has(std::string_view name) const { return find(name) != nullptr; }
  // NAME=VALUE joined by ";" in the written order, leaving out the names given.
  std::string toText(std::initializer_list<std::string_view> without = {}) const;
  // {"FREQ": "WEEKLY", "BYDAY": "MO"} in the written order.
  Json toJson() const;
};

// Checks the text's shape and gives its parts. Number ranges (a BYMONTH of 13)
// are left to the expander (recurrence.h). Messages, in the order checked:
//   "RRULE must be a single rule without DTSTART", "Malformed RRULE part: ",
//   "Unsupported RRULE part: ", "Duplicate RRULE part: ", "Empty RRULE value: ",
//   "RRULE needs a valid FREQ", "COUNT and UNTIL are mutually exclusive",
//   "INTERVAL must be ≥ 1", "COUNT must be ≥ 1", "Invalid BYDAY: ",
//   "Invalid BYMONTHDAY: " (and the other BY lists).
RRuleParts parseRRule(std::string_view text);

// Reads an UNTIL value: YYYYMMDD (23:59:59 that day in the zone),
// YYYYMMDDTHHMMSSZ (that UTC instant) or YYYYMMDDTHHMMSS (that wall-clock time
// in the zone). For an all-day series a value with a time moves to the end of
// its day. "Invalid UNTIL: " for any other shape or a date or time that does
// not exist.
ZonedDateTime parseUntil(std::string_view value, const TimeZone& zone, bool allDay);

// "yyyyLLdd" of the date in its zone when allDay, else "yyyyLLdd'T'HHmmss'Z'"
// of the instant in UTC (whole seconds). These are also the two UNTIL forms
// the client writes.
std::string formatOccurrenceKey(const ZonedDateTime& t, bool allDay);

}  // namespace elvane::nl
