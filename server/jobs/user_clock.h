// UserClock: the user's wall clock for the jobs, the one place where they turn
// instants into wall-clock time in the user's zone and back, through the zone
// engine (client/core/time_zone.h).
//
//   UserClock clock("America/New_York");
//   CivilDateTime local = clock.local(instant);              // date, hour, minute, second
//   Millis nine = clock.at(local.date(), 9 * 60);           // 09:00 that day
//
// The zone is looked up once; an unknown name reads as UTC. A wall-clock time
// that a change of offset skips moves forward by the gap, one it repeats is
// its first occurrence (TimeZone::instantOf).
#pragma once

#include <string>

#include "client/core/time_zone.h"
#include "server/calendars/time_values.h"

namespace elvane::server {

class UserClock {
 public:
  explicit UserClock(const std::string& zone) : zone_(TimeZone::find(zone).value_or(TimeZone::utc())) {}

  CivilDateTime local(Millis at) const { return zone_.civilAt(at); }
  Millis at(const CivilDate& day, int minuteOfDay) const {
    return zone_.instantOf(CivilDateTime::on(day, minuteOfDay / 60, minuteOfDay % 60));
  }

 private:
  TimeZone zone_;
};

}  // namespace elvane::server
