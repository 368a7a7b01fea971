#include "server/calendars/calendar_object.h"

#include <libical/ical.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "server/calendars/ical_zones.h"

namespace elvane::server {
namespace {

using Component = std::unique_ptr<icalcomponent, void (*)(icalcomponent*)>;

Component parse(const std::string& ics) {
  icalerror_set_errors_are_fatal(0);
  icalcomponent* root =
      ics.find("BEGIN:VCALENDAR") == std::string::npos ? nullptr : icalparser_parse_string(ics.c_str());
  if (root != nullptr && icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) {
    icalcomponent_free(root);
    root = nullptr;
  }
  return Component(root, icalcomponent_free);
}

std::string serialise(icalcomponent* calendar) {
  char* text = icalcomponent_as_ical_string_r(calendar);
  std::string out = text != nullptr ? text : "";
  std::free(text);
  return out;
}

std::vector<icalcomponent*> eventsOf(icalcomponent* calendar) {
  std::vector<icalcomponent*> out;
  for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e != nullptr;
       e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
    out.push_back(e);
  return out;
}

bool isOverride(icalcomponent* event) {
  return !icaltime_is_null_time(icalcomponent_get_recurrenceid(event));
}

icalcomponent* masterOf(icalcomponent* calendar) {
  for (icalcomponent* e : eventsOf(calendar))
    if (!isOverride(e)) return e;
  return nullptr;
}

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

// New times for a timed event: start and end as given, written like its DTSTART.
void applyTimes(const IcalZones& zones, icalcomponent* event, Millis start, Millis end) {
  icaltimetype oldStart = icalcomponent_get_dtstart(event);
  if (oldStart.is_date) return;
  icalcomponent_set_dtstart(event, zones.timeLike(oldStart, start));
  if (icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY) != nullptr) {
    icalcomponent_set_duration(event, icaldurationtype_from_int(static_cast<int>((end - start) / 1000)));
    return;
  }
  icaltimetype oldEnd = icalcomponent_get_dtend(event);
  icalcomponent_set_dtend(event, zones.timeLike(icaltime_is_null_time(oldEnd) ? oldStart : oldEnd, end));
}

Millis lengthOf(const IcalZones& zones, icalcomponent* event) {
  icaltimetype start = icalcomponent_get_dtstart(event);
  icaltimetype end = icalcomponent_get_dtend(event);
  if (icaltime_is_null_time(end)) return 0;
  return zones.instantOf(end) - zones.instantOf(start);
}

void removeProperties(icalcomponent* event, icalproperty_kind kind) {
  while (icalproperty* p = icalcomponent_get_first_property(event, kind)) {
    icalcomponent_remove_property(event, p);
    icalproperty_free(p);
  }
}

}  // namespace

std::optional<std::string> editEvent(const std::string& ics, const EventEdit& edit, Millis shift) {
  Component calendar = parse(ics);
  const IcalZones zones = zonesOf();
  if (!calendar) return std::nullopt;
  icalcomponent* master = masterOf(calendar.get());
  if (master == nullptr) return std::nullopt;
  for (icalcomponent* e : eventsOf(calendar.get())) {
    applyTexts(e, edit);
    if (e != master) setStamp(e);
  }
  if ((shift != 0 || edit.end) && !icalcomponent_get_dtstart(master).is_date) {
    Millis start = zones.instantOf(icalcomponent_get_dtstart(master)) + shift;
    Millis length = edit.start && edit.end ? *edit.end - *edit.start : lengthOf(zones, master);
    applyTimes(zones, master, start, start + length);
  }
  setStamp(master);
  return serialise(calendar.get());
}

std::optional<std::string> editOccurrence(const std::string& ics, const std::string& occurrenceKey,
                                          const EventEdit& edit) {
  Component calendar = parse(ics);
  const IcalZones zones = zonesOf();
  std::optional<icaltimetype> rid = timeOfKey(occurrenceKey);
  if (!calendar || !rid) return std::nullopt;
  icalcomponent* master = masterOf(calendar.get());
  icalcomponent* target = nullptr;
  for (icalcomponent* e : eventsOf(calendar.get()))
    if (isOverride(e) && keyOf(zones, recurrenceIdOf(calendar.get(), e)) == occurrenceKey) target = e;
  if (target == nullptr) {
    if (master == nullptr) return std::nullopt;
    // A new override: the series' event as it stands, without its rule, at the occurrence.
    target = icalcomponent_new_clone(master);
    for (icalproperty_kind kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY})
      removeProperties(target, kind);
    icalcomponent_set_recurrenceid(target, *rid);
    Millis start = zones.instantOf(*rid);
    if (!rid->is_date) applyTimes(zones, target, start, start + lengthOf(zones, master));
    icalcomponent_add_component(calendar.get(), target);
  }
  applyTexts(target, edit);
  if (edit.start && edit.end) applyTimes(zones, target, *edit.start, *edit.end);
  setStamp(target);
  return serialise(calendar.get());
}

