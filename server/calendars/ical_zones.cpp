/*
 * Turns the zones and date-times that libical parsed into the engine's zones and instants, and
 * writes instants back into properties. A property's value first gets its libical zone from
 * zonedValueOf; zoneOf then maps that pointer to a TimeZone, by name where namedZone finds one,
 * else built by definedZone from the definition's onsets, and keeps the result in resolved_. The
 * onset code works in wall-clock times read as UTC, which definedZone shifts to real instants at
 * the end. The map is filled from const methods without a lock, so two threads must not share one
 * object.
 */
#include "server/calendars/ical_zones.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/nl/ical_time.h"
#include "server/calendars/recurrence.h"

namespace elvane::server {
namespace {

// Onsets are listed from 1970 (a definition often starts in 1601) to 2100.
constexpr int kFirstOnsetYear = 1970;
constexpr int kLastOnsetYear = 2100;
constexpr std::size_t kMostOnsetsPerObservance = 400;

std::string text(const char* value) { return value != nullptr ? value : ""; }

// The tzdata zone a VTIMEZONE names (step 1 of the rule in the header).
std::optional<TimeZone> namedZone(icaltimezone* zone) {
  std::vector<std::string> names = {text(icaltimezone_get_location(zone)), text(icaltimezone_get_tzid(zone))};
  // A path-like TZID ends with the zone's name: its last two or three segments.
  const std::string tzid = names[1];
  // For "/x/1/Europe/Berlin" two steps back from the end give "Europe/Berlin"; three segments
  // serve names such as "America/Argentina/Buenos_Aires". A TZID with too few slashes runs into
  // npos and adds nothing.
  for (int segments : {2, 3}) {
    std::size_t at = tzid.size();
    for (int i = 0; i < segments && at != std::string::npos && at > 0; ++i) at = tzid.rfind('/', at - 1);
    if (at != std::string::npos && at + 1 < tzid.size()) names.push_back(tzid.substr(at + 1));
  }
  for (const std::string& name : names) {
    if (name.empty()) continue;
    if (std::optional<TimeZone> found = TimeZone::find(name)) return found;
  }
  return std::nullopt;
}

struct Observance {
  bool daylight = false;
  std::optional<int> from;  // TZOFFSETFROM, seconds east of UTC
  std::optional<int> to;    // TZOFFSETTO
  std::string name;         // TZNAME
  icaltimetype start = icaltime_null_time();
  std::string rule;       // RRULE without its UNTIL
  std::string until;      // the RRULE's UNTIL as written, if any
  std::vector<icaltimetype> dates;  // RDATE values
};

// An offset that is missing or more than a day either way gives nothing, and definedZone then
// takes no onsets from the observance.
std::optional<int> offsetProperty(icalcomponent* observance, icalproperty_kind kind) {
  icalproperty* p = icalcomponent_get_first_property(observance, kind);
  if (p == nullptr) return std::nullopt;
  const int seconds = kind == ICAL_TZOFFSETFROM_PROPERTY ? icalproperty_get_tzoffsetfrom(p) : icalproperty_get_tzoffsetto(p);
  if (seconds < -24 * 3600 || seconds > 24 * 3600) return std::nullopt;
  return seconds;
}

Observance observanceOf(icalcomponent* c, bool daylight) {
  Observance o;
  o.daylight = daylight;
  o.from = offsetProperty(c, ICAL_TZOFFSETFROM_PROPERTY);
  o.to = offsetProperty(c, ICAL_TZOFFSETTO_PROPERTY);
  if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_TZNAME_PROPERTY)) o.name = text(icalproperty_get_tzname(p));
  if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY)) o.start = icalproperty_get_dtstart(p);
  if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)) {
    std::stringstream parts(text(icalproperty_get_value_as_string(p)));
    std::string part;
    while (std::getline(parts, part, ';')) {
      std::string name = part.substr(0, part.find('='));
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // UNTIL is kept apart because lastOnset has to read it against TZOFFSETFROM, while the rest
      // of the rule is walked in wall-clock time. FREQ=YEARLY;UNTIL=20061029T010000Z;BYMONTH=10
      // leaves the rule FREQ=YEARLY;BYMONTH=10.
      if (name == "UNTIL") {
        o.until = part.substr(part.find('=') + 1);
        continue;
      }
      if (!o.rule.empty()) o.rule += ';';
      o.rule += part;
    }
  }
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(c, ICAL_RDATE_PROPERTY)) {
    const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
    const icaltimetype t = icaltime_is_null_time(value.time) ? value.period.start : value.time;
    if (!icaltime_is_null_time(t)) o.dates.push_back(t);
  }
  return o;
}

