// The vocabulary, token-pass and recurrence-phrase tables read as whole quick-add
// lines, with now on Wednesday 28 October 2026 at 10:00 local time in a zone
// with daylight-saving time (New York, clocks go back on 1 November) and in one
// without (Tokyo).
#include <gtest/gtest.h>

#include "client/nl/quick_add.h"

namespace elvane::nl {
namespace {

struct Zone {
  const char* name;
  const char* now;
};
// Both instants read 10:00 on the 28th in their own zone: 14:00Z less four hours for New York
// summer time, and 01:00Z plus nine for Tokyo. That lets one expected value serve both zones. A
// zone added here needs its instant worked out the same way.
const Zone kZones[] = {{"America/New_York", "2026-10-28T14:00:00Z"}, {"Asia/Tokyo", "2026-10-28T01:00:00Z"}};
// Ids and names differ so that a test can tell which of the two a result carries: in the lunch
// row, names holds Family and Work while ids holds f and w.
const std::vector<CalendarCandidate> kCalendars = {{"f", "Family"}, {"w", "Work"}};

QuickAddResult parse(const std::string& line, const Zone& zone) {
  return parseQuickAdd(std::string_view(line), {zone.now, zone.name, kCalendars});
}

// Title and fields are checked together, because a phrase that is understood normally leaves the
// title. The asap row is an exception: it sets nag and still stays in the title. The row with the
// quoted "Bob at 5" must give no due time and no tokens, since a time inside such quotes is plain
// text.
TEST(VocabularyLinesTest, TokenPassTable) {
  struct Case {
    std::string line;
    std::string title;
    std::string json;  // the fields of the result that the line is about, as {"field": value, ...}
  };
  const Case cases[] = {
      {R"(Request PTO before "Doctor")", "Request PTO",
       R"({"dependencies":[{"anchor":{"kind":"title","text":"Doctor"},"lead":{},"relation":"before"}],"due":null})"},
      {R"(Book hotel 2 weeks before "Doctor" and the day after "Doctor")", "Book hotel",
       R"({"dependencies":[{"anchor":{"kind":"title","text":"Doctor"},"lead":{"weeks":2},"relation":"before"},)"
       R"({"anchor":{"kind":"title","text":"Doctor"},"lead":{"days":1},"relation":"after"}]})"},
      {"due 1 week + 2 days before task:a1", "",
       R"({"dependencies":[{"anchor":{"kind":"id","type":"task","id":"a1"},"lead":{"weeks":1,"days":2},)"
       R"("relation":"before"}]})"},
      {"call bob !2 p3", "call bob p3",
       R"({"priority":2,"warnings":["multiple-priorities: only the first priority was used"]})"},
      {"p12", "p12", R"({"priority":null})"},
      {"x!1", "x!1", R"({"priority":null})"},
      {"buy milk #home.", "buy milk.", R"({"project":"home"})"},
      {"#2", "#2", R"({"project":null})"},
      {"lunch @Family+Work", "lunch",
       R"({"calendar":"Family","calendarRefs":{"names":["Family","Work"],)"
       R"("ids":["f","w"],"unresolved":[],"ambiguous":[]}})"},
      {"mail me@home", "mail me@home", R"({"calendar":null})"},
      {"gym after my last meeting", "gym",
       R"({"placement":{"relation":"after","which":"last","calendars":null}})"},
      {"prep before the first call on @Work", "prep", R"({"calendar":null})"},
      {"finish report asap", "finish report asap", R"({"nag":"daily-until-done"})"},
      {"nag me daily no nag", "",
       R"({"nag":"daily-until-done","tokens":[)"
       R"({"kind":"nag","text":"nag me daily","start":0,"end":12},)"
       R"({"kind":"nag","text":"no nag","start":13,"end":19}]})"},
      {R"(call "Bob at 5")", R"(call "Bob at 5")", R"({"due":null,"tokens":[]})"},
      {" - , dentist , - ", "dentist", R"({"due":null})"},
  };
  for (const Zone& zone : kZones) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.line + " in " + zone.name);
      Json result = parse(c.line, zone).toJson();
      EXPECT_EQ(result["title"], c.title);
      Json expected = Json::parse(c.json);
      for (const auto& [field, value] : expected.items()) {
        // placement is compared key by key, so a row lists just the keys it is about and further
        // keys in the result go unnoticed. Other fields must match whole: the hotel row has to
        // list both dependencies, in order and with their leads.
        if (field == "placement") {
          for (const auto& [key, v] : value.items()) EXPECT_EQ(result["placement"][key], v) << key;
          continue;
        }
        EXPECT_EQ(result[field], value) << field;
      }
    }
  }
}

