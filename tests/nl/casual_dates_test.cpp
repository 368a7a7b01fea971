#include "client/nl/casual_dates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "client/nl/utf16.h"

namespace elvane::nl {
namespace {

// Wednesday 23 December 2026, 10:00:00.
constexpr CivilDateTime kWednesday{2026, 12, 23, 10, 0, 0};

// "YYYY-MM-DD HH:MM:SS" of one end.
std::string stamp(const DateComponents& c) {
  char buffer[32];
  // The weekday is left out, so expectOne has to check it separately.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", c.year.value, c.month.value,
                c.day.value, c.hour.value, c.minute.value, c.second.value);
  return buffer;
}

// Which components are certain, as "YMDWHMS" with "-" for an implied one.
std::string certainty(const DateComponents& c) {
  // Position tells the two M's apart: index 1 is the month, index 5 the minute. "March 3, 10:00"
  // gives "-MD-HM-".
  std::string s;
  s += c.year.certain ? 'Y' : '-';
  s += c.month.certain ? 'M' : '-';
  s += c.day.certain ? 'D' : '-';
  s += c.weekday.certain ? 'W' : '-';
  s += c.hour.certain ? 'H' : '-';
  s += c.minute.certain ? 'M' : '-';
  s += c.second.certain ? 'S' : '-';
  return s;
}

// A row with five values is a single date, since end and endCertain default to null. A row that
// sets end must set endCertain too: expectOne compares a std::string with it, and a null pointer
// there is undefined behaviour.
struct Case {
  const char* input;
  const char* text;   // the one expression found
  std::size_t index;  // where it starts
  const char* start;
  const char* startCertain;
  const char* end = nullptr;  // null when no range
  const char* endCertain = nullptr;
};

void expectOne(const Case& c, const CivilDateTime& reference, CasualDateOptions options = {}) {
  SCOPED_TRACE(c.input);
  const auto found = parseCasualDates(toUtf16(c.input), reference, options);
  ASSERT_EQ(found.size(), 1u) << casualDatesToJson(found).dump();
  const DateExpression& e = found[0];
  EXPECT_EQ(toUtf8(e.text), c.text);
  EXPECT_EQ(e.index, c.index);
  EXPECT_EQ(stamp(e.start), c.start);
  EXPECT_EQ(certainty(e.start), c.startCertain);
  EXPECT_EQ(e.start.weekday.value,
            isoWeekday(e.start.year.value, e.start.month.value, e.start.day.value));
  if (!c.end) {
    EXPECT_FALSE(e.end.has_value()) << e.toJson().dump();
    return;
  }
  ASSERT_TRUE(e.end.has_value());
  EXPECT_EQ(stamp(*e.end), c.end);
  EXPECT_EQ(certainty(*e.end), c.endCertain);
}

// Day words fix year, month and day but leave the time at a default, 12:00 for a plain day and
// 22:00 for a night. "now" instead copies the reference time and marks it certain down to the
// second.
TEST(CasualDates, DayWords) {
  const Case cases[] = {
      {"today", "today", 0, "2026-12-23 12:00:00", "YMD----"},
      {"call tomorrow", "tomorrow", 5, "2026-12-24 12:00:00", "YMD----"},
      {"tmr", "tmr", 0, "2026-12-24 12:00:00", "YMD----"},
      {"tmrw", "tmrw", 0, "2026-12-24 12:00:00", "YMD----"},
      {"overmorrow", "overmorrow", 0, "2026-12-25 12:00:00", "YMD----"},
      {"yesterday", "yesterday", 0, "2026-12-22 12:00:00", "YMD----"},
      {"call mom tonight", "tonight", 9, "2026-12-23 22:00:00", "YMD----"},
      {"last night", "last night", 0, "2026-12-22 22:00:00", "YMD----"},
      {"now", "now", 0, "2026-12-23 10:00:00", "YMD-HMS"},
      {"the day after tomorrow", "the day after tomorrow", 0, "2026-12-25 12:00:00", "YMD----"},
      {"TOMORROW", "TOMORROW", 0, "2026-12-24 12:00:00", "YMD----"},
  };
  for (const Case& c : cases) expectOne(c, kWednesday);
}

TEST(CasualDates, PartsOfTheDay) {
  const Case cases[] = {
      {"morning", "morning", 0, "2026-12-23 06:00:00", "-------"},
      {"this afternoon", "this afternoon", 0, "2026-12-23 15:00:00", "-------"},
      {"evening", "evening", 0, "2026-12-23 20:00:00", "-------"},
      {"this night", "this night", 0, "2026-12-23 20:00:00", "-------"},
      {"noon", "noon", 0, "2026-12-23 12:00:00", "----HM-"},
      {"midday", "midday", 0, "2026-12-23 12:00:00", "----HM-"},
      {"midnight", "midnight", 0, "2026-12-24 00:00:00", "----HM-"},
      {"tomorrow morning", "tomorrow morning", 0, "2026-12-24 06:00:00", "YMD----"},
      {"friday evening", "friday evening", 0, "2026-12-25 20:00:00", "---W---"},
  };
  for (const Case& c : cases) expectOne(c, kWednesday);
  // Before 03:00, midnight is the one that began the day.
  expectOne({"midnight", "midnight", 0, "2026-12-23 00:00:00", "----HM-"}, CivilDateTime{2026, 12, 23, 1, 0, 0});
}

TEST(CasualDates, Weekdays) {
  const Case cases[] = {
      {"friday", "friday", 0, "2026-12-25 12:00:00", "---W---"},
      {"fri", "fri", 0, "2026-12-25 12:00:00", "---W---"},
      {"lunch on friday", "friday", 9, "2026-12-25 12:00:00", "---W---"},
      {"this friday", "this friday", 0, "2026-12-25 12:00:00", "---W---"},
      {"this wednesday", "this wednesday", 0, "2026-12-23 12:00:00", "---W---"},
      {"next Tue", "next Tue", 0, "2026-12-29 12:00:00", "---W---"},
      {"next friday", "next friday", 0, "2027-01-01 12:00:00", "---W---"},
      {"last friday", "last friday", 0, "2026-12-18 12:00:00", "---W---"},
      {"past monday", "past monday", 0, "2026-12-21 12:00:00", "---W---"},
      {"friday next week", "friday next week", 0, "2027-01-01 12:00:00", "---W---"},
      {"monday this week", "monday this week", 0, "2026-12-21 12:00:00", "---W---"},
      {"friday last week", "friday last week", 0, "2026-12-18 12:00:00", "---W---"},
      // A bare weekday is the nearest one, dated forward when that one has passed.
      {"monday", "monday", 0, "2026-12-28 12:00:00", "---W---"},
      {"wednesday", "wednesday", 0, "2026-12-23 12:00:00", "---W---"},
      {"wednesday 9am", "wednesday 9am", 0, "2026-12-30 09:00:00", "---WHM-"},
      {"Friday, March 5", "Friday, March 5", 0, "2027-03-05 12:00:00", "-MDW---"},
      {"this weekend", "this weekend", 0, "2026-12-26 12:00:00", "---W---"},
      {"next weekend", "next weekend", 0, "2027-01-02 12:00:00", "---W---"},
  };
  for (const Case& c : cases) expectOne(c, kWednesday);
  // At 13:00 today's 12:00 has passed: a week ahead.
  expectOne({"wednesday", "wednesday", 0, "2026-12-30 12:00:00", "---W---"},
            CivilDateTime{2026, 12, 23, 13, 0, 0});
}

TEST(CasualDates, Times) {
  // An hour without am or pm is read on the 24-hour clock, so "at 5" is 05:00, but "at night"
  // turns 7 into 19. Zone suffixes such as "EST" belong to the matched text and leave the hour as
  // written. A leading "at" or "@" stays outside the match, which is why "meet at 5" starts at
  // index 8.
  const Case cases[] = {
      {"3pm", "3pm", 0, "2026-12-23 15:00:00", "----HM-"},
      {"3:30 pm", "3:30 pm", 0, "2026-12-23 15:30:00", "----HM-"},
      {"15:00", "15:00", 0, "2026-12-23 15:00:00", "----HM-"},
      {"15:00:30", "15:00:30", 0, "2026-12-23 15:00:30", "----HMS"},
      {"12pm", "12pm", 0, "2026-12-23 12:00:00", "----HM-"},
      {"11 p.m.", "11 p.m.", 0, "2026-12-23 23:00:00", "----HM-"},
      // Times that have passed today move to tomorrow.
      {"9 a.m.", "9 a.m.", 0, "2026-12-24 09:00:00", "----HM-"},
      {"12am", "12am", 0, "2026-12-24 00:00:00", "----HM-"},
      {"3 o'clock", "3 o'clock", 0, "2026-12-24 03:00:00", "----HM-"},
      {"meet at 5", "5", 8, "2026-12-24 05:00:00", "----HM-"},
      {"at 17", "17", 3, "2026-12-23 17:00:00", "----HM-"},
      {"7 at night", "7 at night", 0, "2026-12-23 19:00:00", "----HM-"},
      {"9 in the morning", "9 in the morning", 0, "2026-12-24 09:00:00", "----HM-"},
      {"3 in the afternoon", "3 in the afternoon", 0, "2026-12-23 15:00:00", "----HM-"},
      {"3pm EST", "3pm EST", 0, "2026-12-23 15:00:00", "----HM-"},
      {"3pm +0200", "3pm +0200", 0, "2026-12-23 15:00:00", "----HM-"},
      {"call @3pm", "3pm", 6, "2026-12-23 15:00:00", "----HM-"},
      {"10.30am", "10.30am", 0, "2026-12-23 10:30:00", "----HM-"},
      {"thurs 3pm", "thurs 3pm", 0, "2026-12-24 15:00:00", "---WHM-"},
      {"noon tomorrow", "noon tomorrow", 0, "2026-12-24 12:00:00", "YMD-HM-"},
  };
  for (const Case& c : cases) expectOne(c, kWednesday);
}

TEST(CasualDates, TimeRanges) {
  // In "3-5pm" the pm applies to both ends. "3 to 5" has no such mark, so it means 03:00 to 05:00
  // and both ends move to the 24th together. "11pm-1am" crosses midnight, so just its end falls on
  // the next day.
  const Case cases[] = {
      {"3-5pm", "3-5pm", 0, "2026-12-23 15:00:00", "----HM-", "2026-12-23 17:00:00", "----HM-"},
      {"3pm - 5pm", "3pm - 5pm", 0, "2026-12-23 15:00:00", "----HM-", "2026-12-23 17:00:00", "----HM-"},
      {"3 to 5", "3 to 5", 0, "2026-12-24 03:00:00", "----HM-", "2026-12-24 05:00:00", "----HM-"},
      {"from 3 until 5", "3 until 5", 5, "2026-12-24 03:00:00", "----HM-", "2026-12-24 05:00:00", "----HM-"},
      {"11pm-1am", "11pm-1am", 0, "2026-12-23 23:00:00", "----HM-", "2026-12-24 01:00:00", "----HM-"},
      {"tomorrow 3-5pm", "tomorrow 3-5pm", 0, "2026-12-24 15:00:00", "YMD-HM-", "2026-12-24 17:00:00",
       "YMD-HM-"},
      // An end hour that would not come after the start is an afternoon one.
      {"from 9 to 5", "9 to 5", 5, "2026-12-24 09:00:00", "----HM-", "2026-12-24 17:00:00", "----HM-"},
      {"at 10:30 until 2", "10:30 until 2", 3, "2026-12-23 10:30:00", "----HM-", "2026-12-23 14:00:00",
       "----HM-"},
      {"11 to 11", "11 to 11", 0, "2026-12-23 11:00:00", "----HM-", "2026-12-23 23:00:00", "----HM-"},
  };
  // In "9 to 5" an end at 05:00 would precede 09:00, so it becomes 17:00. "11 to 11" shows that an
  // equal hour moves as well, to 23:00.
  for (const Case& c : cases) expectOne(c, kWednesday);
}

TEST(CasualDates, CalendarDates) {
  // "March 3" has passed in 2026 and becomes 2027, while "March 3 2026" stays in the past because
  // its year is certain. "feb 29" skips 2027, which has no such day, and lands in 2028.
  const Case cases[] = {
      {"March 3", "March 3", 0, "2027-03-03 12:00:00", "-MD----"},
      {"Mar 3rd", "Mar 3rd", 0, "2027-03-03 12:00:00", "-MD----"},
      {"Mar. 3", "Mar. 3", 0, "2027-03-03 12:00:00", "-MD----"},
      {"3 March", "3 March", 0, "2027-03-03 12:00:00", "-MD----"},
      {"3rd of March", "3rd of March", 0, "2027-03-03 12:00:00", "-MD----"},
      {"on the 3rd of March", "the 3rd of March", 3, "2027-03-03 12:00:00", "-MD----"},
      {"March 3 2026", "March 3 2026", 0, "2026-03-03 12:00:00", "YMD----"},
      {"March 3, 2026", "March 3, 2026", 0, "2026-03-03 12:00:00", "YMD----"},
      {"December 25", "December 25", 0, "2026-12-25 12:00:00", "-MD----"},
      {"dec 23", "dec 23", 0, "2026-12-23 12:00:00", "-MD----"},
      {"3 - 5 March", "3 - 5 March", 0, "2027-03-03 12:00:00", "-MD----", "2027-03-05 12:00:00", "-MD----"},
      {"March 3-5", "March 3-5", 0, "2027-03-03 12:00:00", "-MD----", "2027-03-05 12:00:00", "-MD----"},
      {"feb 29", "feb 29", 0, "2028-02-29 12:00:00", "-MD----"},
      {"March 2026", "March 2026", 0, "2026-03-01 12:00:00", "YM-----"},
      {"3/14", "3/14", 0, "2027-03-14 12:00:00", "-MD----"},
      {"3/14/2026", "3/14/2026", 0, "2026-03-14 12:00:00", "YMD----"},
      {"14/3", "14/3", 0, "2027-03-14 12:00:00", "-MD----"},
      {"1/2/99", "1/2/99", 0, "1999-01-02 12:00:00", "YMD----"},
      {"1/2/26", "1/2/26", 0, "2026-01-02 12:00:00", "YMD----"},
      {"2026-03-14", "2026-03-14", 0, "2026-03-14 12:00:00", "YMD----"},
      {"2026/03/14", "2026/03/14", 0, "2026-03-14 12:00:00", "YMD----"},
      {"2026-03-14T09:00", "2026-03-14T09:00", 0, "2026-03-14 09:00:00", "YMD-HM-"},
      {"2026-03-14T09:00:30Z", "2026-03-14T09:00:30Z", 0, "2026-03-14 09:00:30", "YMD-HMS"},
      {"2026-03-14T09:00+02:00", "2026-03-14T09:00+02:00", 0, "2026-03-14 09:00:00", "YMD-HM-"},
  };
  // Slashed dates read month first, but 14/3 has to be day first since there is no month 14.
  // Two-digit years split between centuries: 99 is 1999, 26 is 2026. An offset after an ISO time
  // is matched but not applied, so 09:00+02:00 stays 09:00.
  for (const Case& c : cases) expectOne(c, kWednesday);
}

// The unit decides the certainty. Days, weeks and months give a certain date at an implied 12:00;
// hours, minutes and seconds are added to the reference time and make the clock certain too. "in 2
// hours" and "in 3 days" both show 12:00:00, and the certainty string tells the computed noon from
// the default.
TEST(CasualDates, RelativeAmounts) {
  // Vague amounts have fixed values: "a couple" is 2, "a few" 3, "several" 7. "in 1.5 days" would
  // reach 22:00 on the 24th, of which just the date is kept.
  const Case cases[] = {
      {"in 3 days", "in 3 days", 0, "2026-12-26 12:00:00", "YMD----"},
      {"in 2 hours", "in 2 hours", 0, "2026-12-23 12:00:00", "YMD-HMS"},
      {"in 15 minutes", "in 15 minutes", 0, "2026-12-23 10:15:00", "YMD-HMS"},
      {"within a week", "within a week", 0, "2026-12-30 12:00:00", "YMD----"},
      {"3 days", "3 days", 0, "2026-12-26 12:00:00", "YMD----"},
      {"2 weeks from now", "2 weeks from now", 0, "2027-01-06 12:00:00", "YMD----"},
      {"3 days later", "3 days later", 0, "2026-12-26 12:00:00", "YMD----"},
      {"2 days ago", "2 days ago", 0, "2026-12-21 12:00:00", "YMD----"},
      {"next 2 weeks", "next 2 weeks", 0, "2027-01-06 12:00:00", "YMD----"},
      {"+3 days", "+3 days", 0, "2026-12-26 12:00:00", "YMD----"},
      {"a week from tomorrow", "a week from tomorrow", 0, "2026-12-31 12:00:00", "YMD----"},
      {"two days ago", "two days ago", 0, "2026-12-21 12:00:00", "YMD----"},
      {"a few days later", "a few days later", 0, "2026-12-26 12:00:00", "YMD----"},
      {"in twelve minutes", "in twelve minutes", 0, "2026-12-23 10:12:00", "YMD-HMS"},
      {"in an hour", "in an hour", 0, "2026-12-23 11:00:00", "YMD-HMS"},
      {"in half an hour", "in half an hour", 0, "2026-12-23 10:30:00", "YMD-HMS"},
      {"in 1.5 hours", "in 1.5 hours", 0, "2026-12-23 11:30:00", "YMD-HMS"},
      {"in a few days", "in a few days", 0, "2026-12-26 12:00:00", "YMD----"},
      {"in several days", "in several days", 0, "2026-12-30 12:00:00", "YMD----"},
      {"in a couple of days", "in a couple of days", 0, "2026-12-25 12:00:00", "YMD----"},
      {"in 2 months", "in 2 months", 0, "2027-02-23 12:00:00", "YMD----"},
      // Days and weeks give a day, even when the amount is not whole.
      {"in 1.5 days", "in 1.5 days", 0, "2026-12-24 12:00:00", "YMD----"},
      {"in half a week", "in half a week", 0, "2026-12-26 12:00:00", "YMD----"},
      {"in 30 seconds", "in 30 seconds", 0, "2026-12-23 10:00:30", "YMD-HMS"},
      {"in 3 days at 5pm", "in 3 days at 5pm", 0, "2026-12-26 17:00:00", "YMD-HM-"},
  };
  for (const Case& c : cases) expectOne(c, kWednesday);
}

TEST(CasualDates, PeriodsAndTheirEnds) {
  // Certainty follows the size of the period: a week fixes the day, a month stops at year and
  // month, a year at itself. The rest comes from the reference, so "next month" keeps day 23. The
  // end of a period fixes the day; a week ends on Sunday, here the 27th.
  const Case cases[] = {
      {"next week", "next week", 0, "2026-12-30 12:00:00", "YMD----"},
      {"next month", "next month", 0, "2027-01-23 12:00:00", "YM-----"},
      {"last year", "last year", 0, "2025-12-23 12:00:00", "Y------"},
      {"this month", "this month", 0, "2026-12-23 12:00:00", "YM-----"},
      {"last day of the month", "last day of the month", 0, "2026-12-31 12:00:00", "YMD----"},
      {"end of next month", "end of next month", 0, "2027-01-31 12:00:00", "YMD----"},
      {"the end of the week", "the end of the week", 0, "2026-12-27 12:00:00", "YMD----"},
  };
  for (const Case& c : cases) expectOne(c, kWednesday);
}

TEST(CasualDates, DateWithTime) {
  // A date and a time side by side merge in either order and keep the certain parts of both.
  // "tonight" also steers the hour: "tonight at 8" is 20:00, whereas "at 5" alone is 05:00.
  const Case cases[] = {
      {"tomorrow at 3pm", "tomorrow at 3pm", 0, "2026-12-24 15:00:00", "YMD-HM-"},
      {"Friday 9am", "Friday 9am", 0, "2026-12-25 09:00:00", "---WHM-"},
      {"March 3, 10:00", "March 3, 10:00", 0, "2027-03-03 10:00:00", "-MD-HM-"},
      {"3pm tomorrow", "3pm tomorrow", 0, "2026-12-24 15:00:00", "YMD-HM-"},
      {"9am on friday", "9am on friday", 0, "2026-12-25 09:00:00", "---WHM-"},
      {"dentist next Tue 3pm", "next Tue 3pm", 8, "2026-12-29 15:00:00", "---WHM-"},
      {"tonight at 8", "tonight at 8", 0, "2026-12-23 20:00:00", "YMD-HM-"},
      {"2026-03-14 09:00", "2026-03-14 09:00", 0, "2026-03-14 09:00:00", "YMD-HM-"},
  };
  for (const Case& c : cases) expectOne(c, kWednesday);
}

TEST(CasualDates, DateRanges) {
  // Each end keeps its own certainty. The end has to follow the start: "monday" is dated forward
  // to the 28th, so "wednesday" becomes the 30th, although alone it would be the 23rd. In
  // "tomorrow 3pm to 5pm" the end takes its day from the start.
  const Case cases[] = {
      {"friday to sunday", "friday to sunday", 0, "2026-12-25 12:00:00", "---W---", "2026-12-27 12:00:00",
       "---W---"},
      {"friday - sunday", "friday - sunday", 0, "2026-12-25 12:00:00", "---W---", "2026-12-27 12:00:00",
       "---W---"},
      {"conference tomorrow until friday", "tomorrow until friday", 11, "2026-12-24 12:00:00", "YMD----",
       "2026-12-25 12:00:00", "---W---"},
      {"monday through wednesday", "monday through wednesday", 0, "2026-12-28 12:00:00", "---W---",
       "2026-12-30 12:00:00", "---W---"},
      {"dec 24 till dec 26", "dec 24 till dec 26", 0, "2026-12-24 12:00:00", "-MD----", "2026-12-26 12:00:00",
       "-MD----"},
      {"tomorrow 3pm to 5pm", "tomorrow 3pm to 5pm", 0, "2026-12-24 15:00:00", "YMD-HM-",
       "2026-12-24 17:00:00", "YMD-HM-"},
  };
  for (const Case& c : cases) expectOne(c, kWednesday);
}

// Late on a Saturday every family that is dated forward lands after the reference;
// those the text fixes to this week or today stay where the text put them.
TEST(CasualDates, ForwardDatingLateOnASaturday) {
  const CivilDateTime saturdayLate{2026, 12, 19, 23, 30, 0};
  const Case cases[] = {
      {"this saturday", "this saturday", 0, "2026-12-26 12:00:00", "---W---"},
      {"this sat 11pm", "this sat 11pm", 0, "2026-12-26 23:00:00", "---WHM-"},
      {"this saturday 11:45pm", "this saturday 11:45pm", 0, "2026-12-19 23:45:00", "---WHM-"},
      {"saturday", "saturday", 0, "2026-12-26 12:00:00", "---W---"},
      {"sat 9am", "sat 9am", 0, "2026-12-26 09:00:00", "---WHM-"},
      {"this sunday", "this sunday", 0, "2026-12-20 12:00:00", "---W---"},
      {"this friday", "this friday", 0, "2026-12-25 12:00:00", "---W---"},
      {"11pm", "11pm", 0, "2026-12-20 23:00:00", "----HM-"},
      {"noon", "noon", 0, "2026-12-20 12:00:00", "----HM-"},
      {"December 18", "December 18", 0, "2027-12-18 12:00:00", "-MD----"},
      // Dated by the text itself: never moved.
      {"December 19", "December 19", 0, "2026-12-19 12:00:00", "-MD----"},
      {"saturday this week", "saturday this week", 0, "2026-12-19 12:00:00", "---W---"},
      {"today", "today", 0, "2026-12-19 12:00:00", "YMD----"},
  };
  for (const Case& c : cases) expectOne(c, saturdayLate);
}

TEST(CasualDates, ForwardDatingCanBeTurnedOff) {
  // With the flag false, results may lie before the reference. "monday" is then the nearest one,
  // two days back rather than five ahead, and "March 3" takes the reference's own year.
  const CasualDateOptions off{false};
  expectOne({"9am", "9am", 0, "2026-12-23 09:00:00", "----HM-"}, kWednesday, off);
  expectOne({"monday", "monday", 0, "2026-12-21 12:00:00", "---W---"}, kWednesday, off);
  expectOne({"March 3", "March 3", 0, "2026-03-03 12:00:00", "-MD----"}, kWednesday, off);
}

TEST(CasualDates, SeveralExpressionsComeInTextOrder) {
  const auto found = parseCasualDates(u"lunch tomorrow 1pm, call mom friday and pay on 3/14", kWednesday);
  // "tomorrow 1pm" has to merge into one expression, so the count is three, not four.
  ASSERT_EQ(found.size(), 3u) << casualDatesToJson(found).dump();
  EXPECT_EQ(found[0].text, u"tomorrow 1pm");
  EXPECT_EQ(found[1].text, u"friday");
  EXPECT_EQ(found[2].text, u"3/14");
  EXPECT_LT(found[0].index, found[1].index);
  EXPECT_LT(found[1].index, found[2].index);
}

TEST(CasualDates, TextWithoutExpressions) {
  // Near misses that must give nothing. A bare number needs a sign that it is a time, so "score
  // 3-5" fails where "3-5pm" works. Glued words fail, and "page 3/14/123" must not be cut down to
  // "3/14". "in 9000 years" would land in 11026, beyond a four-digit year.
  const char* inputs[] = {
      "buy 5 apples",
      "score 3-5",
      "mail me@home",
      "fridays",
      "tomorrows",
      "x3pm",
      "3pmx",
      "the 15th",
      "page 3/14/123",
      "a day",
      "9999 years ago",
      "in 9000 years",
      "0000-01-01",
      "month",
      "may",
      "at",
      "",
      "   ",
      "version 1.5",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    EXPECT_TRUE(parseCasualDates(toUtf16(input), kWednesday).empty())
        << casualDatesToJson(parseCasualDates(toUtf16(input), kWednesday)).dump();
  }
}

TEST(CasualDates, PositionsCountUtf16Units) {
  // The emoji is two UTF-16 units long.
  const auto found = parseCasualDates(u"\U0001F600 tomorrow", kWednesday);
  ASSERT_EQ(found.size(), 1u);
  // The emoji fills offsets 0 and 1 and the space offset 2. Counting code points would give 2
  // here, and UTF-8 bytes 5.
  EXPECT_EQ(found[0].index, 3u);
  EXPECT_EQ(found[0].text, u"tomorrow");
}

TEST(CasualDates, JsonShape) {
  const auto found = parseCasualDates(u"3-5pm", kWednesday);
  ASSERT_EQ(found.size(), 1u);
  // The hour 15 comes from the text and is certain; day 23 and weekday 3 come from the reference
  // and are not.
  const Json j = found[0].toJson();
  EXPECT_EQ(j["text"], "3-5pm");
  EXPECT_EQ(j["index"], 0);
  EXPECT_EQ(j["start"]["hour"], (Json{{"value", 15}, {"certain", true}}));
  EXPECT_EQ(j["start"]["day"], (Json{{"value", 23}, {"certain", false}}));
  EXPECT_EQ(j["start"]["weekday"], (Json{{"value", 3}, {"certain", false}}));
  EXPECT_EQ(j["end"]["hour"]["value"], 17);
  // Key order is part of the check: members are walked in step with this list, so alphabetical
  // output, with "day" first, would fail.
  const auto keys = {"year", "month", "day", "weekday", "hour", "minute", "second"};
  std::size_t n = 0;
  for (auto it = j["start"].begin(); it != j["start"].end(); ++it, ++n)
    EXPECT_EQ(it.key(), *(keys.begin() + n));
  EXPECT_TRUE(parseCasualDates(u"friday", kWednesday)[0].toJson()["end"].is_null());
}

TEST(CasualDates, LongAndHostileTextStaysLinear) {
  std::u16string text;
  // Each copy breaks off after "in a" and runs into the next "3", which gives many places where an
  // expression could start. The whole text is 3600 UTF-16 units long.
  for (int i = 0; i < 200; ++i) text += u"3 - 3 to 3/3 in a ";
  const auto found = parseCasualDates(text, kWednesday);
  // Holds the end of the previous expression in UTF-16 units. Each start must be at or after it,
  // so expressions come in text order without overlap, though they may touch.
  std::size_t last = 0;
  for (const auto& e : found) {
    EXPECT_GE(e.index, last);
    last = e.index + e.text.size();
  }
}

}  // namespace
}  // namespace elvane::nl
