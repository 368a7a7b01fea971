#include "client/nl/query.h"

#include <gtest/gtest.h>

#include "client/nl/free_slots.h"
#include "client/nl/utf16.h"

namespace elvane::nl {
namespace {

// Wednesday 28 October 2026 at 10:00 local time. In New York the clocks go
// back on Sunday 1 November, so "this week" and "next 7 days" span the change;
// Tokyo has no daylight-saving time.
struct Zone {
  const char* name;
  const char* now;
};
// Both instants are 10:00 on the same local day: 14:00Z less 4 hours in New York, 01:00Z plus 9
// hours in Tokyo.
const Zone kZones[] = {{"America/New_York", "2026-10-28T14:00:00Z"}, {"Asia/Tokyo", "2026-10-28T01:00:00Z"}};

const std::vector<CalendarCandidate> kCalendars = {{"kids", "Kids"}, {"family", "Family"}, {"work", "Work"}};

// Gives local midnight as a UTC instant. In New York 28 October starts at 04:00Z but 4 November at
// 05:00Z, so expected bounds can't be found by adding multiples of 24 hours.
std::string midnight(const char* zone, int y, int m, int d) {
  return toInstantString(zonedFromFields(y, m, d, 0, 0, 0, zone));
}

std::string localTime(const char* zone, int y, int m, int d, int h, int min) {
  return toInstantString(zonedFromFields(y, m, d, h, min, 0, zone));
}

// Days of October/November 2026 as {month, day}.
struct Day {
  int month, day;
};

// A marker for expectQuery, needed because an empty id list already means that the question names
// no calendar.
const std::vector<std::string> kNoIds = {"(no ids)"};

struct Expected {
  std::string kind;
  std::vector<std::string> calendarIds;  // empty: no calendar names; kNoIds: names that resolve to none
  // Compared for free-slots rows only; the other kinds just write 0.
  int durationMinutes;
  // The end is exclusive: {10, 26} to {11, 2} covers Monday 26 October through Sunday 1 November.
  // Both are taken as days of 2026.
  Day from, to;  // range; from.month == 0: no range
  std::string label;
  std::optional<TimeWindow> window;
  std::optional<std::string> text;
  std::vector<std::string> warnings;
};

// Parses one line in one zone and compares each part of the result. An absent part is checked as
// strictly as a present one, so a range or calendar that the row doesn't expect fails.
void expectQuery(const std::string& line, const Expected& e, const Zone& zone) {
  SCOPED_TRACE(line + " in " + zone.name);
  ParsedQuery parsed = parseQuery(line, {zone.now, zone.name, kCalendars});
  const Query& q = parsed.query;
  EXPECT_EQ(q.kind, e.kind);
  if (e.calendarIds.empty()) {
    EXPECT_FALSE(q.calendars);
  } else {
    ASSERT_TRUE(q.calendars);
    // With kNoIds the calendars entry must exist and hold no ids, as for "@Gym", which is named
    // but unknown.
    EXPECT_EQ(q.calendars->ids, e.calendarIds == kNoIds ? std::vector<std::string>{} : e.calendarIds);
  }
  if (e.kind == "free-slots") {
    EXPECT_EQ(q.durationMinutes, e.durationMinutes);
  }
  if (e.from.month == 0) {
    EXPECT_FALSE(q.range);
  } else {
    ASSERT_TRUE(q.range);
    EXPECT_EQ(q.range->from, midnight(zone.name, 2026, e.from.month, e.from.day));
    EXPECT_EQ(q.range->to, midnight(zone.name, 2026, e.to.month, e.to.day));
    EXPECT_EQ(q.range->label, e.label);
  }
  EXPECT_EQ(q.window, e.window);
  EXPECT_EQ(q.text, e.text);
  // Compares the whole list, so an extra warning or a different order fails as well.
  EXPECT_EQ(parsed.warnings, e.warnings);
}

const std::string kAssumed = "assumed-duration: no duration given, using 60 minutes";

TEST(ParseQueryTest, EdgeCases) {
  // What a line leaves out depends on its kind: an agenda defaults to today, free slots to the
  // next 7 days and 60 minutes with a warning, and plain text gets no range. "between 9 and 5"
  // ends at 17:00 because 5 follows 9, while "after 5" has no earlier time and starts at 05:00.
  const std::pair<std::string, Expected> cases[] = {
      {"what's on @Kids this week", {"agenda", {"kids"}, 0, {10, 26}, {11, 2}, "this week", {}, {}, {}}},
      {"find 1h free on Family+Work Thursday",
       {"free-slots", {"family", "work"}, 60, {10, 29}, {10, 30}, "2026-10-29", {}, {}, {}}},
      {"when am I free tomorrow afternoon",
       {"free-slots", {}, 60, {10, 29}, {10, 30}, "tomorrow", TimeWindow{"12:00", "17:00"}, {}, {kAssumed}}},
      {"free between 9 and 5 next 2 weeks",
       {"free-slots",
        {},
        60,
        {10, 28},
        {11, 11},
        "next 2 weeks",
        TimeWindow{"09:00", "17:00"},
        {},
        {kAssumed}}},
      {"free after 5 today",
       {"free-slots", {}, 60, {10, 28}, {10, 29}, "today", TimeWindow{"05:00", "24:00"}, {}, {kAssumed}}},
      {"dentist", {"text", {}, 0, {0, 0}, {0, 0}, "", {}, "dentist", {}}},
      {"dentist tomorrow", {"text", {}, 0, {10, 29}, {10, 30}, "tomorrow", {}, "dentist", {}}},
      {"@Work", {"agenda", {"work"}, 0, {10, 28}, {10, 29}, "today", {}, {}, {}}},
      {"open slots for 90 minutes next friday",
       {"free-slots", {}, 90, {10, 30}, {10, 31}, "2026-10-30", {}, {}, {}}},
      {"free 0 min",
       {"free-slots",
        {},
        60,
        {10, 28},
        {11, 4},
        "next 7 days",
        {},
        {},
        {"invalid-duration: using 60 minutes"}}},
      {"free this weekend blah",
       {"free-slots",
        {},
        60,
        {10, 31},
        {11, 2},
        "this weekend",
        {},
        {},
        {kAssumed, "ignored-text: \"blah\""}}},
  };
  for (const Zone& zone : kZones) {
    for (const auto& [line, expected] : cases) expectQuery(line, expected, zone);
  }
}

TEST(ParseQueryTest, MoreQuestions) {
  // "wednesday" is today, but "next wed" skips today and gives 4 November. "next friday" in the
  // table above is 30 October, two days ahead, whereas the casual-date tests place "next friday"
  // in the following week. Hours and minutes add up, so "2h 15m" is 135. "after 25" names no hour
  // and is dropped, and "before noon" then sets a window from 00:00.
  const std::pair<std::string, Expected> cases[] = {
      {"", {"text", {}, 0, {0, 0}, {0, 0}, "", {}, "", {"empty-query"}}},
      {"  Work   stuff ", {"text", {}, 0, {0, 0}, {0, 0}, "", {}, "Work stuff", {}}},
      {"next 3 days", {"agenda", {}, 0, {10, 28}, {10, 31}, "next 3 days", {}, {}, {}}},
      {"in the next a week", {"agenda", {}, 0, {10, 28}, {11, 4}, "next 1 week", {}, {}, {}}},
      {"show me next month", {"agenda", {}, 0, {11, 1}, {12, 1}, "next month", {}, {}, {}}},
      {"agenda last week", {"agenda", {}, 0, {10, 19}, {10, 26}, "last week", {}, {}, {}}},
      {"events this month", {"agenda", {}, 0, {10, 1}, {11, 1}, "this month", {}, {}, {}}},
      {"what is on yesterday", {"agenda", {}, 0, {10, 27}, {10, 28}, "yesterday", {}, {}, {}}},
      {"tonight", {"agenda", {}, 0, {10, 28}, {10, 29}, "today", {}, {}, {}}},
      {"wednesday", {"agenda", {}, 0, {10, 28}, {10, 29}, "2026-10-28", {}, {}, {}}},
      {"next wed", {"agenda", {}, 0, {11, 4}, {11, 5}, "2026-11-04", {}, {}, {}}},
      {"this Thurday", {"agenda", {}, 0, {10, 29}, {10, 30}, "2026-10-29", {}, {}, {}}},
      {"next weekend", {"agenda", {}, 0, {11, 7}, {11, 9}, "next weekend", {}, {}, {}}},
      {"show Kids & Work dentist",
       {"agenda", {"kids", "work"}, 0, {10, 28}, {10, 29}, "today", {}, "dentist", {}}},
      {"what's on @Gym",
       {"agenda", kNoIds, 0, {10, 28}, {10, 29}, "today", {}, {}, {"unknown-calendar: \"Gym\""}}},
      {"free mornings @kids @2nd",
       {"free-slots",
        {"kids"},
        60,
        {10, 28},
        {11, 4},
        "next 7 days",
        TimeWindow{"06:00", "12:00"},
        {},
        {"unknown-calendar: \"2nd\"", kAssumed}}},
      // A window phrase that does not read stops the window rules; the rest is ignored text.
      {"free from 5pm to 3pm before noon",
       {"free-slots",
        {},
        60,
        {10, 28},
        {11, 4},
        "next 7 days",
        {},
        {},
        {kAssumed, "ignored-text: \"before noon\""}}},
      {"free after 25 before noon",
       {"free-slots",
        {},
        60,
        {10, 28},
        {11, 4},
        "next 7 days",
        TimeWindow{"00:00", "12:00"},
        {},
        {kAssumed}}},
      {"available evenings for an hour and a half",
       {"free-slots", {}, 90, {10, 28}, {11, 4}, "next 7 days", TimeWindow{"17:00", "22:00"}, {}, {}}},
      {"free half an hour", {"free-slots", {}, 30, {10, 28}, {11, 4}, "next 7 days", {}, {}, {}}},
      {"free 1.5 hours", {"free-slots", {}, 90, {10, 28}, {11, 4}, "next 7 days", {}, {}, {}}},
      {"free 2h 15m", {"free-slots", {}, 135, {10, 28}, {11, 4}, "next 7 days", {}, {}, {}}},
      // However many digits are typed, the duration saturates instead of failing.
      {"free 99999999999999999999h",
       {"free-slots", {}, 1'000'000'000, {10, 28}, {11, 4}, "next 7 days", {}, {}, {}}},
      {"open time until 14:30 two hours",
       {"free-slots", {}, 120, {10, 28}, {11, 4}, "next 7 days", TimeWindow{"00:00", "14:30"}, {}, {}}},
      {"free on Family, please?",
       {"free-slots", {"family"}, 60, {10, 28}, {11, 4}, "next 7 days", {}, {}, {kAssumed}}},
  };
  for (const Zone& zone : kZones) {
    for (const auto& [line, expected] : cases) expectQuery(line, expected, zone);
  }
}

TEST(ParseQueryTest, AmbiguousCalendarAndJson) {
  QueryOptions options{"2026-10-28T14:00:00Z", "America/New_York", {{"f1", "Family"}, {"f2", "Friends"}}};
  ParsedQuery parsed = parseQuery("show @F", options);
  // "F" begins both names, so neither is chosen: ids stays empty, both candidates are listed, and
  // the question still gets its default range.
  EXPECT_EQ(parsed.warnings, (std::vector<std::string>{"ambiguous-calendar: \"F\" matches 2 calendars"}));
  // The dumped text is compared whole, which fixes key order and shows which keys each kind has: a
  // text question has no window or duration, and free slots have no text.
  EXPECT_EQ(
      toJson(parsed).dump(),
      R"({"query":{"kind":"agenda","calendars":{"names":["F"],"ids":[],"unresolved":[],)"
      R"("ambiguous":[{"name":"F","candidates":["f1","f2"]}]},"range":{"from":"2026-10-28T04:00:00.000Z",)"
      R"("to":"2026-10-29T04:00:00.000Z","label":"today"},"text":null},"warnings":["ambiguous-calendar: \"F\" matches 2 calendars"]})");
  EXPECT_EQ(toJson(parseQuery("dentist", options)).dump(),
            R"({"query":{"kind":"text","text":"dentist","calendars":null,"range":null},"warnings":[]})");
  EXPECT_EQ(
      toJson(parseQuery("free 45 min mornings", options).query).dump(),
      R"({"kind":"free-slots","calendars":null,"durationMinutes":45,"range":{"from":"2026-10-28T04:00:00.000Z",)"
      R"("to":"2026-11-04T05:00:00.000Z","label":"next 7 days"},"window":{"start":"06:00","end":"12:00"}})");
}

TEST(ParseQueryTest, CasualDateGivesADayRange) {
  ParsedQuery parsed = parseQuery("what's on march 3", {"2026-10-28T01:00:00Z", "Asia/Tokyo", kCalendars});
  ASSERT_TRUE(parsed.query.range);
  EXPECT_EQ(parsed.query.range->label, "2027-03-03");
  // 3 March 2026 has passed, so the date falls in 2027. Midnight in Tokyo is 15:00Z on the day
  // before.
  EXPECT_EQ(parsed.query.range->from, "2027-03-02T15:00:00.000Z");
  EXPECT_EQ(parsed.query.text, std::nullopt);
}

TEST(ParseQueryTest, BadZoneOrNowRaises) {
  try {
    parseQuery("x", {"2026-10-28T14:00:00Z", "Mars/Base", {}});
    // Reached only if nothing was thrown; without it a call that accepts the bad zone would pass.
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), "invalid-zone");
  }
  try {
    parseQuery("x", {"yesterday", "UTC", {}});
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), "invalid-instant");
  }
}

