// CalendarsView: every calendar the linked accounts bring in, with whether
// Elvane reads it, may write to it, and which one new items go to (view id
// "calendars").
//
//   Node view = calendarsView({.calendars = entities.calendar,   // RecordMap: O(1) to copy
//                              .onRead = [this](const Record& c, bool on) { patch(c, "read_enabled", on); },
//                              .onWritable = [this](const Record& c, bool on) { patch(c, "writable", on); },
//                              .onDefault = [this](const Record& c) { makeDefault(c); }});
//
// No calendars: the muted line "No calendars linked yet.". Otherwise the
// heading "Calendars" and a table (class "cals"), one row per calendar in
// store order: a colour dot and the name; a "Read <name>" tick box; a "Write
// <name>" tick box, disabled for the access roles "reader" and "freebusy"; a
// "Default <name>" radio button of one group, disabled while the calendar is
// not writable. Every control shows the record's value: the view keeps no
// state, and a refused change shows only as the control going back when the
// store rolls the record back. Each handler holds the Record it acts on.
#pragma once

#include <functional>

#include "client/core/record_map.h"
#include "client/ui/view.h"

namespace elvane::screens {

struct CalendarsViewInputs {
  RecordMap calendars = {};  // every calendar, store order
  std::function<void(const Record& calendar, bool read)> onRead = nullptr;
  std::function<void(const Record& calendar, bool writable)> onWritable = nullptr;
  std::function<void(const Record& calendar)> onDefault = nullptr;
};

ui::Node calendarsView(const CalendarsViewInputs& inputs);

// The colour dot of a calendar: its `color` when that is a plain CSS colour
// (a hex colour, a colour name, or an rgb()/hsl() form), else "#888" (also for a
// calendar that is absent: one the agenda does not know).
ui::Node calendarDot(RecordValue calendar);

// A calendar whose provider lets Elvane only read it (access role "reader" or
// "freebusy"): its writing cannot be switched on.
bool writeLocked(RecordValue calendar);

}  // namespace elvane::screens