// The last onset an UNTIL allows, as the onset's wall-clock time read as UTC; nothing without
// an UNTIL. An UNTIL in UTC is an instant, so it is compared with the onset's instant.
std::optional<Millis> lastOnset(const Observance& o) {
  if (o.until.empty()) return std::nullopt;
  const icaltimetype until = icaltime_from_string(o.until.c_str());
  if (icaltime_is_null_time(until)) return std::nullopt;
  if (until.is_date) return millisFromCivil(CivilDateTime{until.year, until.month, until.day, 23, 59, 59});
  const Millis wall = millisFromCivil(nl::civilOf(until));
  // With TZOFFSETFROM at +7200, UNTIL 20061029T010000Z becomes 03:00 on the wall clock, so the
  // change at 03:00 that day still counts.
  return icaltime_is_utc(until) ? wall + o.from.value_or(0) * Millis{1000} : wall;
}

// The day of the rule most zone definitions carry, FREQ=YEARLY;BYMONTH=m;BYDAY=nDD ("the second
// Sunday of March", n from -5 to 5 but not 0), in a year; nothing for any other rule, or when the
// month has no such day.
struct YearlyWeekday {
  int month = 0;
  int nth = 0;
  int weekday = 0;  // 1 = Monday ... 7 = Sunday
};

// Reads the rule part by part and gives up on the first part it doesn't know, which sends onsetsOf
// to expandRule. The size limits turn away lists such as BYMONTH=3,11 and a BYDAY without a
// number, since those can mean more than one day a year.
std::optional<YearlyWeekday> yearlyWeekdayOf(const std::string& rule) {
  static const char* const kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  std::optional<YearlyWeekday> out = YearlyWeekday{};
  bool yearly = false;
  std::stringstream parts(rule);
  std::string part;
  while (std::getline(parts, part, ';')) {
    std::string upper = part;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper == "FREQ=YEARLY") {
      yearly = true;
    } else if (upper.rfind("BYMONTH=", 0) == 0 && upper.size() <= 10) {
      out->month = std::atoi(upper.c_str() + 8);
    } else if (upper.rfind("BYDAY=", 0) == 0 && upper.size() >= 9 && upper.size() <= 10) {
      // Takes what lies between "BYDAY=" and the two-letter day: "BYDAY=-1SU" is 10 long, so
      // substr(6, 2) gives "-1".
      out->nth = std::atoi(upper.substr(6, upper.size() - 8).c_str());
      for (int d = 0; d < 7; ++d) {
        if (upper.compare(upper.size() - 2, 2, kDays[d]) == 0) out->weekday = d + 1;
      }
    } else if (upper != "INTERVAL=1" && !upper.empty()) {
      return std::nullopt;
    }
  }
  if (!yearly || out->month < 1 || out->month > 12 || out->nth == 0 || out->nth < -5 || out->nth > 5 ||
      out->weekday == 0)
    return std::nullopt;
  return out;
}

std::optional<CivilDate> dayIn(int year, const YearlyWeekday& rule) {
  const int last = daysInMonth(year, rule.month);
  if (rule.nth > 0) {
    // Second Sunday of March 2026: the 1st is a Sunday, so first is 1 + (7 - 7 + 7) % 7 = 1 and
    // the day is 1 + 7 = 8.
    const int first = 1 + (rule.weekday - isoWeekday(year, rule.month, 1) + 7) % 7;
    const int day = first + 7 * (rule.nth - 1);
    // A fifth weekday that the month lacks skips that year instead of sliding into the next month.
    if (day > last) return std::nullopt;
    return CivilDate{year, rule.month, day};
  }
  // Last Sunday of October 2026: the 31st is a Saturday, so lastOne is 31 - (6 - 7 + 7) % 7 = 25;
  // nth -1 adds no weeks, -2 goes one week back.
  const int lastOne = last - (isoWeekday(year, rule.month, last) - rule.weekday + 7) % 7;
  const int day = lastOne + 7 * (rule.nth + 1);
  if (day < 1) return std::nullopt;
  return CivilDate{year, rule.month, day};
}