// The second argument is an earlier time in minutes. An hour without am or pm that is not later
// than it moves by 12 hours: "5" after 540 goes from 300 to 1020, and "9" after 540, being equal,
// to 1260. "10" is already later and stays 600, and "7 a" stays 420 after 600 because it is
// marked.
TEST(QueryPartsTest, MinutesOfDay) {
  struct Case {
    std::u16string time;
    std::optional<int> earlier;
    std::optional<int> minutes;
  };
  // "Midnight" is the end of the day, 1440, while "12am" is its start, 0. Minute 60 and hour 25
  // give no value, but hour 24 is accepted as 1440.
  const Case cases[] = {
      {u"noon", {}, 720}, {u"Midnight", {}, 1440}, {u"12am", {}, 0},  {u"12 pm", {}, 720}, {u"5", {}, 300},
      {u"5", 540, 1020},  {u"9:30p", {}, 1290},    {u"10", 540, 600}, {u"9", 540, 1260},   {u"25", {}, {}},
      {u"9:60", {}, {}},  {u"24", {}, 1440},       {u"13", 540, 780}, {u"7 a", 600, 420},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(minutesOfDay(c.time, c.earlier), c.minutes) << toUtf8(c.time);
  }
  EXPECT_EQ(formatMinutesOfDay(0), "00:00");
  EXPECT_EQ(formatMinutesOfDay(1290), "21:30");
  // Values past the end of the day are held at 24:00; 1470 would otherwise read 24:30.
  EXPECT_EQ(formatMinutesOfDay(1470), "24:00");
}

