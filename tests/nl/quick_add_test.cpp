/*
 * Feeds typed one-line entries to parseQuickAdd and checks the title, due value, recurrence,
 * calendar, tokens and warnings that come back. The main table states due values as local text, so
 * one row can hold in both zones of kZones: optionsAt turns a local clock reading into the instant
 * the parser needs, and describeDue turns the parsed due back into local text. Tests on clock
 * changes and on seconds compare UTC strings directly, because local text would hide what they
 * check. The rest look at single parts of the result, such as calendar ids, placement, JSON keys
 * and error codes.
 */
#include "client/nl/quick_add.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/nl/engine_error.h"
#include "client/nl/zoned_time.h"

namespace elvane::nl {
namespace {

// Lines are read on Wednesday 23 December 2026 at 10:00 in the user's zone, in
// a zone that keeps daylight saving time and in one that does not.
const char* const kZones[] = {"America/New_York", "Asia/Tokyo"};

// Default calendars for optionsAt. Rows rely on these names: "@Family" finds one, "@Family+Work"
// finds both, and "@Gym" finds none and so brings a warning.
const std::vector<CalendarCandidate> kFamilyAndWork = {{"cal-family", "Family"}, {"cal-work", "Work"}};

// Builds "now" from a local time in December 2026 and passes it on as a UTC instant. With hour 10,
// Tokyo gives 01:00Z and New York gives 15:00Z on the 23rd. The day comes last, so a caller that
// changes it must also spell out the minute and the calendars.
QuickAddOptions optionsAt(const char* zone, int hour, int minute = 0,
                          std::vector<CalendarCandidate> calendars = kFamilyAndWork, int day = 23) {
  return QuickAddOptions{toInstantString(zonedFromFields(2026, 12, day, hour, minute, 0, zone)), zone,
                         std::move(calendars)};
}

// "" for no due, "date YYYY-MM-DD" for a date, "at YYYY-MM-DD HH:MM:SS" for a
// date-time read back in the zone.
std::string describeDue(const std::optional<TimeValue>& due, const char* zone) {
  if (!due) return "";
  // A date is looked for first. Past this line the due must hold a date-time, because the next
  // step dereferences it unchecked.
  if (due->date) return "date " + *due->date;
  // The instant has to be read in the same zone that optionsAt used. "call @3pm" in Tokyo is
  // stored as 06:00Z and reads 15:00 only after this conversion.
  const ZonedDateTime t = parseInstant(*due->dateTime, zone);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "at %04d-%02d-%02d %02d:%02d:%02d", t.year(), t.month(), t.day(),
                t.hour(), t.minute(), t.second());
  return buffer;
}

// One line with its expected result. The due column uses the form describeDue returns, and an
// empty title means that the phrases took the whole line.
struct Row {
  const char* line;
  int hour;  // of now, local
  const char* title;
  const char* due;
  const char* rrule;  // "" for none
  std::vector<std::string> warnings;
  // Last and with a default, so that a row can leave it out. The second "until the 31st" row sets
  // it to 30, which moves the first Monday past the end of the rule.
  int day = 23;  // of now, in December 2026
};

TEST(QuickAdd, LinesOfTheTable) {
  // The expected values depend on the hour. "eod" means 17:00 when read at 10:00, but 23:59 when
  // read at 18:00. "call @3pm" read at 16:00 moves to the next day, and "standup every weekday at
  // 9:30am" read at 10:00 starts on Thursday the 24th. A rule without any occurrence keeps its
  // rrule and loses its due, while COUNT together with UNTIL loses both. A second date that finds
  // no use stays in the title and is named in a warning.
  const Row rows[] = {
      {"dentist next Tue 3pm @Family", 10, "dentist", "at 2026-12-29 15:00:00", "", {}},
      {"Request PTO before \"Doctor\"", 10, "Request PTO", "", "", {}},
      {"pay rent every month on the 1st", 10, "pay rent", "date 2027-01-01", "FREQ=MONTHLY;BYMONTHDAY=1", {}},
      {"standup every weekday at 9:30am",
       10,
       "standup",
       "at 2026-12-24 09:30:00",
       "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
       {}},
      {"water plants every! 3 days", 10, "water plants", "date 2026-12-23", "", {}},
      {"gym every monday until the 31st",
       10,
       "gym",
       "date 2026-12-28",
       "FREQ=WEEKLY;BYDAY=MO;UNTIL=20261231",
       {}},
      // On Wednesday the 30th the 31st comes before the next Monday.
      {"gym every monday until the 31st",
       10,
       "gym",
       "",
       "FREQ=WEEKLY;BYDAY=MO;UNTIL=20261231",
       {"recurrence-has-no-occurrences"},
       30},
      {"run every day starting tomorrow at 7am", 10, "run", "date 2026-12-24", "FREQ=DAILY", {}},
      {"report due end of week", 10, "report", "at 2026-12-25 17:00:00", "", {}},
      {"eod", 18, "", "at 2026-12-23 23:59:00", "", {"empty-title"}},
      {"eod", 10, "", "at 2026-12-23 17:00:00", "", {"empty-title"}},
      {"report by eod", 10, "report", "at 2026-12-23 17:00:00", "", {}},
      {"rent by the end of the month", 10, "rent", "at 2026-12-31 17:00:00", "", {}},
      {"plan eow", 10, "plan", "at 2026-12-25 17:00:00", "", {}},
      {"pay bill tomorrow or the 15th",
       10,
       "pay bill or the 15th",
       "date 2026-12-24",
       "",
       {"extra-date: \"the 15th\" left in title"}},
      {"stretch every day until friday", 10, "stretch", "date 2026-12-23", "FREQ=DAILY;UNTIL=20261225", {}},
      {"conference tomorrow until friday",
       10,
       "conference until friday",
       "date 2026-12-24",
       "",
       {"extra-date: \"friday\" left in title"}},
      {"stretch every day for 3 times until friday",
       10,
       "stretch",
       "",
       "",
       {"invalid-recurrence: COUNT and UNTIL are mutually exclusive"}},
      {"birthday every year on feb 30",
       10,
       "birthday",
       "",
       "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30",
       {"recurrence-has-no-occurrences"}},
      {"lunch @Gym", 10, "lunch", "", "", {"unknown-calendar: \"Gym\""}},
      {"lunch @Family+Work",
       10,
       "lunch",
       "",
       "",
       {"multiple-calendars: an item goes on one calendar; only the first was used as the target"}},
      {"call in 15 minutes", 10, "call", "at 2026-12-23 10:15:00", "", {}},
      {"call in 1.5 days", 10, "call", "date 2026-12-24", "", {}},
      {"shift tomorrow 9 to 5", 10, "shift", "at 2026-12-24 09:00:00", "", {}},
      {"call mom tonight", 10, "call mom", "at 2026-12-23 22:00:00", "", {}},
      {"call @3pm", 10, "call", "at 2026-12-23 15:00:00", "", {}},
      {"call @3pm", 16, "call", "at 2026-12-24 15:00:00", "", {}},
      {"!1", 10, "", "", "", {"empty-title"}},
      {"dentist", 10, "dentist", "", "", {}},
      {"", 10, "", "", "", {"empty-title"}},
  };
  for (const char* zone : kZones) {
    for (const Row& row : rows) {
      // The checks below do not stop the loop, so the trace has to tell which line, day, hour and
      // zone a failure belongs to.
      SCOPED_TRACE(std::string(row.line) + " on the " + std::to_string(row.day) + "th at " +
                   std::to_string(row.hour) + ":00 in " + zone);
      const QuickAddResult r =
          parseQuickAdd(std::string_view(row.line), optionsAt(zone, row.hour, 0, kFamilyAndWork, row.day));
      EXPECT_EQ(r.title, row.title) << r.toJson().dump();
      EXPECT_EQ(describeDue(r.due, zone), row.due) << r.toJson().dump();
      // An absent rule and an empty one look the same here. RecurrenceRecords checks real absence.
      EXPECT_EQ(r.rrule.value_or(""), row.rrule) << r.toJson().dump();
      // The whole list is compared, so a row with no warnings also fails on an unexpected one, and
      // the order counts.
      EXPECT_EQ(r.warnings, row.warnings) << r.toJson().dump();
    }
  }
}

// A mention gives three results: the name as typed, the id used as the target, and the list of ids
// it refers to. The cases show which of them survive when a name is unknown, doubled or ambiguous.
TEST(QuickAdd, CalendarMentionResolves) {
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone);
    const QuickAddResult r =
        parseQuickAdd(std::string_view("dentist next Tue 3pm @Family"), optionsAt(zone, 10));
    EXPECT_EQ(r.calendar, "Family");
    EXPECT_EQ(r.calendarId, "cal-family");
    // Stops the test when the list is absent, because the next line dereferences it.
    ASSERT_TRUE(r.calendarRefs.has_value());
    EXPECT_EQ(r.calendarRefs->ids, (std::vector<std::string>{"cal-family"}));
  }
  const QuickAddResult gym = parseQuickAdd(std::string_view("lunch @Gym"), optionsAt("Asia/Tokyo", 10));
  EXPECT_EQ(gym.calendar, "Gym");
  // The typed name is kept even though nothing matches it. Only the id stays unset, which lets a
  // caller tell the two situations apart.
  EXPECT_FALSE(gym.calendarId.has_value());

  const QuickAddResult both =
      parseQuickAdd(std::string_view("lunch @Family+Work"), optionsAt("Asia/Tokyo", 10));
  ASSERT_TRUE(both.calendarRefs.has_value());
  EXPECT_EQ(both.calendarRefs->ids, (std::vector<std::string>{"cal-family", "cal-work"}));
  // With two calendars named, the reference list holds both ids, but the single target is the
  // first one.
  EXPECT_EQ(both.calendarId, "cal-family");

  // Needs its own list, because only one default calendar begins with F. Here "F" fits both Family
  // and Friends, so no id is picked and the warning gives the number of matches.
  const QuickAddResult ambiguous =
      parseQuickAdd(std::string_view("lunch @F"),
                    optionsAt("Asia/Tokyo", 10, 0, {{"cal-family", "Family"}, {"cal-friends", "Friends"}}));
  EXPECT_EQ(ambiguous.warnings, (std::vector<std::string>{"ambiguous-calendar: \"F\" matches 2 calendars"}));
  EXPECT_FALSE(ambiguous.calendarId.has_value());

  // With an empty list the name that resolved above is unknown, so the names come from the options
  // alone.
  const QuickAddResult none =
      parseQuickAdd(std::string_view("lunch @Family"), optionsAt("Asia/Tokyo", 10, 0, {}));
  EXPECT_EQ(none.warnings, (std::vector<std::string>{"unknown-calendar: \"Family\""}));
}

