#include "server/calendars/calendar_object.h"

#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

#include "server/calendars/ical_object.h"
#include "server/calendars/ical_zones.h"

namespace elvane::server {
namespace {

// Dates and floating times of a calendar object read as UTC.
IcalZones zonesOf() { return IcalZones(TimeZone::utc()); }

std::string keyOf(const IcalZones& zones, icaltimetype t) {
  char buffer[32];
  if (t.is_date) {
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", t.year, t.month, t.day);
    return buffer;
  }
  return formatUtcStamp(zones.instantOf(t));
}

// The time an occurrence key names, for RECURRENCE-ID and EXDATE values.
std::optional<icaltimetype> timeOfKey(const std::string& key) {
  if (key.size() == 8) {
    icaltimetype t = icaltime_from_string(key.c_str());
    if (icaltime_is_null_time(t)) return std::nullopt;
    t.is_date = 1;
    return t;
  }
  icaltimetype t = icaltime_from_string(key.c_str());
  if (icaltime_is_null_time(t) || !icaltime_is_utc(t)) return std::nullopt;
  return t;
}

void setStamp(icalcomponent* event) {
  icaltimetype now = icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
  icalcomponent_set_dtstamp(event, now);
  icalproperty* modified = icalcomponent_get_first_property(event, ICAL_LASTMODIFIED_PROPERTY);
  if (modified != nullptr) icalcomponent_remove_property(event, modified), icalproperty_free(modified);
  icalcomponent_add_property(event, icalproperty_new_lastmodified(now));
  int sequence = icalcomponent_get_sequence(event);
  icalcomponent_set_sequence(event, sequence < 0 ? 1 : sequence + 1);
}

void applyTexts(icalcomponent* event, const EventEdit& edit) {
  if (edit.title) icalcomponent_set_summary(event, edit.title->c_str());
  if (!edit.locationGiven) return;
  while (icalproperty* p = icalcomponent_get_first_property(event, ICAL_LOCATION_PROPERTY)) {
    icalcomponent_remove_property(event, p);
    icalproperty_free(p);
  }
  if (edit.location && !edit.location->empty()) icalcomponent_set_location(event, edit.location->c_str());
}

// A timed event's first DTSTART and the instant it holds.
icalproperty* timedStart(icalcomponent* event) {
  icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
  return start != nullptr && !icalproperty_get_dtstart(start).is_date ? start : nullptr;
}

Millis instantAt(const IcalZones& zones, icalcomponent* calendar, icalproperty* prop) {
  return zones.instantOf(timeValueOf(calendar, prop));
}

// New times for a timed event, each written the way the event writes it (DTEND like DTSTART
// where it has none yet); a DURATION stays a duration.
void applyTimes(const IcalZones& zones, icalcomponent* calendar, icalcomponent* event, Millis start, Millis end) {
  icalproperty* dtstart = timedStart(event);
  if (dtstart == nullptr) return;
  zones.setInstant(calendar, dtstart, start);
  if (icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY) != nullptr) {
    icalcomponent_set_duration(event, icaldurationtype_from_int(static_cast<int>((end - start) / 1000)));
    return;
  }
  icalproperty* dtend = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY);
  if (dtend == nullptr) {
    dtend = icalproperty_new_dtend(icalproperty_get_dtstart(dtstart));
    if (icalparameter* tzid = icalproperty_get_first_parameter(dtstart, ICAL_TZID_PARAMETER))
      icalproperty_add_parameter(dtend, icalparameter_new_clone(tzid));
    icalcomponent_add_property(event, dtend);
  }
  zones.setInstant(calendar, dtend, end);
}

Millis lengthOf(const IcalZones& zones, icalcomponent* calendar, icalcomponent* event) {
  icalproperty* start = timedStart(event);
  if (start == nullptr) return 0;
  if (icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY) != nullptr)
    return Millis{icaldurationtype_as_int(icalcomponent_get_duration(event))} * 1000;
  icalproperty* end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY);
  return end == nullptr ? 0 : instantAt(zones, calendar, end) - instantAt(zones, calendar, start);
}

icalcomponent* overrideAt(const IcalZones& zones, icalcomponent* calendar, const std::string& occurrenceKey) {
  for (icalcomponent* e : eventsOf(calendar))
    if (isOverride(e) && keyOf(zones, recurrenceIdOf(calendar, e)) == occurrenceKey) return e;
  return nullptr;
}

std::string text(const char* value) { return value != nullptr ? value : ""; }

// Whether a time of the series (a RECURRENCE-ID, EXDATE or RDATE) is that of the occurrence or
// later: by its day where either is a date, else by its instant.
bool atOrAfter(const IcalZones& zones, const icaltimetype& t, const icaltimetype& occurrence) {
  if (t.is_date || occurrence.is_date)
    return std::tie(t.year, t.month, t.day) >= std::tie(occurrence.year, occurrence.month, occurrence.day);
  return zones.instantOf(t) >= zones.instantOf(occurrence);
}