TEST(QueryPartsTest, ScannerTakesWhatItMatched) {
  QueryScanner s(u"free @Kids+\"Big Team\". and @2nd now");
  auto names = findCalendarMentions(s);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"Kids", "Big Team", "2nd"}));
  // Taken text is replaced by as many spaces, so the offsets of what remains don't shift and the
  // words on either side don't join.
  EXPECT_EQ(toUtf8(s.text()), "free                 . and      now");
  QueryScanner bare(u"free on kids  soccer+Work tomorrow");
  auto found = findCalendarNames(bare, {{"k", "Kids Soccer"}, {"kk", "Kids"}, {"w", "Work"}});
  ASSERT_TRUE(found);
  // The longer name wins over "Kids", and the two typed spaces still match. The result is the text
  // as typed with its spacing reduced to one space, not the calendar's own spelling.
  EXPECT_EQ(*found, (std::vector<std::string>{"kids soccer", "Work"}));
  // A name has to end at a word boundary, so "Work" is not found inside "Workday".
  QueryScanner glued(u"free on Workday");
  EXPECT_FALSE(findCalendarNames(glued, kCalendars));
}

TEST(QueryPartsTest, ManyLongCalendarNamesStillReadAndNeverBreakThePattern) {
  std::vector<CalendarCandidate> many;
  for (int i = 0; i < 2000; ++i) {
    // The names are full of regex syntax, including \E, which ends a \Q quotation and would break
    // a name pasted between the two. Together they come to about 95,000 characters.
    many.push_back({"c" + std::to_string(i),
                    "Team (" + std::to_string(i) + ") calendar \\E.*+? " + std::string(20, 'x')});
  }
  // The two names that the question uses come last, so reading just the first part of the list
  // would miss them.
  many.push_back({"w", "Work"});
  many.push_back({"e", "Caf\u00E9 \U0001F600"});
  ParsedQuery parsed =
      parseQuery("free on work and caf\u00E9  \U0001F600", {"2026-10-28T14:00:00Z", "UTC", many});
  ASSERT_TRUE(parsed.query.calendars);
  EXPECT_EQ(parsed.query.calendars->ids, (std::vector<std::string>{"w", "e"}));
}

