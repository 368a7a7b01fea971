// Recurrence rules (RFC 5545 RRULE text) for the server's own recurring events
// and for repeating tasks: a thin adapter over the client's walker
// (client/nl/recurrence.h), so the server and the client agree on every
// occurrence (sub-day rules across clock changes, INTERVAL, COUNT) and on which
// rule texts are valid ("RRULE:FREQ=DAILY" is, "FREQ=DAILY;;" is not).
//
//   CivilDateTime start{2025, 3, 10, 9, 30};
//   auto when = expandRule("FREQ=WEEKLY;BYDAY=MO", start, false, "Europe/Berlin", from, until, 500);
//   auto next = nextAfter("FREQ=MONTHLY;BYMONTHDAY=1", start, false, "UTC", dueInstant);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "server/calendars/time_values.h"

namespace elvane::server {

struct Occurrence {
  Millis start = 0;  // an all-day occurrence starts at midnight of its date in the zone
  CivilDate date;    // the wall-clock date of the start in the zone
};

bool isValidRule(const std::string& rrule);

// Occurrences whose start lies in [from, until), at most max of them; nothing when the rule is invalid.
std::optional<std::vector<Occurrence>> expandRule(const std::string& rrule, const CivilDateTime& localStart,
                                                  bool allDay, const std::string& zone, Millis from,
                                                  Millis until, std::size_t max);

// The first occurrence that starts strictly after the instant.
std::optional<Occurrence> nextAfter(const std::string& rrule, const CivilDateTime& localStart, bool allDay,
                                    const std::string& zone, Millis after);

// The rule with COUNT and UNTIL removed (their names in any letter case) and, when until is
// given, UNTIL set to that instant.
std::string ruleEndingAt(const std::string& rrule, std::optional<Millis> until);

// A series split at one of its occurrences (a "this and following" edit), at the instant at:
//   head  the series up to it: UNTIL one second before at, COUNT dropped;
//   tail  the series from it on, which keeps the series' end: what remains of its COUNT (the
//         occurrences before at no longer count), or its UNTIL, or none.
//   FREQ=DAILY;COUNT=10 split at its 4th occurrence: head ...;UNTIL=<3rd, and a second>,
//   tail FREQ=DAILY;COUNT=7.
struct SplitRule {
  std::string head;
  std::string tail;
};
SplitRule splitRule(const std::string& rrule, const CivilDateTime& localStart, bool allDay,
                    const std::string& zone, Millis at);

}  // namespace elvane::server