// Moving a series by wall-clock time in its own zone: an occurrence at 09:00 moved to 10:00 puts
// every occurrence an hour later on the clock, on both sides of a change to summer time.
class WallClockMove {
 public:
  WallClockMove(TimeZone zone, const EditedOccurrence& from, Millis toStart, Millis toEnd)
      : zone_(std::move(zone)),
        startDelta_(wall(toStart) - wall(from.start)),
        endDelta_(wall(toEnd) - wall(from.end)),
        days_(day(toStart) - day(from.start)) {}

  Millis start(Millis at) const { return by(at, startDelta_); }
  Millis end(Millis at) const { return by(at, endDelta_); }
  // How many days the occurrence's start moved on the calendar.
  std::int64_t days() const { return days_; }

 private:
  Millis wall(Millis at) const { return millisFromCivil(zone_.civilAt(at)); }
  std::int64_t day(Millis at) const { return daysFromCivil(zone_.civilAt(at).date()); }
  Millis by(Millis at, Millis delta) const { return zone_.instantOf(civilFromMillis(wall(at) + delta)); }

  TimeZone zone_;
  Millis startDelta_;
  Millis endDelta_;
  std::int64_t days_;
};

// A weekly rule's days moved with its series ("every Monday and Wednesday" moved a day on:
// Tuesday and Thursday), so that its occurrences, and the overrides' RECURRENCE-IDs, stay where
// the series moved them. Other rules are kept as they are.
void moveWeekdays(icalcomponent* master, std::int64_t days) {
  icalproperty* rule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY);
  if (rule == nullptr || days % 7 == 0) return;
  icalrecurrencetype r = icalproperty_get_rrule(rule);
  if (r.freq != ICAL_WEEKLY_RECURRENCE) return;
  const int shift = static_cast<int>(((days % 7) + 7) % 7);
  bool moved = false;
  for (short& day : r.by_day) {
    if (day == ICAL_RECURRENCE_ARRAY_MAX) break;
    if (icalrecurrencetype_day_position(day) != 0) return;  // not a weekly rule's plain day
    const int weekday = static_cast<int>(icalrecurrencetype_day_day_of_week(day));  // 1 = Sunday
    day = static_cast<short>((weekday - 1 + shift) % 7 + 1);
    moved = true;
  }
  if (moved) icalproperty_set_rrule(rule, r);
}

// The series' times moved so (see editEvent in the header); `edited` is the override the edit
// was made through, if it was one.
void moveSeries(const IcalZones& zones, icalcomponent* calendar, icalcomponent* master, icalcomponent* edited,
                const WallClockMove& move, Millis newStart, Millis newEnd) {
  icalproperty* dtstart = timedStart(master);
  const Millis seriesStart = instantAt(zones, calendar, dtstart);
  const Millis seriesLength = lengthOf(zones, calendar, master);
  for (icalcomponent* e : eventsOf(calendar)) {
    icalproperty* rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
    icalproperty* start = timedStart(e);
    if (e == master || rid == nullptr || start == nullptr || timeValueOf(calendar, rid).is_date) continue;
    const Millis occurrence = instantAt(zones, calendar, rid);
    const Millis at = instantAt(zones, calendar, start);
    const Millis length = lengthOf(zones, calendar, e);
    zones.setInstant(calendar, rid, move.start(occurrence));
    if (e == edited) {
      applyTimes(zones, calendar, e, newStart, newEnd);
    } else if (at == occurrence) {
      const Millis movedStart = move.start(at);
      applyTimes(zones, calendar, e, movedStart,
                 length == seriesLength ? move.end(at + length) : movedStart + length);
    }
  }
  for (icalproperty_kind kind : {ICAL_EXDATE_PROPERTY, ICAL_RDATE_PROPERTY}) {
    for (icalproperty* p = icalcomponent_get_first_property(master, kind); p != nullptr;
         p = icalcomponent_get_next_property(master, kind)) {
      const icaltimetype t = timeValueOf(calendar, p);
      if (!icaltime_is_null_time(t) && !t.is_date) zones.setInstant(calendar, p, move.start(zones.instantOf(t)));
    }
  }
  applyTimes(zones, calendar, master, move.start(seriesStart), move.end(seriesStart + seriesLength));
  moveWeekdays(master, move.days());
}