TEST(FreeSlotsTest, GapsBetweenEvents) {
  // The first two events overlap and are out of order; together they block 09:00 to 11:00. The
  // cancelled event blocks nothing, and entries with unreadable or absent times are skipped.
  Json events = Json::parse(R"([
    {"start_at": "2026-10-28T09:30:00Z", "end_at": "2026-10-28T11:00:00Z", "status": "confirmed"},
    {"start_at": "2026-10-28T09:00:00Z", "end_at": "2026-10-28T10:00:00Z", "status": "confirmed"},
    {"start_at": "2026-10-28T12:00:00Z", "end_at": "2026-10-28T15:00:00Z", "status": "cancelled"},
    {"start_at": "garbage", "end_at": "2026-10-28T15:00:00Z"},
    {"title": "no times"}
  ])");
  // With no window given, each day is searched from 08:00 to 20:00 local time, which sets the
  // outer ends of the two slots.
  auto slots = findFreeSlots(events, "2026-10-28T00:00:00.000Z", "2026-10-29T00:00:00.000Z", 60, "UTC", {});
  EXPECT_EQ(slots, (std::vector<FreeSlot>{{"2026-10-28T08:00:00.000Z", "2026-10-28T09:00:00.000Z"},
                                          {"2026-10-28T11:00:00.000Z", "2026-10-28T20:00:00.000Z"}}));
  EXPECT_EQ(toJson(slots[0]).dump(),
            R"({"start":"2026-10-28T08:00:00.000Z","end":"2026-10-28T09:00:00.000Z"})");
  // A two-hour duration drops the one-hour gap; slots are whole gaps.
  auto longer = findFreeSlots(events, "2026-10-28T00:00:00Z", "2026-10-29T00:00:00Z", 120, "UTC", {});
  EXPECT_EQ(longer, (std::vector<FreeSlot>{{"2026-10-28T11:00:00.000Z", "2026-10-28T20:00:00.000Z"}}));
}