TEST(QuickAdd, RecurrenceRecords) {
  const QuickAddResult water =
      parseQuickAdd(std::string_view("water plants every! 3 days"), optionsAt("Asia/Tokyo", 10));
  ASSERT_TRUE(water.recurrence.has_value());
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments. An after-completion record holds an interval instead of a rule, which is why the
  // rrule field is null for it.
  EXPECT_EQ(water.recurrence->toJson(), (Json{{"kind", "after-completion"}, {"every", {{"days", 3}}}}));
  EXPECT_TRUE(water.toJson()["rrule"].is_null());

  // 30 February is well formed as a rule, so the record stays. That it has no occurrence shows up
  // as a warning in the table test.
  const QuickAddResult birthday =
      parseQuickAdd(std::string_view("birthday every year on feb 30"), optionsAt("Asia/Tokyo", 10));
  ASSERT_TRUE(birthday.recurrence.has_value());
  EXPECT_EQ(birthday.recurrence->toJson(),
            (Json{{"kind", "rrule"}, {"rrule", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"}}));

  // COUNT and UNTIL cannot stand together, so neither the record nor the rule is returned, unlike
  // the rule for 30 February above.
  const QuickAddResult invalid = parseQuickAdd(std::string_view("stretch every day for 3 times until friday"),
                                               optionsAt("Asia/Tokyo", 10));
  EXPECT_FALSE(invalid.recurrence.has_value());
  EXPECT_FALSE(invalid.rrule.has_value());
}

TEST(QuickAdd, TokensOfTheTakenStretches) {
  // Names one token that has to be among those of the line. The other tokens are not listed, so a
  // line can appear twice to check two of its tokens.
  struct Case {
    const char* line;
    const char* kind;
    const char* text;
  };
  const Case cases[] = {
      {"standup every weekday at 9:30am", "date", "at 9:30am"},
      {"report due end of week", "date", "due end of week"},
      {"call @3pm", "date", "@3pm"},
      {"run every day starting tomorrow at 7am", "recurrence-modifier", "starting tomorrow at 7am"},
      {"stretch every day until friday", "recurrence-modifier", "until friday"},
      {"dentist on friday", "date", "on friday"},
      // What an earlier pass took between a connector and its phrase stays
      // that pass's own: the connector is a stretch of its own.
      {"report due #work friday", "date", "due"},
      {"report due #work friday", "project", "#work"},
      {"gym every monday until #fitness feb 2", "recurrence-modifier", "until"},
      {"gym every monday until #fitness feb 2", "recurrence-modifier", "feb 2"},
      {"x every day starting !2 tomorrow", "recurrence-modifier", "starting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const QuickAddResult r = parseQuickAdd(std::string_view(c.line), optionsAt("America/New_York", 10));
    bool found = false;
    // Kind and text have to match on the same token; finding them on two different tokens is not
    // enough.
    for (const ScannerToken& t : r.tokens) found = found || (t.kind == c.kind && t.text == c.text);
    EXPECT_TRUE(found) << r.toJson().dump();
    // Tokens come in line order and do not overlap, though two may touch. Starting at 1 keeps i -
    // 1 valid and skips lists with fewer than two tokens.
    for (std::size_t i = 1; i < r.tokens.size(); ++i) EXPECT_LE(r.tokens[i - 1].end, r.tokens[i].start);
  }
}

TEST(QuickAdd, ExactRelativeTimeKeepsSeconds) {
  // The 42.250 seconds are the point of this test: adding 15 minutes or 2 hours must carry them
  // over unrounded. describeDue drops milliseconds, so the instants are compared as strings.
  QuickAddOptions options{"2026-12-23T15:00:42.250Z", "America/New_York", {}};
  const QuickAddResult r = parseQuickAdd(std::string_view("call in 15 minutes"), options);
  ASSERT_TRUE(r.due && r.due->dateTime);
  EXPECT_EQ(*r.due->dateTime, "2026-12-23T15:15:42.250Z");
  const QuickAddResult hours = parseQuickAdd(std::string_view("call in 2 hours"), options);
  EXPECT_EQ(hours.due->dateTime.value_or(""), "2026-12-23T17:00:42.250Z");
}

TEST(QuickAdd, WallClockTimesAcrossClockChanges) {
  // Both times are in UTC, because local text could not tell the first 01:30 of the repeated hour
  // from the second.
  struct Case {
    const char* now;
    const char* line;
    const char* due;
  };
  const Case cases[] = {
      // 02:30 does not exist on 14 March 2027 in New York: it moves forward by the gap.
      {"2027-03-10T15:00:00Z", "call sunday 2:30am", "2027-03-14T07:30:00.000Z"},
      // 01:30 happens twice on 7 November 2027: the first one is meant.
      {"2027-11-03T14:00:00Z", "call sunday 1:30am", "2027-11-07T05:30:00.000Z"},
      // Elapsed time across the change: 2 hours after 01:00 EST on 14 March is 04:00 EDT.
      {"2027-03-14T06:00:00Z", "call in 2 hours", "2027-03-14T08:00:00.000Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const QuickAddResult r =
        parseQuickAdd(std::string_view(c.line), QuickAddOptions{c.now, "America/New_York", {}});
    ASSERT_TRUE(r.due && r.due->dateTime) << r.toJson().dump();
    EXPECT_EQ(*r.due->dateTime, c.due);
  }
}

TEST(QuickAdd, DependenciesPriorityAndPlacement) {
  const QuickAddResult r =
      parseQuickAdd(std::string_view("Request PTO before \"Doctor\" !2 #work"), optionsAt("Asia/Tokyo", 10));
  ASSERT_EQ(r.dependencies.size(), 1u);
  // The quotes mark where the anchor's name begins and ends and are not part of its text.
  EXPECT_EQ(r.dependencies[0].anchor.text, "Doctor");
  EXPECT_EQ(r.priority, 2);
  EXPECT_EQ(r.project, "work");
  const Json j = r.toJson();
  EXPECT_EQ(j["dependency"]["relation"], "before");
  // No amount of time was typed before "before", so the lead is an empty object and not null.
  EXPECT_EQ(j["lead"], Json::object());

  const QuickAddResult gym = parseQuickAdd(std::string_view("gym after my last meeting on @Work tomorrow"),
                                           optionsAt("Asia/Tokyo", 10));
  ASSERT_TRUE(gym.placement.has_value());
  EXPECT_EQ(gym.placement->relation, "after");
  EXPECT_EQ(gym.placement->which, "last");
  EXPECT_EQ(gym.placement->day, "2026-12-24");
  ASSERT_TRUE(gym.placement->calendars.has_value());
  EXPECT_EQ(gym.placement->calendars->ids, (std::vector<std::string>{"cal-work"}));
  // The mention of Work belongs to the meeting being looked for, so it goes into the placement and
  // does not become the calendar of the new item.
  EXPECT_FALSE(gym.calendar.has_value());
  const QuickAddResult bare =
      parseQuickAdd(std::string_view("gym after my last meeting"), optionsAt("Asia/Tokyo", 10));
  ASSERT_TRUE(bare.placement.has_value());
  EXPECT_FALSE(bare.placement->calendars.has_value());
  // Without a day in the line the placement falls on the current local day, where "tomorrow" gave
  // the 24th above.
  EXPECT_EQ(bare.placement->day, "2026-12-23");
}

TEST(QuickAdd, JsonFieldsInOrder) {
  const Json j = parseQuickAdd(std::string_view("!1"), optionsAt("Asia/Tokyo", 10)).toJson();
  // Comparing the whole sequence catches a missing, an added or a moved key. The line sets little
  // more than a priority, so this also shows that unset fields keep their keys.
  const std::vector<std::string> keys = {"title",        "due",       "recurrence", "rrule",
                                         "project",      "calendar",  "priority",   "dependency",
                                         "dependencies", "lead",      "nag",        "calendarRefs",
                                         "calendarId",   "placement", "tokens",     "warnings"};
  std::vector<std::string> seen;
  for (auto it = j.begin(); it != j.end(); ++it) seen.push_back(it.key());
  EXPECT_EQ(seen, keys);
  EXPECT_EQ(j["priority"], 1);
  EXPECT_EQ(j["title"], "");
}

TEST(QuickAdd, BadZoneOrNowRaise) {
  try {
    parseQuickAdd(std::string_view("x"), QuickAddOptions{"2026-12-23T15:00:00Z", "Mars/Olympus", {}});
    // Reached only when nothing was thrown. FAIL leaves the test function at once, so the second
    // half does not run in that case.
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), "invalid-zone");
  }
  try {
    // The zone is valid here, and the instant was valid above, so each code can come from one
    // cause only.
    parseQuickAdd(std::string_view("x"), QuickAddOptions{"yesterday", "UTC", {}});
    FAIL() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), "invalid-instant");
  }
}

TEST(QuickAdd, NormalisesToNfcFirst) {
  // "e" followed by a combining acute accent becomes one unit, so positions count the composed text.
  const QuickAddResult r =
      parseQuickAdd(std::u16string_view(u"cafe\u0301 tomorrow"), optionsAt("Asia/Tokyo", 10));
  EXPECT_EQ(r.title, "caf\u00e9");
  ASSERT_EQ(r.tokens.size(), 1u);
  // Without composing, the accent would count as a unit of its own and "tomorrow" would start at
  // 6.
  EXPECT_EQ(r.tokens[0].start, 5u);
}

}  // namespace
}  // namespace elvane::nl
