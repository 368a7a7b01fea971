/*
 * Finds the start instant of a time block from one edge of the day's busy spans. Only the spans
 * that start on the asked day choose that edge, but the search for a free gap tests its candidates
 * against all the busy spans, so one begun the day before still blocks. The "before" search yields
 * an end, from which the length is then taken off.
 */
#include "server/api/tasks/placement.h"

#include <algorithm>
#include <optional>

namespace elvane::server {

namespace {

// Touching is no overlap: a block at 10:00 fits right behind a span that ends at 10:00.
bool overlapsAny(Millis start, Millis end, const std::vector<BusySpan>& busy) {
  return std::any_of(busy.begin(), busy.end(), [&](const BusySpan& b) { return b.start < end && start < b.end; });
}

// The earliest start in [edge, edge + reach] that overlaps nothing: the edge itself or the end
// of a busy span, where free gaps begin.
std::optional<Millis> freeStartAfter(Millis edge, Millis length, const std::vector<BusySpan>& busy) {
  std::vector<Millis> starts{edge};
  for (const BusySpan& b : busy)
    if (b.end > edge && b.end <= edge + kPlacementReach) starts.push_back(b.end);
  std::sort(starts.begin(), starts.end());
  for (Millis s : starts)
    if (!overlapsAny(s, s + length, busy)) return s;
  return std::nullopt;
}

// The latest end in [edge - reach, edge] that overlaps nothing, the same way.
std::optional<Millis> freeEndBefore(Millis edge, Millis length, const std::vector<BusySpan>& busy) {
  std::vector<Millis> ends{edge};
  for (const BusySpan& b : busy)
    if (b.start < edge && b.start >= edge - kPlacementReach) ends.push_back(b.start);
  // The reverse iterators sort descending, so the first free end is the one nearest the edge.
  std::sort(ends.rbegin(), ends.rend());
  for (Millis e : ends)
    if (!overlapsAny(e - length, e, busy)) return e;
  return std::nullopt;
}

}  // namespace

Millis placeBlock(const PlacementAsk& ask, std::vector<BusySpan> busy) {
  bool after = ask.relation != "before";
  Millis dayStart = zonedToInstant(ask.day, 0, 0, ask.zone);
  // Midnight of the next date and not 24 hours later, as a day with a clock change has 23 or 25
  // hours.
  Millis dayEnd = zonedToInstant(addDays(ask.day, 1), 0, 0, ask.zone);
  std::sort(busy.begin(), busy.end(),
            [](const BusySpan& a, const BusySpan& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
  std::vector<BusySpan> ofDay;
  for (const BusySpan& b : busy)
    if (b.start >= dayStart && b.start < dayEnd) ofDay.push_back(b);

  if (ofDay.empty()) {
    Millis start = zonedToInstant(ask.day, after ? 17 : 9, 0, ask.zone);
    if (after) return freeStartAfter(start, ask.length, busy).value_or(start);
    // With a length of 30 minutes the end is sought from 09:30 backwards, and a free 09:30 gives a
    // start of 09:00.
    return freeEndBefore(start + ask.length, ask.length, busy).value_or(start + ask.length) - ask.length;
  }
  const BusySpan& anchor = ask.which == "first" ? ofDay.front() : ofDay.back();
  if (after) return freeStartAfter(anchor.end, ask.length, busy).value_or(anchor.end);
  return freeEndBefore(anchor.start, ask.length, busy).value_or(anchor.start) - ask.length;
}

}  // namespace elvane::server
