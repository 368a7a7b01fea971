// findFreeSlots: the gaps between events, day by day, inside a daily window.
//
//   Json events = Json::parse(R"([{"start_at": "2026-12-23T09:00:00Z", "end_at": "2026-12-23T10:00:00Z",
//                                   "status": "confirmed"}])");
//   auto slots = findFreeSlots(events, "2026-12-23T00:00:00Z", "2026-12-24T00:00:00Z", 60, "UTC",
//                              std::nullopt);
//   // {08:00-09:00, 10:00-20:00} as UTC instant texts
//
// Every event whose status is not "cancelled" is busy from its start_at to its
// end_at (overlapping and nested events need no merging), except an all-day
// event whose transparency is "transparent" (a birthday, a public holiday: the
// calendar says it does not take the day); a timed event is busy whatever its
// transparency. Events whose times do not read are ignored. For each calendar day of the range (in the zone) the
// window ("08:00" to "20:00" unless given; "24:00" is the next midnight) is cut
// to the range, and every gap of at least the duration is a slot. Slots are
// whole gaps, not cut to the duration, in time order, as UTC instant texts with
// milliseconds.
//
// Raises EngineError for an unusable zone or range instant.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/json.h"
#include "client/nl/query.h"

namespace elvane::nl {

struct FreeSlot {
  std::string start;
  std::string end;
  bool operator==(const FreeSlot&) const = default;
};

// {"start", "end"}
Json toJson(const FreeSlot& slot);

// events: a JSON list of event records (start_at, end_at, status, all_day, transparency).
std::vector<FreeSlot> findFreeSlots(const Json& events, std::string_view rangeStart,
                                    std::string_view rangeEnd, int durationMinutes, std::string_view zone,
                                    const std::optional<TimeWindow>& window);

}  // namespace elvane::nl