// The mention says whose meetings count when looking for the first one; it does not file the new
// item under Work. So the id w appears in the placement and calendarId stays empty, whereas the
// mention in the lunch row above does set the calendar.
TEST(VocabularyLinesTest, PlacementNamesTheCalendarWhoseMeetingsAreMeant) {
  for (const Zone& zone : kZones) {
    QuickAddResult r = parse("prep before the first call on @Work", zone);
    // The two ASSERT checks on optionals end the test before an empty one could be dereferenced.
    ASSERT_TRUE(r.placement) << zone.name;
    EXPECT_EQ(r.placement->relation, "before");
    EXPECT_EQ(r.placement->which, "first");
    ASSERT_TRUE(r.placement->calendars);
    EXPECT_EQ(r.placement->calendars->ids, (std::vector<std::string>{"w"}));
    EXPECT_FALSE(r.calendarId);
  }
}

TEST(VocabularyLinesTest, RecurrencePhraseTable) {
  struct Case {
    std::string line;
    std::string recurrence;  // JSON of the result's recurrence
  };
  // Different wordings meet in one rule: "every other week" and "bi-weekly" both give INTERVAL=2,
  // and an interval of 1 is left out. Weekdays appear once and in week order, so "thu, mon and
  // thursday" becomes MO,TH. Phrases tied to completion carry an amount instead of an rrule.
  const Case cases[] = {
      {"every weekday", R"({"kind":"rrule","rrule":"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"})"},
      {"weekends", R"({"kind":"rrule","rrule":"FREQ=WEEKLY;BYDAY=SA,SU"})"},
      {"every other week", R"({"kind":"rrule","rrule":"FREQ=WEEKLY;INTERVAL=2"})"},
      {"the last day of every month", R"({"kind":"rrule","rrule":"FREQ=MONTHLY;BYMONTHDAY=-1"})"},
      {"every last friday", R"({"kind":"rrule","rrule":"FREQ=MONTHLY;BYDAY=-1FR"})"},
      {"every 25 dec", R"({"kind":"rrule","rrule":"FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=25"})"},
      {"bi-weekly", R"({"kind":"rrule","rrule":"FREQ=WEEKLY;INTERVAL=2"})"},
      {"quarterly", R"({"kind":"rrule","rrule":"FREQ=MONTHLY;INTERVAL=3"})"},
      {"every 1 week", R"({"kind":"rrule","rrule":"FREQ=WEEKLY"})"},
      {"every thu, mon and thursday", R"({"kind":"rrule","rrule":"FREQ=WEEKLY;BYDAY=MO,TH"})"},
      {"every! 2 weeks", R"({"kind":"after-completion","every":{"weeks":2}})"},
      {"every month after it's done", R"({"kind":"after-completion","every":{"months":1}})"},
      {"every day for 10 times", R"({"kind":"rrule","rrule":"FREQ=DAILY;COUNT=10"})"},
      {"every march", "null"},
  };
  for (const Zone& zone : kZones) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.line + " in " + zone.name);
      QuickAddResult r = parse(c.line, zone);
      // The comparison is on dumped text, so key order and spacing count as well as values. A line
      // without a recurrence is written as the word null, which the last row expects.
      EXPECT_EQ(r.recurrence ? r.recurrence->toJson().dump() : "null", c.recurrence);
    }
  }
}

}  // namespace
}  // namespace elvane::nl
