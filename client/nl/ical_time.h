// Civil fields and libical's time values, both ways: the one place where a
// wall-clock time becomes an icaltimetype and back. Zones stay out of it: an
// icaltimetype made here is floating (the caller attaches a zone when it has
// one), and reading one takes its fields as written.
//
//   icaltimetype t = icalTimeOf({2026, 3, 9, 8, 0, 0, 500});   // 20260309T080000, floating
//   civilOf(t);                                               // 2026-03-09 08:00:00.000
//   civilOf(icaltime_from_string("20260309"));                // 2026-03-09 00:00:00.000
#pragma once

#include <libical/ical.h>

#include "client/core/civil_time.h"

namespace elvane::nl {

// A floating date-time of those fields (milliseconds dropped).
icaltimetype icalTimeOf(const CivilDateTime& local);

// The fields of a date or date-time (a date at its midnight), without milliseconds.
CivilDateTime civilOf(const icaltimetype& t);

}  // namespace elvane::nl
