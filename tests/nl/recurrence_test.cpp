/*
 * Checks nextOccurrence and compileSeries on recurring series given as a rule, a start and a zone.
 * One table is written in local time and runs in four zones, with wall and next translating
 * between local text and the instants the engine works on. A second table is written in UTC,
 * because around a clock change local text can be ambiguous. The remaining tests look at the
 * compiled form of a series and at the error code and message for bad input.
 */
#include "client/nl/recurrence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace elvane::nl {
namespace {

// "YYYY-MM-DD HH:MM:SS" wall-clock time in the zone as a zoned date-time.
ZonedDateTime wall(const std::string& text, const std::string& zone) {
  // Fields that sscanf does not reach keep these zeros, so a text without a time would mean
  // midnight.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  return zonedFromFields(y, mo, d, h, mi, s, zone);
}

// The next occurrence as text: its date, its UTC instant, or "none".
std::string next(const Series& series, const std::string& from, bool inclusive) {
  // Flattens the result to one string so that a table column can hold it: 10 characters for an
  // all-day occurrence, a full UTC instant for a timed one, and "none" when the search finds
  // nothing.
  const auto occurrence = nextOccurrence(series, from, inclusive);
  if (!occurrence) return "none";
  return occurrence->start.date ? *occurrence->start.date : *occurrence->start.dateTime;
}

// Cases told in wall-clock time, so that one table reads the same in every
// zone. `now` in these tables is Wednesday 11 March 2026, 10:00 local.
struct WallCase {
  // Goes into the trace only and has no effect on the check.
  const char* what;
  const char* rrule;
  // The length tells the two forms apart, so a date must have exactly 10 characters.
  const char* dtstart;  // "YYYY-MM-DD" for an all-day series, else a wall-clock time
  const char* from;     // wall-clock time
  // Whether an occurrence exactly at the search time counts. A daily 10:00 series searched from
  // 10:00 on the 11th gives the 11th when true and the 12th when false.
  bool inclusive;
  const char* expected;  // a date, a wall-clock time, or "none"
};

// The start counts as an occurrence only if the rule allows it: "BYDAY=MO;COUNT=2" from Wednesday
// the 11th has the 16th and the 23rd, so a search after the 17th gives the 23rd. Days a month
// lacks are skipped and not moved, so the 31st goes from March to May. UNTIL as a date covers that
// whole day up to 23:59:59. Rules that cannot be met, such as 30 February, must end with "none" at
// any frequency, and so must a yearly series that would pass the year 9999.
const WallCase kWallCases[] = {
    {"weekly Monday started on a Wednesday", "FREQ=WEEKLY;BYDAY=MO", "2026-03-11 10:00:00",
     "2026-03-11 10:00:00", true, "2026-03-16 10:00:00"},
    {"the start is the first occurrence", "FREQ=DAILY", "2026-03-11 10:00:00", "2026-03-11 10:00:00", true,
     "2026-03-11 10:00:00"},
    {"exclusive search skips an occurrence at the instant", "FREQ=DAILY", "2026-03-11 10:00:00",
     "2026-03-11 10:00:00", false, "2026-03-12 10:00:00"},
    {"all-day daily from the start of today, inclusive", "FREQ=DAILY", "2026-03-11", "2026-03-11 00:00:00",
     true, "2026-03-11"},
    {"all-day daily later today", "FREQ=DAILY", "2026-03-11", "2026-03-11 10:00:00", false, "2026-03-12"},
    {"every weekday from Wednesday", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "2026-03-11 09:30:00",
     "2026-03-11 10:00:00", true, "2026-03-12 09:30:00"},
    {"monthly on the 31st skips short months", "FREQ=MONTHLY;BYMONTHDAY=31", "2026-03-31",
     "2026-04-01 00:00:00", true, "2026-05-31"},
    {"monthly on the last day", "FREQ=MONTHLY;BYMONTHDAY=-1", "2026-01-31", "2026-02-01 00:00:00", true,
     "2026-02-28"},
    {"monthly on the last day of a leap February", "FREQ=MONTHLY;BYMONTHDAY=-1", "2026-01-31",
     "2028-02-01 00:00:00", true, "2028-02-29"},
    {"yearly from 29 February waits for a leap year", "FREQ=YEARLY", "2024-02-29", "2024-03-01 00:00:00",
     true, "2028-02-29"},
    {"yearly on 29 February by month and day", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "2026-03-11",
     "2026-03-11 10:00:00", true, "2028-02-29"},
    {"yearly on 30 February never occurs", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", "2026-03-11",
     "2026-03-11 10:00:00", true, "none"},
    {"daily in a February 30 never occurs", "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30", "2026-03-11 10:00:00",
     "2026-03-11 10:00:00", true, "none"},
    {"hourly on 31 April never occurs", "FREQ=HOURLY;BYMONTH=4;BYMONTHDAY=31", "2026-03-11 10:00:00",
     "2026-03-11 10:00:00", true, "none"},
    {"secondly on 30 February never occurs", "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30", "2026-03-11 10:00:00",
     "2026-03-11 10:00:00", true, "none"},
    {"monthly in a February 30 never occurs", "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30", "2026-03-11 10:00:00",
     "2026-03-11 10:00:00", true, "none"},
    {"a day of year and a day of month that never meet", "FREQ=YEARLY;BYYEARDAY=1;BYMONTHDAY=15",
     "2026-03-11", "2026-03-11 10:00:00", true, "none"},
    {"a week of the year that never falls in its month", "FREQ=YEARLY;BYWEEKNO=20;BYMONTH=1;BYDAY=MO",
     "2026-03-11", "2026-03-11 10:00:00", true, "none"},
    {"the first week of the year in January", "FREQ=YEARLY;BYWEEKNO=1;BYMONTH=1;BYDAY=MO", "2026-03-11",
     "2026-03-11 10:00:00", true, "2027-01-04"},
    {"COUNT counts from the start", "FREQ=DAILY;COUNT=3", "2026-03-11 10:00:00", "2026-03-12 10:30:00", false,
     "2026-03-13 10:00:00"},
    {"COUNT exhausted", "FREQ=DAILY;COUNT=3", "2026-03-11 10:00:00", "2026-03-13 10:00:00", false, "none"},
    {"COUNT with a weekday rule started off the rule", "FREQ=WEEKLY;BYDAY=MO;COUNT=2", "2026-03-11 10:00:00",
     "2026-03-17 00:00:00", false, "2026-03-23 10:00:00"},
    {"UNTIL date form includes that day", "FREQ=DAILY;UNTIL=20260313", "2026-03-11 10:00:00",
     "2026-03-12 10:30:00", false, "2026-03-13 10:00:00"},
    {"UNTIL date form ends after that day", "FREQ=DAILY;UNTIL=20260313", "2026-03-11 10:00:00",
     "2026-03-13 10:00:00", false, "none"},
    {"UNTIL date form runs to 23:59:59 in a timed series", "FREQ=DAILY;UNTIL=20260301", "2026-02-27 23:59:59",
     "2026-03-01 12:00:00", false, "2026-03-01 23:59:59"},
    {"UNTIL wall-clock form is inclusive", "FREQ=DAILY;UNTIL=20260313T100000", "2026-03-11 10:00:00",
     "2026-03-12 10:30:00", false, "2026-03-13 10:00:00"},
    {"UNTIL wall-clock form a second early", "FREQ=DAILY;UNTIL=20260313T095959", "2026-03-11 10:00:00",
     "2026-03-12 10:30:00", false, "none"},
    {"UNTIL with a time in an all-day series covers its day", "FREQ=DAILY;UNTIL=20260313T000000",
     "2026-03-11", "2026-03-12 12:00:00", false, "2026-03-13"},
    {"every other week", "FREQ=WEEKLY;INTERVAL=2", "2026-03-11 10:00:00", "2026-03-12 00:00:00", false,
     "2026-03-25 10:00:00"},
    {"a long-running weekly series", "FREQ=WEEKLY;INTERVAL=3;BYDAY=TU,FR", "2001-01-02 08:00:00",
     "2026-03-11 10:00:00", false, "2026-03-13 08:00:00"},
    {"a long-running hourly series limited to 9 o'clock", "FREQ=HOURLY;BYHOUR=9", "2020-01-01 09:15:00",
     "2026-03-11 10:00:00", false, "2026-03-12 09:15:00"},
    {"the second Tuesday of each month", "FREQ=MONTHLY;BYDAY=2TU", "2026-03-11", "2026-03-11 10:00:00", false,
     "2026-04-14"},
    {"the last Friday of each month", "FREQ=MONTHLY;BYDAY=-1FR", "2026-03-11 18:00:00", "2026-03-11 10:00:00",
     false, "2026-03-27 18:00:00"},
    {"yearly on 25 December", "FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=25", "2026-03-11", "2026-03-11 10:00:00",
     false, "2026-12-25"},
    {"quarterly", "FREQ=MONTHLY;INTERVAL=3", "2026-01-15", "2026-03-11 10:00:00", false, "2026-04-15"},
    {"a series far in the future", "FREQ=WEEKLY;BYDAY=MO", "3000-01-01", "3000-01-01 00:00:00", true,
     "3000-01-06"},
    {"a yearly series searched centuries later", "FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=1", "2026-03-11",
     "3000-06-01 00:00:00", false, "3001-03-01"},
    {"a monthly series on the 31st searched centuries later", "FREQ=MONTHLY;BYMONTHDAY=31",
     "2026-03-31 08:00:00", "2700-04-01 00:00:00", false, "2700-05-31 08:00:00"},
    {"a series past the year 9999 has nothing", "FREQ=YEARLY", "9999-06-01", "9999-07-01 00:00:00", true,
     "none"},
};

// The parameter is the zone, so the whole table becomes one test per zone.
class WallClockRecurrenceTest : public testing::TestWithParam<const char*> {};

TEST_P(WallClockRecurrenceTest, NextOccurrenceTable) {
  // Made a std::string because it is joined to other text and passed to helpers that take one.
  const std::string zone = GetParam();
  for (const WallCase& c : kWallCases) {
    SCOPED_TRACE(std::string(c.what) + " in " + zone);
    const std::string dtstart = c.dtstart;
    // An all-day start stays a plain date without a zone of its own. A timed start is turned into
    // an instant first, since the table gives it as local time.
    const TimeValue start = dtstart.size() == 10
                                ? TimeValue::ofDate(dtstart)
                                : TimeValue::ofDateTime(toInstantString(wall(dtstart, zone)));
    const Series series{c.rrule, start, zone};
    const std::string expected = c.expected;
    // A wall-clock time is longer than 10 characters and is converted like the start was. Dates
    // and "none" are compared as they stand.
    const std::string wanted = expected.size() > 10 ? toInstantString(wall(expected, zone)) : expected;
    EXPECT_EQ(next(series, toInstantString(wall(c.from, zone)), c.inclusive), wanted);
  }
}

// Berlin and New York change their clocks on different days in March, while Tokyo and UTC do not
// change at all. The long-running rows, such as the 09:15 series from 2020, therefore have to keep
// their local time over many changes in two of the zones.
INSTANTIATE_TEST_SUITE_P(Zones, WallClockRecurrenceTest,
                         testing::Values("Europe/Berlin", "America/New_York", "Asia/Tokyo", "UTC"));

// Cases across clock changes, told in UTC.
struct DstCase {
  const char* what;
  // The zone decides the local time even when the start is written with an offset of its own.
  const char* zone;
  const char* rrule;
  // Has an offset or Z. Where the local time matters it is mostly written with the offset of that
  // date, as in 09:00+01:00 for Berlin in March.
  const char* dtstart;
  const char* from;
  // In the engine's own output form, with milliseconds and Z, because the strings are compared
  // directly. "none" is possible here too.
  const char* expected;
};

// Two ways of stepping meet here. Daily rules follow the wall clock, so 09:00 in Berlin moves from
// 08:00Z to 07:00Z in spring. Hourly and shorter steps follow elapsed time, so on the autumn
// change the hourly series gives 00:30Z and then 01:30Z, both of which read 02:30 in Berlin.
TEST(RecurrenceAcrossClockChangesTest, WallClockAndElapsedTime) {
  // Some results worked out: 90-minute steps from 05:00Z give 06:30Z and then 08:00Z, whatever the
  // clocks do. A daily 02:30 that falls in the spring gap becomes 03:30 local, which is 01:30Z.
  // Ten-minute steps from 00:05 land on 09:05, 09:15 and 09:25, so a search after 09:20 gives
  // 09:25. March and April 2026 have four Fridays, so the fifth is first found on 29 May. A step
  // of 65537 hours from March 2020 is 2730 days and 17 hours, which ends on 2 September 2027 at
  // 02:00Z.
  const DstCase cases[] = {
      {"daily 09:00 stays 09:00 after spring forward", "Europe/Berlin", "FREQ=DAILY",
       "2026-03-27T09:00:00+01:00", "2026-03-28T12:00:00Z", "2026-03-29T07:00:00.000Z"},
      {"daily 09:00 stays 09:00 after fall back", "Europe/Berlin", "FREQ=DAILY", "2026-10-24T09:00:00+02:00",
       "2026-10-24T12:00:00Z", "2026-10-25T08:00:00.000Z"},
      {"hourly keeps one hour across spring forward", "Europe/Berlin", "FREQ=HOURLY",
       "2026-03-29T00:30:00+01:00", "2026-03-29T00:45:00Z", "2026-03-29T01:30:00.000Z"},
      {"hourly visits both 02:30 on fall back (first)", "Europe/Berlin", "FREQ=HOURLY",
       "2026-10-25T01:30:00+02:00", "2026-10-24T23:40:00Z", "2026-10-25T00:30:00.000Z"},
      {"hourly visits both 02:30 on fall back (second)", "Europe/Berlin", "FREQ=HOURLY",
       "2026-10-25T01:30:00+02:00", "2026-10-25T00:40:00Z", "2026-10-25T01:30:00.000Z"},
      {"every 90 minutes across spring forward", "America/New_York", "FREQ=MINUTELY;INTERVAL=90;COUNT=10",
       "2026-03-08T00:00:00-05:00", "2026-03-08T06:30:00Z", "2026-03-08T08:00:00.000Z"},
      {"daily 02:30 in the gap moves forward by the gap", "Europe/Berlin", "FREQ=DAILY",
       "2026-03-27T02:30:00+01:00", "2026-03-28T12:00:00Z", "2026-03-29T01:30:00.000Z"},
      {"daily 02:30 on the repeated hour takes the first", "Europe/Berlin", "FREQ=DAILY",
       "2026-10-23T02:30:00+02:00", "2026-10-24T12:00:00Z", "2026-10-25T00:30:00.000Z"},
      {"daily 01:30 on the repeated hour takes the first", "America/New_York", "FREQ=DAILY",
       "2026-10-30T01:30:00-04:00", "2026-10-31T12:00:00Z", "2026-11-01T05:30:00.000Z"},
      {"an exact rule keeps whole seconds only", "UTC", "FREQ=SECONDLY;INTERVAL=7",
       "2000-01-01T00:00:00.900Z", "2026-03-11T10:00:00Z", "2026-03-11T10:00:05.000Z"},
      {"an exact rule with UNTIL in UTC form", "Asia/Tokyo", "FREQ=HOURLY;INTERVAL=2;UNTIL=20260311T040000Z",
       "2026-03-11T00:00:00Z", "2026-03-11T02:00:00Z", "2026-03-11T04:00:00.000Z"},
      {"an exact rule past its UNTIL", "Asia/Tokyo", "FREQ=HOURLY;INTERVAL=2;UNTIL=20260311T035959Z",
       "2026-03-11T02:00:00Z", "2026-03-11T02:00:00Z", "none"},
      {"an hourly rule limited to February waits for February", "UTC", "FREQ=HOURLY;BYMONTH=2",
       "2026-03-09T00:00:00Z", "2026-03-11T00:00:00Z", "2027-02-01T00:00:00.000Z"},
      {"a minutely rule limited to a month waits for that month", "UTC", "FREQ=MINUTELY;BYMONTH=2",
       "2026-03-09T00:00:07Z", "2026-03-11T00:00:00Z", "2027-02-01T00:00:07.000Z"},
      {"a secondly rule waits for its leap day and hour", "Europe/Berlin",
       "FREQ=SECONDLY;INTERVAL=7;BYMONTH=2;BYMONTHDAY=29;BYHOUR=20", "2026-03-09T00:00:00+01:00",
       "2026-03-11T00:00:00Z", "2028-02-29T19:00:03.000Z"},
      {"a minutely rule on Sundays at 9 starts on the same day when it can", "UTC",
       "FREQ=MINUTELY;INTERVAL=10;BYDAY=SU;BYHOUR=9", "2026-03-08T00:05:00Z", "2026-03-15T09:20:00Z",
       "2026-03-15T09:25:00.000Z"},
      {"a minutely rule entering its hour from the hour before", "UTC",
       "FREQ=MINUTELY;INTERVAL=10;BYDAY=SU;BYHOUR=9", "2026-03-08T00:05:00Z", "2026-03-15T08:00:00Z",
       "2026-03-15T09:05:00.000Z"},
      {"a minutely rule limited to the skipped hour moves forward by the gap", "Europe/Berlin",
       "FREQ=MINUTELY;INTERVAL=30;BYHOUR=2", "2026-03-27T02:00:00+01:00", "2026-03-29T00:10:00Z",
       "2026-03-29T01:00:00.000Z"},
      {"a counted minutely rule limited to a month", "UTC", "FREQ=MINUTELY;BYMONTH=2;COUNT=5",
       "2026-03-09T00:00:00Z", "2026-03-11T00:00:00Z", "2027-02-01T00:00:00.000Z"},
      {"a counted minutely rule used up", "UTC", "FREQ=MINUTELY;BYMONTH=2;COUNT=5", "2026-03-09T00:00:00Z",
       "2027-02-01T00:04:00Z", "none"},
      {"a counted minutely rule started outside its hour", "UTC",
       "FREQ=MINUTELY;INTERVAL=10;BYHOUR=9;COUNT=3", "2026-03-08T08:45:00Z", "2026-03-08T09:10:00Z",
       "2026-03-08T09:15:00.000Z"},
      {"an hourly rule's minutes in the hour it allows", "UTC", "FREQ=HOURLY;BYMINUTE=45,15;BYHOUR=9",
       "2026-03-08T00:00:00Z", "2026-03-15T08:00:00Z", "2026-03-15T09:15:00.000Z"},
      {"an hourly rule's minutes and seconds before its own start", "UTC",
       "FREQ=HOURLY;BYMINUTE=15,45;BYSECOND=5", "2026-03-08T09:20:00Z", "2026-03-08T09:00:00Z",
       "2026-03-08T09:45:05.000Z"},
      {"an hourly rule's minute before its step and before UNTIL", "UTC",
       "FREQ=HOURLY;BYMINUTE=15;UNTIL=20260308T101600Z", "2026-03-08T09:20:00Z", "2026-03-08T09:30:00Z",
       "2026-03-08T10:15:00.000Z"},
      {"a minutely rule's seconds", "UTC", "FREQ=MINUTELY;INTERVAL=10;BYSECOND=30;BYHOUR=9",
       "2026-03-08T00:05:00Z", "2026-03-15T06:10:00Z", "2026-03-15T09:05:30.000Z"},
      {"a daily rule whose steps never land on its weekday", "UTC", "FREQ=DAILY;INTERVAL=7;BYDAY=TU",
       "2026-03-09T00:00:00Z", "2026-03-11T00:00:00Z", "none"},
      {"a set position that no month has", "UTC", "FREQ=MONTHLY;BYDAY=-2FR;BYSETPOS=5",
       "2026-03-09T00:00:00Z", "2026-03-11T00:00:00Z", "none"},
      {"a twelfth Friday from the end", "UTC", "FREQ=MONTHLY;BYDAY=-12FR;BYSETPOS=1", "2026-03-09T00:00:00Z",
       "2026-03-11T00:00:00Z", "none"},
      {"the last Friday picked twice", "UTC", "FREQ=MONTHLY;BYDAY=-1FR;BYSETPOS=2", "2026-03-09T00:00:00Z",
       "2026-03-11T00:00:00Z", "none"},
      {"the second of two weekdays", "UTC", "FREQ=MONTHLY;BYDAY=1MO,-1FR;BYSETPOS=2", "2026-03-09T00:00:00Z",
       "2026-03-11T00:00:00Z", "2026-03-27T00:00:00.000Z"},
      {"a set position beyond the start's one day a month", "UTC", "FREQ=MONTHLY;BYSETPOS=22",
       "2026-03-09T00:00:00Z", "2026-03-11T00:00:00Z", "none"},
      {"a set position beyond five Fridays", "UTC", "FREQ=MONTHLY;BYDAY=FR;BYSETPOS=6",
       "2026-03-09T00:00:00Z", "2026-03-11T00:00:00Z", "none"},
      {"the fifth Friday where a month has one", "UTC", "FREQ=MONTHLY;BYDAY=FR;BYSETPOS=5",
       "2026-03-09T00:00:00Z", "2026-03-11T00:00:00Z", "2026-05-29T00:00:00.000Z"},
      {"an hourly interval too wide for the expander is stepped in full", "UTC", "FREQ=HOURLY;INTERVAL=65537",
       "2020-03-11T09:00:00Z", "2026-03-11T10:00:00Z", "2027-09-02T02:00:00.000Z"},
      {"a count too large for the expander is never used up", "UTC", "FREQ=DAILY;COUNT=4294967297",
       "2020-03-11T09:00:00Z", "2026-03-11T10:00:00Z", "2026-03-12T09:00:00.000Z"},
      {"a counted hourly rule started years before the search", "UTC", "FREQ=HOURLY;BYHOUR=9;COUNT=5000",
       "2020-03-11T09:00:00Z", "2026-03-11T10:00:00Z", "2026-03-12T09:00:00.000Z"},
      {"Tokyo has no clock changes", "Asia/Tokyo", "FREQ=DAILY", "2026-03-27T09:00:00+09:00",
       "2026-03-28T12:00:00Z", "2026-03-29T00:00:00.000Z"},
  };
  // Counted rules use up their count from the start of the series, not from the search.
  // "FREQ=MINUTELY;BYMONTH=2;COUNT=5" has its five in the first minutes of 1 February, 00:00 to
  // 00:04, so a search from 00:04 finds nothing. With COUNT=5000 and one hit a day since March
  // 2020, about 2200 are gone by March 2026 and the series goes on.
  for (const DstCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The search is exclusive in this whole table. The start at 02:00Z with UNTIL 03:59:59
    // therefore gives "none": 02:00Z itself does not count, and the next step at 04:00Z comes a
    // second too late.
    EXPECT_EQ(next(Series{c.rrule, TimeValue::ofDateTime(c.dtstart), c.zone}, c.from, false), c.expected);
  }
}

TEST(CompileSeriesTest, ExactRulesAllDaySeriesAndNoRule) {
  // An interval and a week start leave an hourly rule exact, since it is still a fixed step of
  // elapsed time.
  const Series hourly{"FREQ=HOURLY;INTERVAL=2;WKST=SU", TimeValue::ofDateTime("2026-03-11T10:00:00Z"), "UTC"};
  EXPECT_TRUE(compileSeries(hourly).exact);
  // A BYMINUTE part makes the rule more than a fixed step, so it is no longer exact although the
  // frequency is the same.
  const Series limited{"FREQ=HOURLY;BYMINUTE=5", TimeValue::ofDateTime("2026-03-11T10:00:00Z"), "UTC"};
  EXPECT_FALSE(compileSeries(limited).exact);
  // An all-day series still needs an instant to start from, and that is midnight in its zone. In
  // Berlin on 11 March that is an hour ahead of UTC, hence 23:00Z on the day before.
  const Series allDay{"FREQ=DAILY", TimeValue::ofDate("2026-03-11"), "Europe/Berlin"};
  const CompiledSeries compiled = compileSeries(allDay);
  EXPECT_TRUE(compiled.allDay);
  EXPECT_FALSE(compiled.exact);
  EXPECT_EQ(toInstantString(compiled.dtstart), "2026-03-10T23:00:00.000Z");
  // Without a rule there is nothing to expand, so the rule pointer is null.
  const Series single{std::nullopt, TimeValue::ofDate("2026-03-11"), "Europe/Berlin"};
  EXPECT_EQ(compileSeries(single).rule, nullptr);
  // The search begins before the date and is inclusive, yet finds nothing: nextOccurrence does not
  // report the start of a series that has no rule. A caller has to handle single items itself.
  EXPECT_EQ(nextOccurrence(single, "2026-03-01T00:00:00Z", true), std::nullopt);
}

TEST(CompileSeriesTest, FailuresCarryTheirCodes) {
  struct Failure {
    // Built while the table is set up, outside the try block below. Making a TimeValue from a bad
    // text must therefore not throw, and the error has to come from the search.
    Series series;
    // The search time can be the bad part as well, as in the "yesterday" row.
    const char* from;
    const char* code;
    const char* message;  // whole message, or a prefix ending in ": "
  };
  // A valid start shared by the rows whose fault lies elsewhere, so that the expected code has a
  // single cause.
  const TimeValue start = TimeValue::ofDateTime("2026-03-11T10:00:00Z");
  // Rows with a full message check text the engine words itself, including the offending value.
  // The bare "Invalid RRULE: " rows leave the rest open. BYHOUR=25 is tried with a daily and a
  // minutely rule, because a bad part has to be refused at both frequencies. INTERVAL=65537 is
  // refused for a daily rule, while the hourly rule in the table above accepts it.
  const Failure failures[] = {
      {{"FREQ=DAILY", start, "Mars/Olympus"},
       "2026-03-11T10:00:00Z",
       "invalid-zone",
       "Unknown IANA time zone: Mars/Olympus"},
      {{"FREQ=DAILY", TimeValue::ofDate("2026-02-30"), "UTC"},
       "2026-03-11T10:00:00Z",
       "invalid-date",
       "Invalid date: 2026-02-30"},
      {{"FREQ=DAILY", TimeValue::ofDateTime("2026-03-11"), "UTC"},
       "2026-03-11T10:00:00Z",
       "invalid-instant",
       "Instant must be ISO-8601 with offset or Z: 2026-03-11"},
      {{"FREQ=DAILY", start, "UTC"},
       "yesterday",
       "invalid-instant",
       "Instant must be ISO-8601 with offset or Z: yesterday"},
      {{"FREQ=DAILY;UNTIL=20260230", start, "UTC"},
       "2026-03-11T10:00:00Z",
       "invalid-rrule",
       "Invalid UNTIL: 20260230"},
      {{"FREQ=DAILY;COUNT=0", start, "UTC"}, "2026-03-11T10:00:00Z", "invalid-rrule", "COUNT must be ≥ 1"},
      {{"FREQ=DAILY;WKST=XX", start, "UTC"}, "2026-03-11T10:00:00Z", "invalid-rrule", "Invalid RRULE: "},
      {{"FREQ=DAILY;BYHOUR=25", start, "UTC"}, "2026-03-11T10:00:00Z", "invalid-rrule", "Invalid RRULE: "},
      {{"FREQ=MINUTELY;BYHOUR=25", start, "UTC"}, "2026-03-11T10:00:00Z", "invalid-rrule", "Invalid RRULE: "},
      {{"FREQ=DAILY;INTERVAL=65537", start, "UTC"},
       "2026-03-11T10:00:00Z",
       "invalid-rrule",
       "Invalid RRULE: INTERVAL is larger than 32767"},
      {{"FREQ=MONTHLY;BYSETPOS=400;BYDAY=MO", start, "UTC"},
       "2026-03-11T10:00:00Z",
       "invalid-rrule",
       "Invalid RRULE: "},
  };
  for (const Failure& f : failures) {
    // The rule alone would not identify a row, since several share FREQ=DAILY, so the expected
    // message is added.
    SCOPED_TRACE(f.series.rrule.value_or("") + " " + f.message);
    try {
      nextOccurrence(f.series, f.from, false);
      // Does not leave the function, so the remaining rows still run after one that fails to
      // throw.
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), f.code);
      const std::string message = f.message;
      // The ending decides how strict the check is: "Invalid UNTIL: 20260230" also contains a
      // colon but ends in the value, so it is compared in full.
      if (message.ends_with(": ")) {
        EXPECT_TRUE(e.message().starts_with(message)) << e.message();
        // The prefix alone is not enough. Some detail has to follow it, or the user would learn
        // only that the rule is invalid.
        EXPECT_GT(e.message().size(), message.size()) << "the expander's message is missing";
      } else {
        EXPECT_EQ(e.message(), message);
      }
      // The JSON form has to carry the error's type name as well, and this is checked for all the
      // failure rows.
      EXPECT_EQ(e.toJson()["name"], "EngineError");
    }
  }
}

}  // namespace
}  // namespace elvane::nl
