/*
 * Parses the three texts into libical trees and edits the tree of theirs in place, which is then
 * written out as the result. Events are paired by the text of their RECURRENCE-ID, and within a
 * pair all properties of one name are compared as text and swapped as a group. The maps hold bare
 * pointers into the trees, so the parsed objects have to outlive them, and whatever goes from ours
 * into theirs is cloned.
 */
#include "server/calendars/object_merge.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "server/calendars/ical_object.h"

namespace elvane::server {
namespace {

// The object's events by RECURRENCE-ID ("" for the series or single event).
std::map<std::string, icalcomponent*> eventsByRecurrence(icalcomponent* calendar) {
  std::map<std::string, icalcomponent*> out;
  for (icalcomponent* e : eventsOf(calendar)) {
    icalproperty* rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
    // emplace keeps the first event of a key; a later one with the same key stays out of the map
    // and so out of the merge.
    out.emplace(rid == nullptr ? std::string() : propertyText(rid), e);
  }
  return out;
}

// An event's properties by name, each name's lines together in their order.
std::map<std::string, std::string> propertiesOf(icalcomponent* event) {
  std::map<std::string, std::string> out;
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY))
    out[icalproperty_get_property_name(p)] += propertyText(p);
  return out;
}

void removeNamed(icalcomponent* event, const std::string& name) {
  // Collected first and removed after, because removing a property during the walk would disturb
  // the component's own iterator.
  std::vector<icalproperty*> named;
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY))
    if (name == icalproperty_get_property_name(p)) named.push_back(p);
  for (icalproperty* p : named) {
    // Removing only detaches the property, so it still has to be freed.
    icalcomponent_remove_property(event, p);
    icalproperty_free(p);
  }
}

void copyNamed(icalcomponent* from, icalcomponent* to, const std::string& name) {
  for (icalproperty* p = icalcomponent_get_first_property(from, ICAL_ANY_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(from, ICAL_ANY_PROPERTY))
    if (name == icalproperty_get_property_name(p)) icalcomponent_add_property(to, icalproperty_new_clone(p));
}

// Step 2 for one event: every property ours changed from base replaces theirs of that name.
void mergeEvent(icalcomponent* base, icalcomponent* ours, icalcomponent* theirs) {
  std::map<std::string, std::string> was = propertiesOf(base);
  std::map<std::string, std::string> now = propertiesOf(ours);
  std::set<std::string> names;
  for (const auto& [name, text] : was) names.insert(name);
  for (const auto& [name, text] : now) names.insert(name);
  int sequence = std::max(icalcomponent_get_sequence(ours), icalcomponent_get_sequence(theirs));
  for (const std::string& name : names) {
    // operator[] gives an empty text for a name one side lacks, so an added or removed property
    // also counts as changed. If ours dropped LOCATION, it is removed from theirs and copyNamed
    // then finds nothing to add.
    if (name == "SEQUENCE" || was[name] == now[name]) continue;
    removeNamed(theirs, name);
    copyNamed(ours, theirs, name);
  }
  // libical reads a missing SEQUENCE as 0, so two events without one do not gain a SEQUENCE:0.
  if (sequence > 0) icalcomponent_set_sequence(theirs, sequence);
}

}  // namespace

std::optional<std::string> mergeObject(const std::string& base, const std::string& ours, const std::string& theirs) {
  IcalObject was = parseCalendar(base);
  IcalObject mine = parseCalendar(ours);
  IcalObject result = parseCalendar(theirs);  // 1.
  if (!was || !mine || !result) return std::nullopt;
  std::map<std::string, icalcomponent*> baseEvents = eventsByRecurrence(was.get());
  std::map<std::string, icalcomponent*> ourEvents = eventsByRecurrence(mine.get());
  std::map<std::string, icalcomponent*> theirEvents = eventsByRecurrence(result.get());
  for (const auto& [key, event] : ourEvents) {
    auto inBase = baseEvents.find(key);
    auto inTheirs = theirEvents.find(key);
    if (inBase != baseEvents.end() && inTheirs != theirEvents.end()) {
      mergeEvent(inBase->second, event, inTheirs->second);  // 2.
      continue;
    }
    // Theirs removed an event we kept: it stays removed unless we changed it.
    if (inBase != baseEvents.end() && propertiesOf(inBase->second) == propertiesOf(event)) continue;
    // A key held by both base and theirs was handled above, so an event found here was added on
    // both sides. Its pointer in theirEvents dangles once freed, but the loop below skips every
    // key that ours holds.
    if (inTheirs != theirEvents.end()) {  // 3.
      icalcomponent_remove_component(result.get(), inTheirs->second);
      icalcomponent_free(inTheirs->second);
    }
    icalcomponent_add_component(result.get(), icalcomponent_new_clone(event));
  }
  for (const auto& [key, event] : baseEvents) {  // 4.
    auto inTheirs = theirEvents.find(key);
    // The event goes even if the calendar has changed it since base.
    if (ourEvents.count(key) != 0 || inTheirs == theirEvents.end()) continue;
    icalcomponent_remove_component(result.get(), inTheirs->second);
    icalcomponent_free(inTheirs->second);
  }
  return serialise(result.get());
}

}  // namespace elvane::server
