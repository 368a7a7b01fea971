// Where a placed time block goes on its day ("gym after my last meeting tomorrow").
//
// The rule, over the busy spans of the placement's calendars (every read calendar when the
// phrase names none; all-day and cancelled events are not busy):
//   1. The day's events are the busy spans that start on that day in the user's zone; a span
//      over midnight belongs to the day it starts on, and is still busy on the next.
//   2. The edge: "after" is the end of the last (or, with "first", the first) of the day's
//      events; "before" is the start of the first (or, with "last", the last) of them. Events
//      are ordered by start, then by end.
//   3. A day without events: the block starts at 17:00 for "after" and at 09:00 for "before".
//   4. "after" starts the block at the edge, "before" ends it there. When that overlaps a busy
//      span, the block goes to the nearest free gap of its length that starts (after) or ends
//      (before) within two hours of the edge, past the edge in its direction.
//   5. Without such a gap it stays right at the edge, overlapping.
//
//   Millis start = placeBlock({"after", "last", day, 30 * kMillisPerMinute, "Europe/Paris"}, busy);
#pragma once

#include <string>
#include <vector>

#include "server/calendars/time_values.h"

namespace elvane::server {

struct BusySpan {
  Millis start = 0;
  Millis end = 0;
};

struct PlacementAsk {
  std::string relation;  // "after" or "before"
  std::string which;     // "first" or "last"
  CivilDate day;
  Millis length = 0;
  std::string zone;
};

// The block's start instant.
Millis placeBlock(const PlacementAsk& ask, std::vector<BusySpan> busy);

// How far from the edge a free gap is looked for.
inline constexpr Millis kPlacementReach = 2 * kMillisPerHour;

}  // namespace elvane::server
