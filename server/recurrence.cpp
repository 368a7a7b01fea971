/*
 * Turns iCalendar recurrence rules into occurrences with libical. Rule text is parsed under a
 * length limit, the local start becomes an icaltimetype, and an iterator yields candidates that
 * are converted to milliseconds and checked against the caller's bounds. Both walks cap their
 * steps, so a rule that never reaches those bounds still ends. Changing where a rule ends is plain
 * text work and does not use libical.
 */
#include "server/recurrence.h"

#include <libical/ical.h>

#include <memory>
#include <sstream>

namespace elvane::server {
namespace {

icaltimetype startTime(const CivilDateTime& local, bool allDay, const std::string& zone) {
  icaltimetype t = icaltime_null_time();
  t.year = local.date.year;
  t.month = local.date.month;
  t.day = local.date.day;
  if (allDay) {
    t.is_date = 1;
    return t;
  }
  t.hour = local.hour;
  t.minute = local.minute;
  t.second = local.second;
  icaltimezone* z =
      zone == "UTC" ? icaltimezone_get_utc_timezone() : icaltimezone_get_builtin_timezone(zone.c_str());
  // An unknown zone name falls back to UTC without telling the caller.
  if (z == nullptr) z = icaltimezone_get_utc_timezone();
  t.zone = z;
  return t;
}

bool parseRule(const std::string& rrule, icalrecurrencetype& out) {
  // Keeps libical from aborting the process on a malformed rule; the failure then shows as
  // ICAL_NO_RECURRENCE.
  icalerror_set_errors_are_fatal(0);
  if (rrule.empty() || rrule.size() > 512) return false;
  out = icalrecurrencetype_from_string(rrule.c_str());
  return out.freq != ICAL_NO_RECURRENCE;
}

Occurrence occurrenceOf(icaltimetype t, bool allDay, const std::string& zone) {
  Occurrence o;
  o.date = CivilDate{t.year, t.month, t.day};
  if (allDay) {
    // An all-day occurrence starts at midnight in the given zone, not at midnight UTC.
    o.start = zonedToInstant(o.date, 0, 0, zone);
    return o;
  }
  o.start = static_cast<Millis>(icaltime_as_timet_with_zone(t, t.zone)) * 1000;
  return o;
}

}  // namespace

bool isValidRule(const std::string& rrule) {
  icalrecurrencetype rule;
  return parseRule(rrule, rule);
}

std::optional<std::vector<Occurrence>> expandRule(const std::string& rrule, const CivilDateTime& localStart,
                                                  bool allDay, const std::string& zone, Millis from,
                                                  Millis until, std::size_t max) {
  icalrecurrencetype rule;
  if (!parseRule(rrule, rule)) return std::nullopt;
  icaltimetype start = startTime(localStart, allDay, zone);
  std::unique_ptr<icalrecur_iterator, void (*)(icalrecur_iterator*)> it(icalrecur_iterator_new(rule, start),
                                                                        icalrecur_iterator_free);
  if (!it) return std::nullopt;
  std::vector<Occurrence> out;
  std::size_t steps = 0;
  for (icaltimetype next = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(next);
       next = icalrecur_iterator_next(it.get())) {
    // Candidates before from use up steps too: with max 10, the walk gives up after 1080 of them.
    if (++steps > max * 8 + 1000 || out.size() >= max) break;
    // occurrenceOf reads the zone from the value itself, so each timed candidate is given the
    // start's zone before conversion.
    if (!allDay) next.zone = start.zone;
    Occurrence o = occurrenceOf(next, allDay, zone);
    // The window includes from and excludes until. Stopping here relies on candidates coming in
    // ascending order.
    if (o.start >= until) break;
    if (o.start < from) continue;
    out.push_back(o);
  }
  return out;
}

std::optional<Occurrence> nextAfter(const std::string& rrule, const CivilDateTime& localStart, bool allDay,
                                    const std::string& zone, Millis after) {
  icalrecurrencetype rule;
  if (!parseRule(rrule, rule)) return std::nullopt;
  icaltimetype start = startTime(localStart, allDay, zone);
  std::unique_ptr<icalrecur_iterator, void (*)(icalrecur_iterator*)> it(icalrecur_iterator_new(rule, start),
                                                                        icalrecur_iterator_free);
  if (!it) return std::nullopt;
  std::size_t steps = 0;
  for (icaltimetype next = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(next);
       next = icalrecur_iterator_next(it.get())) {
    if (++steps > 100'000) break;
    if (!allDay) next.zone = start.zone;
    Occurrence o = occurrenceOf(next, allDay, zone);
    // Strictly later: an occurrence exactly at after is passed over.
    if (o.start > after) return o;
  }
  return std::nullopt;
}

std::string ruleEndingAt(const std::string& rrule, std::optional<Millis> until) {
  std::stringstream in(rrule);
  std::string part;
  std::string out;
  while (std::getline(in, part, ';')) {
    // Both kinds of old end are dropped, since a rule may not carry COUNT and UNTIL together:
    // FREQ=DAILY;COUNT=5 becomes FREQ=DAILY.
    if (part.rfind("COUNT=", 0) == 0 || part.rfind("UNTIL=", 0) == 0 || part.empty()) continue;
    if (!out.empty()) out += ';';
    out += part;
  }
  if (until) {
    std::string iso = formatInstant(*until);
    // Picks the digits out by position: 2025-03-09T07:05:00 gives ;UNTIL=20250309T070500Z.
    out += ";UNTIL=" + iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + "T" + iso.substr(11, 2) +
           iso.substr(14, 2) + iso.substr(17, 2) + "Z";
  }
  return out;
}

}  // namespace elvane::server
