#include "server/calendars/recurrence.h"

#include <sstream>

#include "client/nl/recurrence.h"

namespace elvane::server {
namespace {

// The series of a rule from a wall-clock start in the zone; the walker's checks raise EngineError.
nl::Series seriesOf(const std::string& rrule, const CivilDateTime& localStart, bool allDay,
                    const std::string& zone) {
  nl::Series series;
  series.rrule = rrule;
  series.timeZone = zone;
  if (allDay) {
    series.dtstart = nl::TimeValue::ofDate(formatDate(localStart.date()));
    return series;
  }
  const nl::ZonedDateTime start = nl::zonedFromFields(localStart.year, localStart.month, localStart.day,
                                                      localStart.hour, localStart.minute, localStart.second, zone);
  series.dtstart = nl::TimeValue::ofDateTime(nl::toInstantString(start));
  return series;
}

Occurrence occurrenceOf(const nl::Occurrence& o, const std::string& zone) {
  Occurrence out;
  if (o.start.date) {
    out.date = parseDate(*o.start.date).value_or(CivilDate{});
    out.start = zonedToInstant(out.date, 0, 0, zone);
    return out;
  }
  out.start = parseInstant(o.start.dateTime.value_or("")).value_or(0);
  out.date = instantToZoned(out.start, zone).date();
  return out;
}

}  // namespace

bool isValidRule(const std::string& rrule) {
  if (rrule.empty() || rrule.size() > 512) return false;
  try {
    nl::compileSeries(nl::Series{rrule, nl::TimeValue::ofDate("2026-01-05"), "UTC"});
    return true;
  } catch (const nl::EngineError&) {
    return false;
  }
}

std::optional<std::vector<Occurrence>> expandRule(const std::string& rrule, const CivilDateTime& localStart,
                                                  bool allDay, const std::string& zone, Millis from,
                                                  Millis until, std::size_t max) {
  if (!isValidRule(rrule)) return std::nullopt;
  try {
    nl::CompiledSeries series = nl::compileSeries(seriesOf(rrule, localStart, allDay, zone));
    std::vector<Occurrence> out;
    nl::ZonedDateTime cursor(from, series.zone);
    bool inclusive = true;
    while (out.size() < max) {
      std::optional<nl::Occurrence> next = nl::nextOccurrence(series, cursor, inclusive);
      if (!next) break;
      Occurrence o = occurrenceOf(*next, zone);
      if (o.start >= until) break;
      if (o.start >= from) out.push_back(o);
      cursor = nl::toZoned(next->start, series.zone);
      inclusive = false;
    }
    return out;
  } catch (const nl::EngineError&) {
    return std::nullopt;
  }
}

std::optional<Occurrence> nextAfter(const std::string& rrule, const CivilDateTime& localStart, bool allDay,
                                    const std::string& zone, Millis after) {
  if (!isValidRule(rrule)) return std::nullopt;
  try {
    nl::CompiledSeries series = nl::compileSeries(seriesOf(rrule, localStart, allDay, zone));
    nl::ZonedDateTime cursor(after, series.zone);
    for (int step = 0; step < 2; ++step) {
      std::optional<nl::Occurrence> next = nl::nextOccurrence(series, cursor, false);
      if (!next) return std::nullopt;
      Occurrence o = occurrenceOf(*next, zone);
      if (o.start > after) return o;
      cursor = nl::toZoned(next->start, series.zone);
    }
    return std::nullopt;
  } catch (const nl::EngineError&) {
    return std::nullopt;
  }
}

std::string ruleEndingAt(const std::string& rrule, std::optional<Millis> until) {
  std::stringstream in(rrule);
  std::string part;
  std::string out;
  while (std::getline(in, part, ';')) {
    if (part.rfind("COUNT=", 0) == 0 || part.rfind("UNTIL=", 0) == 0 || part.empty()) continue;
    if (!out.empty()) out += ';';
    out += part;
  }
  if (until) {
    out += ";UNTIL=" + formatUtcStamp(*until);
  }
  return out;
}

}  // namespace elvane::server
