/*
 * Checks the wording of ISO 8601 durations as lead times. Zero parts are dropped, and a duration
 * with nothing left reads "at the time". M means months before the T and minutes after it. Digits
 * are kept as written, so P01D gives "01 day", and input that is not understood, such as seconds,
 * fractions or units out of order, comes back unchanged.
 */
#include "client/screens/lead_time.h"

#include <gtest/gtest.h>

namespace elvane::screens {
namespace {

TEST(FormatLeadTimeTest, Table) {
  struct Case {
    const char* duration;
    const char* words;
  } cases[] = {
      {"P1D", "1 day"},
      {"P14D", "14 days"},
      {"P2W", "2 weeks"},
      {"PT1H30M", "1 hour 30 minutes"},
      {"P1Y2M3W4DT5H6M", "1 year 2 months 3 weeks 4 days 5 hours 6 minutes"},
      {"P1M", "1 month"},
      {"PT1M", "1 minute"},
      {"P0D", "at the time"},
      {"P0DT0H", "at the time"},
      {"P1DT0H", "1 day"},
      {"P01D", "01 day"},
      {"PT45S", "PT45S"},
      {"P1.5D", "P1.5D"},
      {"-P1D", "-P1D"},
      {"p1d", "p1d"},
      {"P1D2W", "P1D2W"},
      {"P1DT", "1 day"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(formatLeadTime(c.duration), c.words) << c.duration;
}

}  // namespace
}  // namespace elvane::screens
