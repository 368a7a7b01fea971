// Calendar objects: the iCalendar text of one event or recurring series as a
// CalDAV server stores it (a VCALENDAR holding the event, or the series and
// its overridden occurrences, all of one UID), and the edits Elvane makes to it
// through libical. Everything else in the object (alarms, attendees, time
// zones, properties Elvane does not know) is kept as it was.
//
//   EventEdit edit;  edit.title = "Stand-up (moved)";  edit.start = at;  edit.end = at + 15 * kMillisPerMinute;
//   EditedOccurrence through{"20260309T080000Z", oldStart, oldEnd};   // the occurrence edited
//   auto ours = editOccurrence(ics, through.key, edit);        // that occurrence overridden
//   auto whole = editEvent(ics, through, edit);                // the event or the whole series
//   auto without = excludeOccurrence(ics, through.key);        // EXDATE
//   auto head = endSeriesBefore(ics, through.key);             // UNTIL just before it
//   auto tail = seriesFrom(ics, through, newUid, edit);        // the split-off rest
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

// The occurrence an edit was made through: its key ("" for a single event) and its start and
// end before the edit. The edit's start and end are its new times.
struct EditedOccurrence {
  std::string key;
  Millis start = 0;
  Millis end = 0;
};

// The single event, or the series as a whole, edited through one of its occurrences.
//   Times: a single event takes the edit's. A series moves by the wall-clock amounts its
//   occurrence moved, in the series' own zone (from 09:00 to 10:00: every occurrence at 10:00,
//   winter and summer), and stays written in its zone. With it move its EXDATEs, RDATEs and
//   overrides' RECURRENCE-IDs; a weekly rule's days (from Monday to Tuesday: BYDAY=MO,WE
//   becomes TU,TH); an override's start while it is its occurrence's start, and its end while
//   it keeps the series' length. An override moved to a time of its own keeps it. The
//   occurrence edited takes the edit's times.
//   Title and location: the series takes them, and so does each override that still had the
//   series' title (location) before the edit; an override with a title (place) of its own keeps
//   it. The occurrence edited takes them.
std::optional<std::string> editEvent(const std::string& ics, const EditedOccurrence& through,
                                     const EventEdit& edit);

// One occurrence of a series, overridden (or its override edited).
std::optional<std::string> editOccurrence(const std::string& ics, const std::string& occurrenceKey,
                                          const EventEdit& edit);

// The series without that occurrence (and without its override, if any).
std::optional<std::string> excludeOccurrence(const std::string& ics, const std::string& occurrenceKey);

// The series ending just before that occurrence (UNTIL one second earlier, or the day before for
// an all-day series; COUNT dropped), without the overrides from that occurrence on.
std::optional<std::string> endSeriesBefore(const std::string& ics, const std::string& occurrenceKey);

// A new series of its own UID: the series from that occurrence on (its overrides, EXDATEs and
// RDATEs from then on with it), then edited through the occurrence as editEvent does.
std::optional<std::string> seriesFrom(const std::string& ics, const EditedOccurrence& through,
                                      const std::string& newUid, const EventEdit& edit);

}  // namespace elvane::server
