/*
 * Finds gaps of at least a given length between calendar events, day by day within a daily time
 * window. Events are first reduced to busy intervals in epoch milliseconds, sorted by start. For
 * each day a cursor then walks those intervals from the window's opening to its close, both
 * clipped to the requested range. Gaps never join across days, even when the window runs from
 * midnight to midnight.
 */
#include "client/nl/free_slots.h"

#include <algorithm>
#include <cstdint>

#include "client/nl/utf16.h"

namespace elvane::nl {

namespace {

struct Busy {
  std::int64_t start;
  std::int64_t end;
};

// A time of day "HH:MM" as minutes; "24:00" is 1440.
std::optional<int> windowMinutes(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  int hour = (text[0] - '0') * 10 + (text[1] - '0');
  int minute = (text[3] - '0') * 10 + (text[4] - '0');
  // Hour 24 passes only as "24:00", so a window can reach the end of the day; "24:01" is rejected.
  if (hour > 24 || minute > 59 || (hour == 24 && minute != 0)) return std::nullopt;
  return hour * 60 + minute;
}

// An event time that is not a string or does not parse gives nothing, so one bad event is skipped
// instead of failing the whole search.
std::optional<std::int64_t> instantOf(const Json& value, const TimeZone& zone) {
  if (!value.is_string()) return std::nullopt;
  try {
    return parseInstant(value.get<std::string>(), zone).epochMillis();
  } catch (const EngineError&) {
    return std::nullopt;
  }
}

// The view points into the event's own string, so it must not outlive the event.
std::string_view textField(const Json& event, const char* key) {
  auto found = event.find(key);
  if (found == event.end() || !found->is_string()) return {};
  return found->get_ref<const std::string&>();
}

// Events that block time, ordered by start.
std::vector<Busy> busyIntervals(const Json& events, const TimeZone& zone) {
  std::vector<Busy> busy;
  if (!events.is_array()) return busy;
  for (const Json& event : events) {
    if (!event.is_object()) continue;
    if (textField(event, "status") == "cancelled") continue;
    // Transparency counts only for all-day events; a timed event marked transparent still blocks.
    if (event.value("all_day", false) == true && textField(event, "transparency") == "transparent") continue;
    auto start = event.find("start_at");
    auto end = event.find("end_at");
    if (start == event.end() || end == event.end()) continue;
    auto a = instantOf(*start, zone);
    auto b = instantOf(*end, zone);
    if (!a || !b) continue;
    busy.push_back({*a, *b});
  }
  std::stable_sort(busy.begin(), busy.end(), [](const Busy& x, const Busy& y) { return x.start < y.start; });
  return busy;
}

// The instant of a time of day on the day that starts at dayStart; 1440 is the next midnight.
ZonedDateTime atTimeOfDay(const ZonedDateTime& dayStart, int minutes) {
  if (minutes >= 1440) return dayStart.plusDays(1).startOfDay();
  return zonedFromFields(dayStart.year(), dayStart.month(), dayStart.day(), minutes / 60, minutes % 60, 0,
                         dayStart.zone());
}

}  // namespace

Json toJson(const FreeSlot& slot) { return Json{{"start", slot.start}, {"end", slot.end}}; }

std::vector<FreeSlot> findFreeSlots(const Json& events, std::string_view rangeStart,
                                    std::string_view rangeEnd, int durationMinutes, std::string_view zoneName,
                                    const std::optional<TimeWindow>& window) {
  // A bad zone or range end is not caught here, so its EngineError reaches the caller.
  TimeZone zone = assertZone(zoneName);
  ZonedDateTime from = parseInstant(rangeStart, zone);
  ZonedDateTime to = parseInstant(rangeEnd, zone);
  const std::vector<Busy> busy = busyIntervals(events, zone);
  // Widened before multiplying, since 35,792 minutes in milliseconds already exceeds a 32-bit int.
  const std::int64_t duration = static_cast<std::int64_t>(durationMinutes) * 60'000;
  int windowStart = 8 * 60;
  int windowEnd = 20 * 60;
  if (window) {
    // Each bound falls back on its own: an unreadable start becomes 08:00 while a valid end is
    // kept.
    windowStart = windowMinutes(window->start).value_or(windowStart);
    windowEnd = windowMinutes(window->end).value_or(windowEnd);
  }

  std::vector<FreeSlot> slots;
  auto record = [&](std::int64_t a, std::int64_t b) {
    slots.push_back({toInstantString(ZonedDateTime(a, zone)), toInstantString(ZonedDateTime(b, zone))});
  };
  for (ZonedDateTime day = from.startOfDay(); day < to; day = day.plusDays(1).startOfDay()) {
    std::int64_t cursor = std::max(atTimeOfDay(day, windowStart).epochMillis(), from.epochMillis());
    std::int64_t limit = std::min(atTimeOfDay(day, windowEnd).epochMillis(), to.epochMillis());
    for (const Busy& b : busy) {
      // Skips events from earlier days and those nested in one already passed: after 9:00-12:00
      // the cursor is at 12:00, so 10:00-11:00 changes nothing.
      if (b.end <= cursor) continue;
      // Stopping here relies on the sort by start.
      if (b.start >= limit) break;
      if (b.start - cursor >= duration) record(cursor, b.start);
      cursor = std::max(cursor, b.end);
    }
    if (limit - cursor >= duration) record(cursor, limit);
  }
  return slots;
}

}  // namespace elvane::nl