// The onsets of an observance as wall-clock times read as UTC (in its TZOFFSETFROM).
std::vector<Millis> onsetsOf(const Observance& o) {
  std::vector<Millis> onsets;
  // An onset needs a time of day, so without a DTSTART that has one the observance yields nothing,
  // RDATEs included.
  if (icaltime_is_null_time(o.start) || o.start.is_date) return onsets;
  const CivilDateTime start = nl::civilOf(o.start);
  const Millis first = millisFromCivil(start);
  // DTSTART counts as an onset whether or not the rule matches it, and even before 1970, so the
  // zone's state is known ahead of the listed years.
  onsets.push_back(first);
  if (!o.rule.empty()) {
    const Millis end = std::min(lastOnset(o).value_or(INT64_MAX),
                                millisFromCivil(CivilDateTime{kLastOnsetYear + 1, 1, 1}));
    const Millis from = std::max(first, millisFromCivil(CivilDateTime{kFirstOnsetYear, 1, 1}));
    if (std::optional<YearlyWeekday> yearly = yearlyWeekdayOf(o.rule)) {
      for (int year = std::max(start.year, kFirstOnsetYear); year <= kLastOnsetYear; ++year) {
        const std::optional<CivilDate> day = dayIn(year, *yearly);
        if (!day) continue;
        const Millis onset = millisFromCivil(CivilDateTime::on(*day, start.hour, start.minute, start.second));
        // Later years give later onsets, so the first one past the end closes the loop; in
        // DTSTART's own year the rule's day may fall before DTSTART and is dropped.
        if (onset > end) break;
        if (onset >= first) onsets.push_back(onset);
      }
    } else if (end > from) {
      // Expanding in "UTC" keeps the onsets as wall-clock times read as UTC, like those above, and
      // end + 1 is passed because an onset at UNTIL itself counts. A refused rule leaves DTSTART
      // and the RDATEs.
      std::optional<std::vector<Occurrence>> occurrences =
          expandRule(o.rule, start, false, "UTC", from, end + 1, kMostOnsetsPerObservance);
      if (occurrences) {
        for (const Occurrence& occurrence : *occurrences) onsets.push_back(occurrence.start);
      }
    }
  }
  for (const icaltimetype& date : o.dates) {
    if (!date.is_date) onsets.push_back(millisFromCivil(nl::civilOf(date)));
  }
  return onsets;
}

// The zone a VTIMEZONE defines (steps 2 and 3 of the rule in the header).
TimeZone definedZone(icaltimezone* zone) {
  icalcomponent* definition = icaltimezone_get_component(zone);
  std::vector<Observance> observances;
  for (icalcomponent* c = definition != nullptr ? icalcomponent_get_first_component(definition, ICAL_ANY_COMPONENT)
                                                : nullptr;
       c != nullptr; c = icalcomponent_get_next_component(definition, ICAL_ANY_COMPONENT)) {
    const icalcomponent_kind kind = icalcomponent_isa(c);
    if (kind == ICAL_XSTANDARD_COMPONENT || kind == ICAL_XDAYLIGHT_COMPONENT)
      observances.push_back(observanceOf(c, kind == ICAL_XDAYLIGHT_COMPONENT));
  }
  std::vector<ZoneTransition> transitions;
  std::optional<std::pair<Millis, int>> earliest;  // the first onset and the offset before it
  for (const Observance& o : observances) {
    if (!o.from || !o.to) continue;
    for (Millis wall : onsetsOf(o)) {
      // The clock still shows the old offset when the change comes: 02:00 on 29 March 2026 with
      // TZOFFSETFROM +3600 is 01:00 UTC.
      const Millis at = wall - *o.from * Millis{1000};
      transitions.push_back(ZoneTransition{at, *o.to, o.daylight, o.name});
      if (!earliest || at < earliest->first) earliest = {at, *o.from};
    }
  }
  const std::string name = text(icaltimezone_get_tzid(zone));
  if (earliest) {
    if (std::optional<TimeZone> defined = TimeZone::defined(name, earliest->second, std::move(transitions)))
      return *defined;
  }
  // 3. No usable onset: the standard offset, or any offset the definition gives, or UTC.
  std::optional<int> offset;
  // A STANDARD offset replaces what was found before, a DAYLIGHT one just fills an empty slot, so
  // the last STANDARD wins, or the first DAYLIGHT if there is none.
  for (const Observance& o : observances) {
    if (o.to && (!offset || !o.daylight)) offset = o.to;
  }
  return offset ? TimeZone::fixed(*offset) : TimeZone::utc();
}

}  // namespace

TimeZone IcalZones::zoneOf(icaltimezone* zone) const {
  // The key is libical's pointer, which belongs to the parsed calendar or to libical's own table;
  // a freed calendar's address could come back for another zone, so the object must not be carried
  // over to another calendar.
  if (auto it = resolved_.find(zone); it != resolved_.end()) return it->second;
  const std::optional<TimeZone> named = namedZone(zone);
  const TimeZone resolved = named ? *named : definedZone(zone);
  resolved_.emplace(zone, resolved);
  return resolved;
}