std::optional<std::string> excludeOccurrence(const std::string& ics, const std::string& occurrenceKey) {
  Component calendar = parse(ics);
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

std::optional<std::string> endSeriesBefore(const std::string& ics, Millis occurrenceStart) {
  Component calendar = parse(ics);
  const IcalZones zones = zonesOf();
  if (!calendar) return std::nullopt;
  icalcomponent* master = masterOf(calendar.get());
  icalproperty* rule =
      master != nullptr ? icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY) : nullptr;
  if (rule == nullptr) return std::nullopt;
  icalrecurrencetype r = icalproperty_get_rrule(rule);
  r.count = 0;
  if (icalcomponent_get_dtstart(master).is_date) {
    r.until = utcTimeOf(occurrenceStart - kMillisPerDay);
    r.until.hour = r.until.minute = r.until.second = 0;
    r.until.is_date = 1;
  } else {
    r.until = utcTimeOf(occurrenceStart - 1000);
  }
  icalproperty_set_rrule(rule, r);
  for (icalcomponent* e : eventsOf(calendar.get())) {
    if (!isOverride(e) || zones.instantOf(recurrenceIdOf(calendar.get(), e)) < occurrenceStart) continue;
    icalcomponent_remove_component(calendar.get(), e);
    icalcomponent_free(e);
  }
  setStamp(master);
  return serialise(calendar.get());
}

std::optional<std::string> seriesFrom(const std::string& ics, const std::string& occurrenceKey,
                                      const std::string& newUid, const EventEdit& edit,
                                      Millis occurrenceStart) {
  Component calendar = parse(ics);
  const IcalZones zones = zonesOf();
  if (!calendar || !timeOfKey(occurrenceKey)) return std::nullopt;
  icalcomponent* master = masterOf(calendar.get());
  if (master == nullptr) return std::nullopt;
  Millis length = lengthOf(zones, master);
  for (icalcomponent* e : eventsOf(calendar.get())) {
    bool keep = e == master || zones.instantOf(recurrenceIdOf(calendar.get(), e)) >= occurrenceStart;
    if (!keep) {
      icalcomponent_remove_component(calendar.get(), e);
      icalcomponent_free(e);
      continue;
    }
    icalcomponent_set_uid(e, newUid.c_str());
    applyTexts(e, edit);
    setStamp(e);
  }
  removeProperties(master, ICAL_EXDATE_PROPERTY);
  removeProperties(master, ICAL_RDATE_PROPERTY);
  // A rule with COUNT goes on for the occurrences that were still to come.
  if (icalproperty* rule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY)) {
    icalrecurrencetype r = icalproperty_get_rrule(rule);
    if (r.count > 0) {
      int before = 0;
      icaltimetype first = icalcomponent_get_dtstart(master);
      std::unique_ptr<icalrecur_iterator, void (*)(icalrecur_iterator*)> it(icalrecur_iterator_new(r, first),
                                                                            icalrecur_iterator_free);
      for (icaltimetype t = it ? icalrecur_iterator_next(it.get()) : icaltime_null_time();
           !icaltime_is_null_time(t) && before < r.count; t = icalrecur_iterator_next(it.get())) {
        if (!t.is_date && !icaltime_is_utc(t)) t.zone = first.zone;
        if (zones.instantOf(t) >= occurrenceStart) break;
        ++before;
      }
      r.count = r.count > before ? r.count - before : 1;
      icalproperty_set_rrule(rule, r);
    }
  }
  Millis start = edit.start.value_or(occurrenceStart);
  Millis end = edit.end.value_or(start + length);
  if (!icalcomponent_get_dtstart(master).is_date) applyTimes(zones, master, start, end);
  return serialise(calendar.get());
}

}  // namespace elvane::server
