// A calendar object as libical holds it (one VCALENDAR: an event, or a series and its
// overrides), and the few ways the server walks and rewrites one.
//
//   IcalObject calendar = parseCalendar(ics);         // empty unless the text is a VCALENDAR
//   if (!calendar) return std::nullopt;
//   icalcomponent* series = masterOf(calendar.get());  // the event without RECURRENCE-ID
//   for (icalcomponent* e : eventsOf(calendar.get()))
//     if (isOverride(e)) ...
//   removeProperties(series, ICAL_EXDATE_PROPERTY);
//   std::string text = serialise(calendar.get());
//
// Parsing never aborts on bad data: libical's errors are not fatal here.
#pragma once

#include <libical/ical.h>

#include <memory>
#include <string>
#include <vector>

namespace elvane::server {

using IcalObject = std::unique_ptr<icalcomponent, void (*)(icalcomponent*)>;

IcalObject parseCalendar(const std::string& ics);

std::string serialise(icalcomponent* calendar);

// A property as one content line of iCalendar text ("SUMMARY:Stand-up\r\n").
std::string propertyText(icalproperty* property);

// The calendar's VEVENTs in their order.
std::vector<icalcomponent*> eventsOf(icalcomponent* calendar);

// An override: an event with a RECURRENCE-ID that reads as a date or date-time.
bool isOverride(icalcomponent* event);

// The series or single event: the first VEVENT without RECURRENCE-ID; null when there is none.
icalcomponent* masterOf(icalcomponent* calendar);

void removeProperties(icalcomponent* event, icalproperty_kind kind);

}  // namespace elvane::server