TEST(FreeSlotsTest, RangeStartWindowAndDays) {
  // A range that starts at 15:00 begins that day's first slot at 15:00; later days use the whole window.
  auto slots = findFreeSlots(Json::array(), "2026-10-28T15:00:00Z", "2026-10-30T00:00:00Z", 60, "UTC",
                             TimeWindow{"09:00", "24:00"});
  // An end of 24:00 comes out as midnight of the following day.
  EXPECT_EQ(slots, (std::vector<FreeSlot>{{"2026-10-28T15:00:00.000Z", "2026-10-29T00:00:00.000Z"},
                                          {"2026-10-29T09:00:00.000Z", "2026-10-30T00:00:00.000Z"}}));
  // The default range of a free-time question starts at today's midnight: 08:00 today is listed at 10:00.
  ParsedQuery parsed = parseQuery("free today", {"2026-10-28T14:00:00Z", "America/New_York", {}});
  auto today = findFreeSlots(Json::array(), parsed.query.range->from, parsed.query.range->to, 60,
                             "America/New_York", parsed.query.window);
  ASSERT_EQ(today.size(), 1u);
  EXPECT_EQ(today[0].start, localTime("America/New_York", 2026, 10, 28, 8, 0));
}

TEST(FreeSlotsTest, AllDayEventsBlockTheDayUnlessTransparent) {
  const char* allDay = R"({"all_day": true, "start_at": "2026-10-28T00:00:00Z", "end_at": "2026-10-29T00:00:00Z")";
  const char* timed = R"({"all_day": false, "start_at": "2026-10-28T08:00:00Z", "end_at": "2026-10-28T20:00:00Z")";
  struct Case {
    const char* name;
    std::string event;
    bool blocks;
  };
  const Case cases[] = {
      {"a birthday the calendar marks transparent", std::string(allDay) + R"(, "transparency": "transparent"})", false},
      {"an all-day trip that takes the day", std::string(allDay) + R"(, "transparency": "opaque"})", true},
      {"an all-day event that says nothing", std::string(allDay) + "}", true},
      {"a timed event, transparent or not", std::string(timed) + R"(, "transparency": "transparent"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json events = Json::array({Json::parse(c.event)});
    auto slots = findFreeSlots(events, "2026-10-28T00:00:00Z", "2026-10-29T00:00:00Z", 60, "UTC", {});
    EXPECT_EQ(slots.empty(), c.blocks);
  }
}

TEST(FreeSlotsTest, WindowFollowsLocalTimeAcrossTheClockChange) {
  const char* zone = "America/New_York";
  // This two-day range lasts 49 hours. Adding 24 hours to the first slot's start would give 12:00Z
  // on 1 November, which is 07:00 local, so each day's window has to be built from local time.
  auto slots =
      findFreeSlots(Json::array(), midnight(zone, 2026, 10, 31), midnight(zone, 2026, 11, 2), 60, zone, {});
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].start, "2026-10-31T12:00:00.000Z");  // 08:00 EDT
  EXPECT_EQ(slots[1].start, "2026-11-01T13:00:00.000Z");  // 08:00 EST
  EXPECT_EQ(slots[1].end, "2026-11-02T01:00:00.000Z");    // 20:00 EST
}

}  // namespace
}  // namespace elvane::nl
