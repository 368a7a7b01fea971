#include "client/core/instant.h"

#include <cstdio>

namespace elvane {

std::string formatUtcInstantMillis(std::int64_t unixMillis) {
  using namespace std::chrono;
  sys_time<milliseconds> t{milliseconds(unixMillis)};
  sys_days day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss<milliseconds> tod{t - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                static_cast<int>(tod.seconds().count()), static_cast<int>(tod.subseconds().count()));
  return text;
}

std::string formatUtcInstant(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  return formatUtcInstantMillis(floor<milliseconds>(when).time_since_epoch().count());
}

std::int64_t unixMillisNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string nowUtcInstant() { return formatUtcInstantMillis(unixMillisNow()); }

}  // namespace elvane
