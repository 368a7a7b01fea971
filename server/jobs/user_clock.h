// UserClock: the user's wall clock for the jobs, the one place where they turn
// instants into wall-clock time in the user's zone and back.
//
//   UserClock clock("America/New_York");
//   CivilDateTime local = clock.local(instant);              // date, hour, minute, second
//   Millis nine = clock.at(local.date(), 9 * 60);           // 09:00 that day
//
// A wall-clock time that a change of offset skips or repeats reads as the
// zone engine reads it. The clock keeps a reference to the zone's name.
#pragma once

#include <string>

#include "server/calendars/time_values.h"

namespace elvane::server {

class UserClock {
 public:
  explicit UserClock(const std::string& zone) : zone_(zone) {}

  CivilDateTime local(Millis at) const { return instantToZoned(at, zone_); }
  Millis at(const CivilDate& day, int minuteOfDay) const {
    return zonedToInstant(day, minuteOfDay / 60, minuteOfDay % 60, zone_);
  }

 private:
  const std::string& zone_;
};

}  // namespace elvane::server