TimeZone IcalZones::zoneOf(const icaltimetype& t) const {
  if (t.is_date) return floating_;
  if (icaltime_is_utc(t)) return TimeZone::utc();
  const icaltimezone* zone = icaltime_get_timezone(t);
  // A TZID that couldn't be resolved leaves no zone pointer, so such a time is read like a
  // floating one.
  if (zone == nullptr) return floating_;
  return zoneOf(const_cast<icaltimezone*>(zone));
}

Millis IcalZones::instantOf(const icaltimetype& t) const { return zoneOf(t).instantOf(nl::civilOf(t)); }

icaltimetype IcalZones::timeLike(const icaltimetype& like, Millis at) const {
  const icaltimezone* zone = like.is_date || icaltime_is_utc(like) ? nullptr : icaltime_get_timezone(like);
  if (zone == nullptr) return utcTimeOf(at);
  icaltimetype t = nl::icalTimeOf(zoneOf(const_cast<icaltimezone*>(zone)).civilAt(at));
  t.zone = zone;
  return t;
}

void IcalZones::setInstant(icalcomponent* calendar, icalproperty* prop, Millis at) const {
  const icaltimetype was = timeValueOf(calendar, prop);
  // timeValueOf gives null for an RDATE period, so periods leave here as well.
  if (icaltime_is_null_time(was) || was.is_date) return;
  // The fields alone: libical would write a zone's own TZID over the one the calendar uses.
  icaltimetype t = nl::icalTimeOf(zoneOf(was).civilAt(at));
  if (icaltime_is_utc(was)) t.zone = icaltimezone_get_utc_timezone();
  // An RDATE value is a date-time or a period, so it is set through the combined type with the
  // period marked null.
  if (icalproperty_isa(prop) == ICAL_RDATE_PROPERTY) {
    icaldatetimeperiodtype value{};
    value.time = t;
    value.period = icalperiodtype_null_period();
    icalproperty_set_rdate(prop, value);
    return;
  }
  icalproperty_set_value(prop, icalvalue_new_datetime(t));
}

icaltimetype timeValueOf(icalcomponent* calendar, icalproperty* prop) {
  const icalvalue* value = icalproperty_get_value(prop);
  icaltimetype t = icaltime_null_time();
  switch (value == nullptr ? ICAL_NO_VALUE : icalvalue_isa(value)) {
    case ICAL_DATETIME_VALUE:
      t = icalvalue_get_datetime(value);
      break;
    case ICAL_DATE_VALUE:
      t = icalvalue_get_date(value);
      break;
    case ICAL_DATETIMEPERIOD_VALUE:
      t = icalvalue_get_datetimeperiod(value).time;
      break;
    default:
      break;
  }
  return icaltime_is_null_time(t) ? t : zonedValueOf(calendar, prop, t);
}

// A date goes in as its own text, not as an instant, so no zone can shift it to the day before.
nl::CompiledSeries IcalZones::seriesOf(const icaltimetype& start, const std::string& rule) const {
  const nl::Series series{rule,
                          start.is_date ? nl::TimeValue::ofDate(formatDate({start.year, start.month, start.day}))
                                        : nl::TimeValue::ofDateTime(formatInstant(instantOf(start))),
                          ""};
  return nl::compileSeries(series, zoneOf(start));
}

icaltimetype zonedValueOf(icalcomponent* calendar, icalproperty* prop, icaltimetype t) {
  icalparameter* tzid = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
  if (tzid == nullptr || t.is_date || icaltime_is_utc(t)) return t;
  const char* name = icalparameter_get_tzid(tzid);
  icaltimezone* zone = icalcomponent_get_timezone(calendar, name);
  if (zone == nullptr) zone = icaltimezone_get_builtin_timezone_from_tzid(name);
  if (zone == nullptr) zone = icaltimezone_get_builtin_timezone(name);
  // Attaches the zone and leaves the clock fields as they are; an unknown name returns t as it
  // came.
  return zone == nullptr ? t : icaltime_set_timezone(&t, zone);
}

icaltimetype recurrenceIdOf(icalcomponent* calendar, icalcomponent* event) {
  icalproperty* prop = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
  return prop == nullptr ? icaltime_null_time() : zonedValueOf(calendar, prop, icalproperty_get_recurrenceid(prop));
}

icaltimetype utcTimeOf(Millis at) {
  icaltimetype t = nl::icalTimeOf(civilFromMillis(at));
  t.zone = icaltimezone_get_utc_timezone();
  return t;
}

}  // namespace elvane::server
