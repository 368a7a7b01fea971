/*
 * Reduces system clock times to whole Unix milliseconds, which the integer overload of
 * formatUtcInstant writes as text.
 */
#include "client/core/instant.h"


namespace elvane {

std::string formatUtcInstant(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // floor rounds down before 1970 too: -0.5 ms gives -1, not 0.
  return formatUtcInstant(floor<milliseconds>(when).time_since_epoch().count());
}

std::int64_t unixMillisNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string nowUtcInstant() { return formatUtcInstant(unixMillisNow()); }

}  // namespace elvane
