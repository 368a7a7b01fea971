// The time zones of iCalendar data, in the terms of the program's one time-zone
// engine (client/core/time_zone.h). libical parses the text; every conversion
// between an iCalendar date-time and an instant happens here, through the engine.
//
//   IcalZones zones(TimeZone::find("Europe/Berlin").value());   // dates and floating times
//   Millis at = zones.instantOf(icalcomponent_get_dtstart(event));
//   icaltimetype moved = zones.timeLike(icalcomponent_get_dtstart(event), at + kMillisPerHour);
//
// The zone of a date-time written with a TZID, in this order:
//   1. the tzdata zone of that name: the VTIMEZONE's X-LIC-LOCATION, the TZID
//      itself, or the zone name that ends a path-like TZID
//      ("/mozilla.org/20050126_1/Europe/Berlin");
//   2. otherwise the calendar's own VTIMEZONE definition, as a zone of its
//      transitions: the onsets of each STANDARD and DAYLIGHT observance (its
//      DTSTART, its RRULE up to the year 2100, its RDATEs), each from its
//      TZOFFSETFROM to its TZOFFSETTO;
//   3. a definition that gives no onset (a malformed VTIMEZONE) stands for a
//      fixed offset: its STANDARD observance's TZOFFSETTO, else any
//      observance's, else UTC. The rest of the calendar reads as usual.
// Dates and floating times are read in the zone given to the constructor.
// An IcalZones remembers the zones it resolved; use one per parsed calendar.
#pragma once

#include <libical/ical.h>

#include <map>
#include <string>

#include "client/core/time_zone.h"
#include "client/nl/recurrence.h"
#include "server/calendars/time_values.h"

namespace elvane::server {

class IcalZones {
 public:
  explicit IcalZones(TimeZone floating) : floating_(std::move(floating)) {}

  // The zone a date-time is written in: UTC, its TZID's zone (the rule above),
  // or for a date or floating time the constructor's zone.
  TimeZone zoneOf(const icaltimetype& t) const;

  // The instant of a date or date-time: a date at the start of its day.
  Millis instantOf(const icaltimetype& t) const;

  // The instant as a date-time written like `like`: in its zone, or in UTC
  // when like is in UTC, floating or a date.
  icaltimetype timeLike(const icaltimetype& like, Millis at) const;

  // Writes the instant into a date-time property of the calendar (DTSTART, DTEND, RECURRENCE-ID,
  // EXDATE, RDATE) the way the property is written: as wall-clock time in its TZID's zone with
  // the parameter kept as it stands, in UTC, or floating. A date, a period or a property that
  // holds no time stays as it is.
  void setInstant(icalcomponent* calendar, icalproperty* prop, Millis at) const;

  // The recurrence walker's series (client/nl/recurrence.h) of a rule from a
  // DTSTART: a date stays a date, a date-time is its instant, and the walk
  // keeps to the DTSTART's zone (zoneOf). Raises nl::EngineError for a rule
  // the walker refuses.
  nl::CompiledSeries seriesOf(const icaltimetype& start, const std::string& rule) const;

 private:
  TimeZone zoneOf(icaltimezone* zone) const;

  TimeZone floating_;
  mutable std::map<const icaltimezone*, TimeZone> resolved_;
};

// A property's date-time value with the zone its TZID parameter names attached (the calendar's
// VTIMEZONE of that name, else libical's zone of that name), as libical does for DTSTART; a
// date, a UTC time or a value without TZID as it is.
icaltimetype zonedValueOf(icalcomponent* calendar, icalproperty* prop, icaltimetype t);

// The date or date-time a property holds (an RDATE's, unless it is a period), read so; null when
// it holds none.
icaltimetype timeValueOf(icalcomponent* calendar, icalproperty* prop);

// An event's RECURRENCE-ID read so; null when it has none.
icaltimetype recurrenceIdOf(icalcomponent* calendar, icalcomponent* event);

// UTC fields of the instant as an iCalendar date-time ("20260309T080000Z").
icaltimetype utcTimeOf(Millis at);

}  // namespace elvane::server
