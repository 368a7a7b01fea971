// describeRecurrence: an RRULE said in words, the way a person says how often
// something happens.
//
//   describeRecurrence("FREQ=WEEKLY;BYDAY=MO");               // "Every week on Monday"
//   describeRecurrence("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH"); // "Every 2 weeks on Monday and Thursday"
//   describeRecurrence("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR");   // "Every weekday"
//   describeRecurrence("FREQ=MONTHLY;BYDAY=-1FR");            // "Every month on the last Friday"
//   describeRecurrence("FREQ=MONTHLY;BYMONTHDAY=15,-1");      // "Every month on the 15th and the last day"
//   describeRecurrence("FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=25");  // "Every year on December 25"
//   describeRecurrence("FREQ=DAILY;COUNT=10");                // "Every day, 10 times"
//   describeRecurrence("FREQ=DAILY;UNTIL=20270301T000000Z");  // "Every day until March 1, 2027"
//
// The words name the frequency and interval, then the days (BYDAY, with an
// ordinal for a monthly or yearly rule), the days of the month (BYMONTHDAY)
// and the months (BYMONTH), then a COUNT or the date of an UNTIL (as written,
// in UTC for an instant). WKST changes nothing a person would say. Nothing
// comes back for a text that is not a rule (rrule.h's checks) or a rule with
// parts these words do not cover (BYSETPOS, BYHOUR, BYWEEKNO, …): the caller
// then says only that the event repeats.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace elvane::nl {

std::optional<std::string> describeRecurrence(std::string_view rrule);

}  // namespace elvane::nl