// The edit of a whole event or series, made through one of its occurrences (editEvent in the
// header), on a parsed object.
void editThrough(const IcalZones& zones, icalcomponent* calendar, icalcomponent* master,
                 const EditedOccurrence& through, const EventEdit& edit) {
  icalcomponent* edited = through.key.empty() ? nullptr : overrideAt(zones, calendar, through.key);
  const std::string seriesTitle = text(icalcomponent_get_summary(master));
  const std::string seriesPlace = text(icalcomponent_get_location(master));
  if (edit.start && edit.end && timedStart(master) != nullptr) {
    const bool recurring = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY) != nullptr ||
                           icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY) != nullptr;
    if (recurring) {
      const WallClockMove move(zones.zoneOf(timeValueOf(calendar, timedStart(master))), through, *edit.start,
                               *edit.end);
      moveSeries(zones, calendar, master, edited, move, *edit.start, *edit.end);
    } else {
      applyTimes(zones, calendar, master, *edit.start, *edit.end);
    }
  }
  for (icalcomponent* e : eventsOf(calendar)) {
    EventEdit texts = edit;
    if (e != master && e != edited) {
      // An override's own title or place is its own: it follows the series' only while equal to it.
      if (text(icalcomponent_get_summary(e)) != seriesTitle) texts.title.reset();
      if (text(icalcomponent_get_location(e)) != seriesPlace) texts.locationGiven = false;
    }
    applyTexts(e, texts);
    setStamp(e);
  }
}

// How many occurrences of the series come before the one at `occurrence`, at
// most `most`: walked as the feed reader walks the series, all-day ones
// compared by date.
int occurrencesBefore(const IcalZones& zones, icalcomponent* master, icalproperty* rule,
                      const icaltimetype& occurrence, int most) {
  const char* text = icalproperty_get_value_as_string(rule);
  const Millis at = zones.instantOf(occurrence);
  int before = 0;
  try {
    const nl::CompiledSeries series = zones.seriesOf(icalcomponent_get_dtstart(master), text != nullptr ? text : "");
    nl::ZonedDateTime cursor = series.dtstart;
    bool inclusive = true;
    while (before < most) {
      const std::optional<nl::Occurrence> next = nl::nextOccurrence(series, cursor, inclusive);
      if (!next) break;
      cursor = nl::toZoned(next->start, series.zone);
      inclusive = false;
      const CivilDate day{occurrence.year, occurrence.month, occurrence.day};
      const bool earlier = next->start.date ? parseDate(*next->start.date).value_or(day) < day
                                            : cursor.epochMillis() < at;
      if (!earlier) break;
      ++before;
    }
  } catch (const nl::EngineError&) {
    // A rule the walker refuses has no occurrences to count.
  }
  return before;
}

}  // namespace

std::optional<std::string> editEvent(const std::string& ics, const EditedOccurrence& through,
                                     const EventEdit& edit) {
  IcalObject calendar = parseCalendar(ics);
  const IcalZones zones = zonesOf();
  if (!calendar) return std::nullopt;
  icalcomponent* master = masterOf(calendar.get());
  if (master == nullptr) return std::nullopt;
  editThrough(zones, calendar.get(), master, through, edit);
  return serialise(calendar.get());
}

std::optional<std::string> editOccurrence(const std::string& ics, const std::string& occurrenceKey,
                                          const EventEdit& edit) {
  IcalObject calendar = parseCalendar(ics);
  const IcalZones zones = zonesOf();
  std::optional<icaltimetype> rid = timeOfKey(occurrenceKey);
  if (!calendar || !rid) return std::nullopt;
  icalcomponent* master = masterOf(calendar.get());
  icalcomponent* target = overrideAt(zones, calendar.get(), occurrenceKey);
  if (target == nullptr) {
    if (master == nullptr) return std::nullopt;
    // A new override: the series' event as it stands, without its rule, at the occurrence.
    target = icalcomponent_new_clone(master);
    for (icalproperty_kind kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY})
      removeProperties(target, kind);
    icalcomponent_set_recurrenceid(target, *rid);
    Millis start = zones.instantOf(*rid);
    if (!rid->is_date) applyTimes(zones, calendar.get(), target, start, start + lengthOf(zones, calendar.get(), master));
    icalcomponent_add_component(calendar.get(), target);
  }
  applyTexts(target, edit);
  if (edit.start && edit.end) applyTimes(zones, calendar.get(), target, *edit.start, *edit.end);
  setStamp(target);
  return serialise(calendar.get());
}

std::optional<std::string> excludeOccurrence(const std::string& ics, const std::string& occurrenceKey) {
  IcalObject calendar = parseCalendar(ics);
  const IcalZones zones = zonesOf();
  std::optional<icaltimetype> when = timeOfKey(occurrenceKey);
  if (!calendar || !when) return std::nullopt;
  icalcomponent* master = masterOf(calendar.get());
  if (master == nullptr) return std::nullopt;
  for (icalcomponent* e : eventsOf(calendar.get())) {
    if (!isOverride(e) || keyOf(zones, recurrenceIdOf(calendar.get(), e)) != occurrenceKey) continue;
    icalcomponent_remove_component(calendar.get(), e);
    icalcomponent_free(e);
  }
  icalproperty* exdate = icalproperty_new_exdate(*when);
  if (when->is_date) icalproperty_add_parameter(exdate, icalparameter_new_value(ICAL_VALUE_DATE));
  icalcomponent_add_property(master, exdate);
  setStamp(master);
  return serialise(calendar.get());
}

