// Calendar objects: the iCalendar text of one event or recurring series as a
// CalDAV server stores it (a VCALENDAR holding the event, or the series and
// its overridden occurrences, all of one UID), and the edits Elvane makes to it
// through libical. Everything else in the object (alarms, attendees, time
// zones, properties Elvane does not know) is kept as it was.
//
//   EventEdit edit;  edit.title = "Stand-up (moved)";  edit.start = at;  edit.end = at + 15 *
//   kMillisPerMinute; auto ours = editOccurrence(ics, "20260309T080000Z", edit);      // an overridden
//   occurrence auto whole = editEvent(ics, edit, shift);                       // the event or the whole
//   series auto without = excludeOccurrence(ics, "20260309T080000Z");      // EXDATE auto head =
//   endSeriesBefore(ics, occurrenceStart);               // UNTIL just before it auto tail = seriesFrom(ics,
//   "20260309T080000Z", newUid, edit);   // the split-off rest
//
// Occurrence keys are those of the feed reader (ics_feed.h): the original
// start in UTC ("20260309T080000Z"), or the date ("20260309") of an all-day
// series. Each edit gives the new object's text, or nothing when the text is
// not an object of one event that can be edited so.
#pragma once

#include <optional>
#include <string>

#include "server/calendars/time_values.h"

namespace elvane::server {

struct EventEdit {
  std::optional<std::string> title;
  bool locationGiven = false;
  std::optional<std::string> location;  // nothing with locationGiven: remove it
  // The edited event's or occurrence's new times; ignored for all-day events.
  std::optional<Millis> start;
  std::optional<Millis> end;
};

// The single event, or the series as a whole: title and location everywhere,
// start and end of the series' first occurrence moved by the same amounts as
// the edited one's (shift: new start minus old start of the edited occurrence).
std::optional<std::string> editEvent(const std::string& ics, const EventEdit& edit, Millis shift);

// One occurrence of a series, overridden (or its override edited).
std::optional<std::string> editOccurrence(const std::string& ics, const std::string& occurrenceKey,
                                          const EventEdit& edit);

// The series without that occurrence (and without its override, if any).
std::optional<std::string> excludeOccurrence(const std::string& ics, const std::string& occurrenceKey);

// The series ending just before the instant (UNTIL one second earlier; COUNT dropped), without
// the overrides from that instant on.
std::optional<std::string> endSeriesBefore(const std::string& ics, Millis occurrenceStart);

// A new series of its own UID: the series from that occurrence on, with the edit applied to it.
std::optional<std::string> seriesFrom(const std::string& ics, const std::string& occurrenceKey,
                                      const std::string& newUid, const EventEdit& edit,
                                      Millis occurrenceStart);

}  // namespace elvane::server
