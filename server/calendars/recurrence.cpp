/*
 * Turns a rule and a wall-clock start into a compiled series of the client's engine and walks it
 * with a cursor that moves to each occurrence found. The walking functions check the rule first
 * and turn the engine's errors into an empty result, so EngineError does not leave them. The
 * splitting functions work on the rule's text, part by part, and call the walk only to count the
 * occurrences that a COUNT has already used up.
 */
#include "server/calendars/recurrence.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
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
    // Compiling is the whole check, as it throws on a rule it cannot take; the result is dropped.
    // The start and zone are arbitrary here, so expandRule and nextAfter compile again with the
    // real ones, inside their own try.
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
    // The first search may return an occurrence exactly at from. Later searches start at the
    // occurrence just found and must exclude it, or the loop would find the same one again.
    bool inclusive = true;
    while (out.size() < max) {
      std::optional<nl::Occurrence> next = nl::nextOccurrence(series, cursor, inclusive);
      if (!next) break;
      Occurrence o = occurrenceOf(*next, zone);
      // Stopping here relies on the walker giving occurrences in ascending order. One that starts
      // before from is skipped without counting towards max, but still moves the cursor.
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
    // The first occurrence found may still not start after the instant once read as midnight of
    // its date, so one more step is taken from it before giving up.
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

namespace {

// The rule's parts as written, without the empty ones; names compared in upper case.
std::vector<std::string> partsOf(const std::string& rrule) {
  std::stringstream in(rrule);
  std::vector<std::string> parts;
  std::string part;
  while (std::getline(in, part, ';')) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

std::string nameOf(const std::string& part) {
  // Without an equals sign find gives npos, so the whole part is taken as the name.
  std::string name = part.substr(0, part.find('='));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string valueOf(const std::string& part) {
  const std::size_t equals = part.find('=');
  return equals == std::string::npos ? "" : part.substr(equals + 1);
}

std::string withoutEnd(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    const std::string name = nameOf(part);
    if (name == "COUNT" || name == "UNTIL") continue;
    if (!out.empty()) out += ';';
    out += part;
  }
  return out;
}

}  // namespace

std::string ruleEndingAt(const std::string& rrule, std::optional<Millis> until) {
  std::string out = withoutEnd(partsOf(rrule));
  if (until) out += ";UNTIL=" + formatUtcStamp(*until);
  return out;
}

SplitRule splitRule(const std::string& rrule, const CivilDateTime& localStart, bool allDay,
                    const std::string& zone, Millis at) {
  const std::vector<std::string> parts = partsOf(rrule);
  // UNTIL includes its own instant, so it has to lie before at, or the occurrence at the split
  // would be in both halves.
  SplitRule split{ruleEndingAt(rrule, at - 1000), withoutEnd(parts)};
  for (const std::string& part : parts) {
    const std::string name = nameOf(part);
    if (name == "UNTIL") split.tail += ";" + part;
    if (name != "COUNT") continue;
    const long count = std::strtol(valueOf(part).c_str(), nullptr, 10);
    // The occurrences before the split, counted from the series' start.
    const Millis start = zonedToInstant(localStart.date(), 0, 0, zone) - kMillisPerDay;
    // The window opens a day before the first date's midnight, so the series' own start is inside
    // it, and at itself is excluded. COUNT serves as the limit, since a series cannot have more
    // occurrences than that; at least 1 keeps a negative number from turning into a huge size_t.
    const auto head =
        expandRule(rrule, localStart, allDay, zone, start, at, static_cast<std::size_t>(std::max(count, 1L)));
    const std::size_t before = head ? head->size() : 0;
    // With COUNT=5 split at the third occurrence, 2 lie before and 3 remain. Split after the last
    // one, 5 - 5 would give COUNT=0, which is not a valid rule, so at least 1 stays.
    const long remaining = std::max(count - static_cast<long>(before), 1L);
    split.tail += ";COUNT=" + std::to_string(remaining);
  }
  return split;
}

}  // namespace elvane::server