std::optional<std::string> endSeriesBefore(const std::string& ics, const std::string& occurrenceKey) {
  IcalObject calendar = parseCalendar(ics);
  const IcalZones zones = zonesOf();
  const std::optional<icaltimetype> occurrence = timeOfKey(occurrenceKey);
  if (!calendar || !occurrence) return std::nullopt;
  icalcomponent* master = masterOf(calendar.get());
  icalproperty* rule =
      master != nullptr ? icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY) : nullptr;
  if (rule == nullptr) return std::nullopt;
  icalrecurrencetype r = icalproperty_get_rrule(rule);
  r.count = 0;
  if (occurrence->is_date) {
    r.until = *occurrence;
    icaltime_adjust(&r.until, -1, 0, 0, 0);
  } else {
    r.until = utcTimeOf(zones.instantOf(*occurrence) - 1000);
  }
  icalproperty_set_rrule(rule, r);
  for (icalcomponent* e : eventsOf(calendar.get())) {
    if (!isOverride(e) || !atOrAfter(zones, recurrenceIdOf(calendar.get(), e), *occurrence)) continue;
    icalcomponent_remove_component(calendar.get(), e);
    icalcomponent_free(e);
  }
  setStamp(master);
  return serialise(calendar.get());
}

std::optional<std::string> seriesFrom(const std::string& ics, const EditedOccurrence& through,
                                      const std::string& newUid, const EventEdit& edit) {
  IcalObject calendar = parseCalendar(ics);
  const IcalZones zones = zonesOf();
  const std::optional<icaltimetype> occurrence = timeOfKey(through.key);
  if (!calendar || !occurrence) return std::nullopt;
  icalcomponent* master = masterOf(calendar.get());
  if (master == nullptr) return std::nullopt;
  Millis length = lengthOf(zones, calendar.get(), master);
  for (icalcomponent* e : eventsOf(calendar.get())) {
    bool keep = e == master || atOrAfter(zones, recurrenceIdOf(calendar.get(), e), *occurrence);
    if (!keep) {
      icalcomponent_remove_component(calendar.get(), e);
      icalcomponent_free(e);
      continue;
    }
    icalcomponent_set_uid(e, newUid.c_str());
  }
  // The dates the rest of the series leaves out or adds stay with it.
  for (icalproperty_kind kind : {ICAL_EXDATE_PROPERTY, ICAL_RDATE_PROPERTY}) {
    std::vector<icalproperty*> earlier;
    for (icalproperty* p = icalcomponent_get_first_property(master, kind); p != nullptr;
         p = icalcomponent_get_next_property(master, kind)) {
      const icaltimetype t = timeValueOf(calendar.get(), p);
      if (icaltime_is_null_time(t) || !atOrAfter(zones, t, *occurrence)) earlier.push_back(p);
    }
    for (icalproperty* p : earlier) {
      icalcomponent_remove_property(master, p);
      icalproperty_free(p);
    }
  }
  // A rule with COUNT goes on for the occurrences that were still to come.
  if (icalproperty* rule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY)) {
    icalrecurrencetype r = icalproperty_get_rrule(rule);
    if (r.count > 0) {
      const int before = occurrencesBefore(zones, master, rule, *occurrence, r.count);
      r.count = r.count > before ? r.count - before : 1;
      icalproperty_set_rrule(rule, r);
    }
  }
  // The new series begins with that occurrence, as the old one had it; then the edit applies.
  if (timedStart(master) != nullptr) {
    const Millis start = zones.instantOf(*occurrence);
    applyTimes(zones, calendar.get(), master, start, start + length);
  } else if (icalproperty* start = icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY)) {
    icaltimetype firstDay = icalproperty_get_dtstart(start);
    const int days = icaldurationtype_as_int(icaltime_subtract(*occurrence, firstDay)) / (24 * 3600);
    icalproperty_set_dtstart(start, *occurrence);
    if (icalproperty* end = icalcomponent_get_first_property(master, ICAL_DTEND_PROPERTY)) {
      icaltimetype lastDay = icalproperty_get_dtend(end);
      icaltime_adjust(&lastDay, days, 0, 0, 0);
      icalproperty_set_dtend(end, lastDay);
    }
  }
  editThrough(zones, calendar.get(), master, through, edit);
  return serialise(calendar.get());
}

}  // namespace elvane::server
