/*
 * Turns calendar text into an owning pointer and back into text, and finds or edits the events in
 * it. The pointer from parseCalendar owns the whole tree, so the raw pointers that eventsOf and
 * masterOf hand out are valid just while it lives.
 */
#include "server/calendars/ical_object.h"

#include <cstdlib>

namespace elvane::server {

IcalObject parseCalendar(const std::string& ics) {
  icalerror_set_errors_are_fatal(0);
  icalcomponent* root =
      ics.find("BEGIN:VCALENDAR") == std::string::npos ? nullptr : icalparser_parse_string(ics.c_str());
  // Text with several top-level components parses to a wrapper of another kind; it is freed here,
  // so the caller sees an empty pointer.
  if (root != nullptr && icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) {
    icalcomponent_free(root);
    root = nullptr;
  }
  return IcalObject(root, icalcomponent_free);
}

std::string serialise(icalcomponent* calendar) {
  char* text = icalcomponent_as_ical_string_r(calendar);
  std::string out = text != nullptr ? text : "";
  std::free(text);
  return out;
}

std::string propertyText(icalproperty* property) {
  char* text = icalproperty_as_ical_string_r(property);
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

void removeProperties(icalcomponent* event, icalproperty_kind kind) {
  // Asks for the first match anew in each round, since removing a property would upset a running
  // iteration.
  while (icalproperty* p = icalcomponent_get_first_property(event, kind)) {
    icalcomponent_remove_property(event, p);
    icalproperty_free(p);
  }
}

}  // namespace elvane::server
