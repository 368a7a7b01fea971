// The server's recurrence rules answer as the client's walker does: the same occurrences and the
// same judgement of which rule texts are valid.
#include "server/calendars/recurrence.h"

#include <gtest/gtest.h>

#include "server/calendars/calendar_object.h"
#include "server/calendars/ics_feed.h"

namespace elvane::server {
namespace {

// The accepted rows show that an "RRULE:" prefix, lower case and a negative month day are allowed.
// The refused ones show that FREQ is required, that COUNT must be above zero and cannot stand
// beside UNTIL, and that a piece with a value but no name is an error, unlike an empty piece.
TEST(ServerRecurrenceTest, RuleTextsAreJudgedLikeTheClientJudgesThem) {
  struct Case {
    const char* rule;
    bool valid;
  };
  const Case cases[] = {
      {"FREQ=DAILY", true},
      {"RRULE:FREQ=DAILY", true},
      {"freq=weekly;byday=mo,we", true},
      {"FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=3", true},
      {"FREQ=DAILY;;", true},  // an empty piece is skipped, as the client skips it
      {"FREQ=DAILY;=2", false},
      {"FREQ=DAILY;COUNT=0", false},
      {"FREQ=DAILY;COUNT=2;UNTIL=20260301T000000Z", false},
      {"FREQ=SOMETIMES", false},
      {"BYDAY=MO", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidRule(c.rule), c.valid) << c.rule;
}

// "After" is strict: asked from 05:30Z, which is itself an occurrence, the hourly rule answers
// 06:30Z. For the same reason the COUNT=2 series, asked from its second and last start, has
// nothing left.
TEST(ServerRecurrenceTest, NextOccurrencesFollowTheSharedWalker) {
  struct Case {
    const char* name;
    const char* rule;
    CivilDateTime start;
    bool allDay;
    const char* zone;
    const char* after;
    const char* expected;  // nullptr: none
  };
  // Berlin moves its clocks forward on 29 March 2026, so a daily 09:00 is 08:00Z on the 28th but
  // 07:00Z on the 29th. The all-day row steps from Thursday 5 March to Thursday 19 March, whose
  // midnight in Berlin is 23:00Z on the 18th.
  const Case cases[] = {
      // 00:30, 01:30 EDT, 01:30 EST, 02:30 EST: an hourly rule keeps its 60 minutes across the fall-back.
      {"hourly over the fall-back",
       "FREQ=HOURLY",
       {2026, 11, 1, 0, 30, 0},
       false,
       "America/New_York",
       "2026-11-01T05:10:00Z",
       "2026-11-01T05:30:00.000Z"},
      {"hourly after the repeated hour",
       "FREQ=HOURLY",
       {2026, 11, 1, 0, 30, 0},
       false,
       "America/New_York",
       "2026-11-01T05:30:00Z",
       "2026-11-01T06:30:00.000Z"},
      {"daily keeps its wall-clock time",
       "FREQ=DAILY",
       {2026, 3, 27, 9, 0, 0},
       false,
       "Europe/Berlin",
       "2026-03-28T12:00:00Z",
       "2026-03-29T07:00:00.000Z"},
      {"count used up",
       "FREQ=DAILY;COUNT=2",
       {2026, 3, 2, 9, 0, 0},
       false,
       "UTC",
       "2026-03-03T09:00:00Z",
       nullptr},
      {"every other week",
       "FREQ=WEEKLY;INTERVAL=2;BYDAY=TH",
       {2026, 3, 5, 0, 0, 0},
       true,
       "Europe/Berlin",
       "2026-03-06T12:00:00Z",
       "2026-03-18T23:00:00.000Z"},
  };
  for (const Case& c : cases) {
    std::optional<Occurrence> next = nextAfter(c.rule, c.start, c.allDay, c.zone, *parseInstant(c.after));
    if (c.expected == nullptr) {
      EXPECT_FALSE(next) << c.name;
      // There is no occurrence to read in this case, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(next) << c.name;
    EXPECT_EQ(formatInstant(next->start), c.expected) << c.name;
  }
}

TEST(ServerRecurrenceTest, ExpansionListsTheOccurrencesOfAWindow) {
  // The series starts on Monday 2 March, before the window opens, so the first start listed is
  // Wednesday the 4th. 10:00 in Berlin is 09:00Z on all three days.
  auto all = expandRule("FREQ=WEEKLY;BYDAY=MO,WE", {2026, 3, 2, 10, 0, 0}, false, "Europe/Berlin",
                        *parseInstant("2026-03-03T00:00:00Z"), *parseInstant("2026-03-12T00:00:00Z"), 100);
  ASSERT_TRUE(all);
  std::vector<std::string> starts;
  for (const Occurrence& o : *all) starts.push_back(formatInstant(o.start));
  EXPECT_EQ(starts, (std::vector<std::string>{"2026-03-04T09:00:00.000Z", "2026-03-09T09:00:00.000Z",
                                              "2026-03-11T09:00:00.000Z"}));
  // An invalid rule gives no list at all, which a caller can tell apart from a valid rule with an
  // empty window.
  EXPECT_FALSE(expandRule("FREQ=DAILY;=2", {2026, 3, 2, 10, 0, 0}, false, "UTC", 0, 1, 10));
}

// "This and following": the head ends where the tail begins, the tail keeps the series' end, and
// together they have exactly the series' occurrences.
TEST(ServerRecurrenceTest, ASplitSeriesKeepsItsEnd) {
  // Worked through for the first row: daily at 09:00 in Berlin from 2 March, index 3 is 5 March at
  // 08:00Z. The head ends one second earlier, at 07:59:59Z, and keeps three starts, so the tail
  // gets 10 - 3 = 7. The all-day row has its index 4 on Saturday 21 March, whose midnight is
  // 23:00Z on the 20th, hence an UNTIL of 22:59:59Z and 6 - 4 = 2 left. A rule with UNTIL or
  // without an end passes to the tail unchanged.
  struct Case {
    const char* name;
    const char* rule;
    CivilDateTime start;
    bool allDay;
    int splitAt;  // the index of the occurrence the tail starts with
    const char* head;
    const char* tail;
  } cases[] = {
      {"a counted rule", "FREQ=DAILY;COUNT=10", {2026, 3, 2, 9, 0, 0}, false, 3,
       "FREQ=DAILY;UNTIL=20260305T075959Z", "FREQ=DAILY;COUNT=7"},
      {"a counted rule in lower case", "freq=daily;count=10", {2026, 3, 2, 9, 0, 0}, false, 3,
       "freq=daily;UNTIL=20260305T075959Z", "freq=daily;COUNT=7"},
      {"a rule with UNTIL", "FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20260420T235959Z", {2026, 3, 2, 9, 0, 0}, false, 2,
       "FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20260309T075959Z", "FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20260420T235959Z"},
      {"a rule without an end", "FREQ=WEEKLY;INTERVAL=2", {2026, 3, 2, 9, 0, 0}, false, 1,
       "FREQ=WEEKLY;INTERVAL=2;UNTIL=20260316T075959Z", "FREQ=WEEKLY;INTERVAL=2"},
      {"an all-day counted rule", "FREQ=WEEKLY;BYDAY=SA,SU;COUNT=6", {2026, 3, 7, 0, 0, 0}, true, 4,
       "FREQ=WEEKLY;BYDAY=SA,SU;UNTIL=20260320T225959Z", "FREQ=WEEKLY;BYDAY=SA,SU;COUNT=2"},
  };
  const std::string zone = "Europe/Berlin";
  // One window for the series and both halves, wide enough for every case; it is also what bounds
  // the rule without an end.
  const Millis from = *parseInstant("2026-01-01T00:00:00Z");
  const Millis until = *parseInstant("2027-01-01T00:00:00Z");
  auto starts = [&](const std::string& rule, const CivilDateTime& start, bool allDay) {
    std::vector<std::string> out;
    // Kept in a named variable because looping straight over value() of a temporary would leave
    // the loop reading a destroyed list. For a rejected rule value() throws, so it cannot pass for
    // an empty list.
    const std::optional<std::vector<Occurrence>> occurrences = expandRule(rule, start, allDay, zone, from, until, 500);
    for (const Occurrence& o : occurrences.value()) out.push_back(formatInstant(o.start));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> all = starts(c.rule, c.start, c.allDay);
    // Guards the index used on the next line.
    ASSERT_GT(all.size(), static_cast<std::size_t>(c.splitAt));
    const Millis at = *parseInstant(all[c.splitAt]);
    const SplitRule split = splitRule(c.rule, c.start, c.allDay, zone, at);
    EXPECT_EQ(split.head, c.head);
    EXPECT_EQ(split.tail, c.tail);
    ASSERT_TRUE(isValidRule(split.head));
    ASSERT_TRUE(isValidRule(split.tail));
    std::vector<std::string> joined = starts(split.head, c.start, c.allDay);
    // The tail is walked from its own first start, turned back into wall-clock time in the zone:
    // 08:00Z becomes 09:00 on 5 March. Walking it from the original start would apply its reduced
    // COUNT to the wrong days.
    for (const std::string& s : starts(split.tail, instantToZoned(at, zone), c.allDay)) joined.push_back(s);
    // The order is compared too, so an occurrence lost or doubled at the split fails here.
    EXPECT_EQ(joined, all);
  }
}

// The window holds the starts before its end, not the one at it; COUNT counts from the
// series' start, not from the window's; a rule given a new end keeps neither COUNT nor UNTIL.
TEST(ServerRecurrenceTest, TheWindowEndIsOpenCountCountsFromTheStartAndANewEndReplacesBoth) {
  auto starts = [](const std::string& rule, const char* from, const char* until) {
    // A rejected rule becomes an empty list, which fails below because both expected lists hold
    // starts.
    auto all = expandRule(rule, {2026, 3, 2, 10, 0, 0}, false, "UTC", *parseInstant(from), *parseInstant(until), 100);
    std::vector<std::string> out;
    for (const Occurrence& o : all.value_or(std::vector<Occurrence>{})) out.push_back(formatInstant(o.start));
    return out;
  };
  // A start exactly at the beginning of the window is in; the one exactly at its end, on 4 March,
  // is out.
  EXPECT_EQ(starts("FREQ=DAILY", "2026-03-02T10:00:00Z", "2026-03-04T10:00:00Z"),
            (std::vector<std::string>{"2026-03-02T10:00:00.000Z", "2026-03-03T10:00:00.000Z"}));
  // The three starts are 2, 3 and 4 March, and the window cuts off the first. Counting from the
  // window would wrongly add 5 March.
  EXPECT_EQ(starts("FREQ=DAILY;COUNT=3", "2026-03-03T00:00:00Z", "2026-03-31T00:00:00Z"),
            (std::vector<std::string>{"2026-03-03T10:00:00.000Z", "2026-03-04T10:00:00.000Z"}));
  // Without a new end the rule simply becomes endless; its other parts keep their order, and below
  // a new UNTIL is put last.
  EXPECT_EQ(ruleEndingAt("FREQ=DAILY;COUNT=5;INTERVAL=2", std::nullopt), "FREQ=DAILY;INTERVAL=2");
  EXPECT_EQ(ruleEndingAt("FREQ=DAILY;UNTIL=20260401T000000Z", *parseInstant("2026-03-10T09:30:00Z")),
            "FREQ=DAILY;UNTIL=20260310T093000Z");
}

// Calendar data walks its rules with the same walker; RDATE adds occurrences, EXDATE takes them away.
TEST(ServerRecurrenceTest, CalendarDataWalksItsRulesWithTheSharedWalker) {
  // Watch crosses the night when New York sets its clocks back: 00:30, 01:30, 01:30 again and
  // 02:30 local time are four starts exactly one hour apart in UTC. Yoga has weekly starts on 2
  // and 9 November, one date added on the 5th and the 9th taken out.
  const char* feed = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Test//EN
BEGIN:VEVENT
UID:watch@test
DTSTAMP:20260101T000000Z
DTSTART;TZID=America/New_York:20261101T003000
DURATION:PT10M
RRULE:FREQ=HOURLY;COUNT=4
SUMMARY:Watch
END:VEVENT
BEGIN:VEVENT
UID:yoga@test
DTSTAMP:20260101T000000Z
DTSTART:20261102T180000Z
DURATION:PT1H
RRULE:FREQ=WEEKLY;COUNT=2
RDATE:20261105T180000Z
EXDATE:20261109T180000Z
SUMMARY:Yoga
END:VEVENT
END:VCALENDAR
)";
  // The zone passed here does not affect these events, as their times carry either a TZID or a Z.
  ParsedFeed parsed = parseFeed(feed, *parseInstant("2026-10-01T00:00:00Z"),
                                *parseInstant("2026-12-01T00:00:00Z"), "Europe/Berlin");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  std::vector<std::string> watch, yoga;
  // Whatever is not titled Watch goes into the yoga list, so an unexpected event would show up
  // there.
  for (const FeedEvent& e : parsed.events)
    (e.title == "Watch" ? watch : yoga).push_back(formatInstant(e.start));
  EXPECT_EQ(watch, (std::vector<std::string>{"2026-11-01T04:30:00.000Z", "2026-11-01T05:30:00.000Z",
                                             "2026-11-01T06:30:00.000Z", "2026-11-01T07:30:00.000Z"}));
  // The excluded 9 November still uses up one of the two counted starts; otherwise the series
  // would run on to 16 November.
  EXPECT_EQ(yoga, (std::vector<std::string>{"2026-11-02T18:00:00.000Z", "2026-11-05T18:00:00.000Z"}));
}

// "This and following" on a calendar object: the tail keeps what is left of the COUNT as the feed
// reader counts the occurrences, so the head and the tail together read as the series did.
TEST(ServerRecurrenceTest, ASplitCalendarObjectKeepsTheRestOfItsCount) {
  // This name is not in the time zone database, so its offsets can come only from this component:
  // UTC-4 from the second Sunday in March, UTC-5 from the first Sunday in November. The case using
  // it runs from 6 to 10 March 2026 and so crosses the change on the 8th.
  const std::string customZone = R"(BEGIN:VTIMEZONE
TZID:Custom Eastern
BEGIN:STANDARD
DTSTART:19701101T020000
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700308T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
END:DAYLIGHT
END:VTIMEZONE
)";
  // The tail's COUNT is the series' COUNT minus the occurrences before the split, not a difference
  // of clock times. Across the hour shown twice, the starts before 02:30 are 00:30, 01:30 and
  // 01:30, so 6 - 3 = 3 remain, while the clock has moved on by only two hours.
  struct Case {
    const char* name;
    std::string zones;  // VTIMEZONE components
    const char* times;  // DTSTART, DTEND or DURATION, RRULE
    int splitAt;        // the index of the occurrence the tail starts with
    const char* count;  // the tail's
  } cases[] = {
      {"hourly across the night that skips 02:00", "",
       "DTSTART;TZID=America/New_York:20260308T000000\nDURATION:PT30M\nRRULE:FREQ=HOURLY;COUNT=10", 3, "COUNT=7"},
      {"hourly across the hour shown twice", "",
       "DTSTART;TZID=America/New_York:20261101T003000\nDURATION:PT10M\nRRULE:FREQ=HOURLY;COUNT=6", 3, "COUNT=3"},
      {"daily in a zone the calendar defines", customZone,
       "DTSTART;TZID=Custom Eastern:20260306T090000\nDURATION:PT1H\nRRULE:FREQ=DAILY;COUNT=5", 3, "COUNT=2"},
      {"all-day, read west of UTC", "",
       "DTSTART;VALUE=DATE:20260302\nDTEND;VALUE=DATE:20260303\nRRULE:FREQ=WEEKLY;COUNT=4", 2, "COUNT=2"},
  };
  const std::string zone = "America/New_York";  // the user's: dates and the split's instant
  const Millis from = *parseInstant("2026-01-01T00:00:00Z");
  const Millis until = *parseInstant("2027-01-01T00:00:00Z");
  auto read = [&](const std::string& ics) {
    ParsedFeed parsed = parseFeed(ics, from, until, zone);
    // An EXPECT, since a fatal ASSERT returns without a value and would not compile in a lambda
    // that returns the events.
    EXPECT_TRUE(parsed.ok) << parsed.error << "\n" << ics;
    return parsed.events;
  };
  auto starts = [](const std::vector<FeedEvent>& events) {
    std::vector<std::string> out;
    for (const FeedEvent& e : events) out.push_back(formatInstant(e.start));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The zone component goes ahead of the event that refers to it, and is empty for zones known
    // by name. The times carry no final line break, so the next piece begins with one.
    const std::string ics = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\n" + c.zones +
                            "BEGIN:VEVENT\nUID:series@test\nDTSTAMP:20260101T000000Z\n" + c.times +
                            "\nSUMMARY:Series\nEND:VEVENT\nEND:VCALENDAR\n";
    const std::vector<FeedEvent> all = read(ics);
    ASSERT_GT(all.size(), static_cast<std::size_t>(c.splitAt));
    const FeedEvent& first = all[c.splitAt];
    // Both halves are cut from the same untouched text, using the key the reader gave this
    // occurrence in the full series.
    const std::optional<std::string> head = endSeriesBefore(ics, first.occurrenceKey);
    // The empty edit leaves the tail's occurrences as they were; any change of time would break
    // the comparison at the end.
    const std::optional<std::string> tail =
        seriesFrom(ics, EditedOccurrence{first.occurrenceKey, first.start, first.end}, "tail@test", EventEdit{});
    // Both results are optional and are dereferenced below, so the case stops here if either is
    // missing.
    ASSERT_TRUE(head && tail);
    // This looks only for the text of the count; that the count is right for the reader is shown
    // by the joined starts.
    EXPECT_NE(tail->find(c.count), std::string::npos) << *tail;
    // Head and tail go back through the feed reader with the same window and zone as the full
    // series, so any difference comes from the split itself.
    std::vector<std::string> joined = starts(read(*head));
    for (const std::string& s : starts(read(*tail))) joined.push_back(s);
    EXPECT_EQ(joined, starts(all));
  }
}

}  // namespace
}  // namespace elvane::server
