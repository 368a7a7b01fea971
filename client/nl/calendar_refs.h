// Calendar name resolution: the names a line mentions ("@fam", "Family+Work")
// matched against the user's calendars, exact matches before prefix matches.
//
// Names are compared after normalizeName (NFC, white space collapsed, trimmed,
// lower-cased). A name that equals one or more calendar names resolves to those
// only; otherwise every calendar whose name begins with it is a candidate.
//
//   std::vector<CalendarCandidate> cals = {{"c1", "Work"}, {"c2", "Workout"}};
//   resolveCalendarName("work", cals);            // {ids {"c1"}, how "exact"}
//   CalendarRefs refs = resolveCalendarNames({"wo", "Gym"}, cals);
//   // refs.ambiguous = {{"wo", {"c1", "c2"}}}, refs.unresolved = {"Gym"}
#pragma once

#include <string>
#include <vector>

#include "client/core/json.h"

namespace elvane::nl {

// One calendar of the store, as the parsers see it (store order is kept).
struct CalendarCandidate {
  std::string id;
  std::string name;
  bool operator==(const CalendarCandidate&) const = default;
};

struct CalendarResolution {
  std::vector<std::string> ids;
  std::string how;  // "exact", "prefix" or "none"
};

struct AmbiguousCalendar {
  std::string name;
  std::vector<std::string> candidates;  // the ids the name matches
  bool operator==(const AmbiguousCalendar&) const = default;
};

struct CalendarRefs {
  std::vector<std::string> names;       // as written, in order
  std::vector<std::string> ids;         // distinct resolved ids, in order of first resolution
  std::vector<std::string> unresolved;  // names that match no calendar
  std::vector<AmbiguousCalendar> ambiguous;
};

// {"names": [...], "ids": [...], "unresolved": [...], "ambiguous": [{"name", "candidates"}]}
Json toJson(const CalendarRefs& refs);

CalendarResolution resolveCalendarName(const std::string& name,
                                       const std::vector<CalendarCandidate>& calendars);

// Resolves each name in order: no match goes to unresolved, several to
// ambiguous, exactly one id to ids (once).
CalendarRefs resolveCalendarNames(const std::vector<std::string>& names,
                                  const std::vector<CalendarCandidate>& calendars);

}  // namespace elvane::nl
