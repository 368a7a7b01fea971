/*
 * Copies civil fields into libical's time struct and back, converting no zone; the struct has no
 * field for milliseconds, so they come back as 0.
 */
#include "client/nl/ical_time.h"

namespace elvane::nl {

icaltimetype icalTimeOf(const CivilDateTime& local) {
  icaltimetype t = icaltime_null_time();
  t.year = local.year;
  t.month = local.month;
  t.day = local.day;
  t.hour = local.hour;
  t.minute = local.minute;
  t.second = local.second;
  t.is_date = 0;
  t.zone = nullptr;
  return t;
}

CivilDateTime civilOf(const icaltimetype& t) {
  if (t.is_date) return CivilDateTime{t.year, t.month, t.day, 0, 0, 0, 0};
  return CivilDateTime{t.year, t.month, t.day, t.hour, t.minute, t.second, 0};
}

}  // namespace elvane::nl
