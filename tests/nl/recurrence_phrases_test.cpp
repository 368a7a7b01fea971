/*
 * Runs the recurrence and repeat-count scanners over short lines and compares what they read,
 * written as an RRULE or as an after-completion interval. Most cases go through readRecurrence,
 * which calls the scanners on one QuickAddScanner in a fixed order: the recurrence phrase first,
 * then the count in what is left. The scanner keeps the taken tokens and the remaining title
 * between the calls, and some tests check these too. The last test covers the RRULE formatter
 * alone.
 */
#include "client/nl/recurrence_phrases.h"

#include <gtest/gtest.h>

#include "client/nl/utf16.h"

namespace elvane::nl {
namespace {

// What the recurrence pass reads in a line: "rrule:<text>", "after:<lead json>" or "none",
// with the repeat count added as COUNT the way the quick-add parser adds it.
std::string readRecurrence(const std::string& line, std::string* title = nullptr,
                           std::string* phraseText = nullptr) {
  QuickAddScanner s(toUtf16(line));
  auto phrase = scanRecurrence(s);
  // Set here so that the early returns below also leave a title. It is written again once the
  // count has been taken out.
  if (title) *title = s.title();
  // Read before the count is scanned, so it holds the recurrence phrase alone: "every day" for
  // "stretch every day for 3 times". Without any token the caller's string stays as it was.
  if (phraseText && !s.tokens().empty()) *phraseText = s.tokens()[0].text;
  if (!phrase) return "none";
  // Returns before the count is looked for, so an after-completion phrase gets no COUNT in this
  // helper.
  if (phrase->isAfterCompletion()) return "after:" + toJson(phrase->every).dump();
  RecurrenceParts parts = phrase->parts;
  // A count of 0 is taken from the line but adds no COUNT, so "every day 0 times" stays a plain
  // FREQ=DAILY and the words still leave the title.
  if (auto count = scanRepeatCount(s); count && *count != 0) parts.set("COUNT", std::to_string(*count));
  if (title) *title = s.title();
  return "rrule:" + formatRRule(parts);
}

TEST(RecurrencePhrasesTest, EdgeCases) {
  struct Case {
    std::string phrase;
    std::string expected;
  };
  // The weekday list shows the normal form: "thu, mon and thursday" becomes MO,TH, in week order
  // and without the repeat. An interval of 1 is left out, a quarter is three months, and "last"
  // becomes -1. A month without a day, as in "every march", is not enough for a rule.
  const Case cases[] = {
      {"every weekday", "rrule:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"},
      {"weekends", "rrule:FREQ=WEEKLY;BYDAY=SA,SU"},
      {"every other week", "rrule:FREQ=WEEKLY;INTERVAL=2"},
      {"the last day of every month", "rrule:FREQ=MONTHLY;BYMONTHDAY=-1"},
      {"every last friday", "rrule:FREQ=MONTHLY;BYDAY=-1FR"},
      {"every 25 dec", "rrule:FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=25"},
      {"bi-weekly", "rrule:FREQ=WEEKLY;INTERVAL=2"},
      {"quarterly", "rrule:FREQ=MONTHLY;INTERVAL=3"},
      {"every 1 week", "rrule:FREQ=WEEKLY"},
      {"every thu, mon and thursday", "rrule:FREQ=WEEKLY;BYDAY=MO,TH"},
      {"every! 2 weeks", R"(after:{"weeks":2})"},
      {"every month after it's done", R"(after:{"months":1})"},
      {"every day for 10 times", "rrule:FREQ=DAILY;COUNT=10"},
      {"every march", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readRecurrence(c.phrase), c.expected) << c.phrase;
  }
}

TEST(RecurrencePhrasesTest, EveryRow) {
  // Same shape as in the test above. The groups in the table cover one family of phrases each, and
  // the last group holds words that come close but must not match.
  struct Case {
    std::string phrase;
    std::string expected;
  };
  // Similar wording can mean different things. "every second tue" is the second Tuesday of the
  // month, BYDAY=2TU, while "every other tue, thu" is a weekly rule with INTERVAL=2. Days are not
  // checked against the calendar or for grammar: "23th" reads as 23, and "feb 30" gives a rule.
  // "every 0 days" falls back to a plain daily rule. A leading zero is fine in "sept 09" but not
  // in "every 05th".
  const Case cases[] = {
      // after completion
      {"every!week", R"(after:{"weeks":1})"},
      {"Every!  a day", R"(after:{"days":1})"},
      {"every 3 days after completion", R"(after:{"days":3})"},
      {"every 2 weeks after I finish it", R"(after:{"weeks":2})"},
      {"every hour from being done", R"(after:{"hours":1})"},
      {"every year after do it", R"(after:{"years":1})"},
      // nth weekday of the month
      {"every first Monday", "rrule:FREQ=MONTHLY;BYDAY=1MO"},
      {"the last Friday of the month", "rrule:FREQ=MONTHLY;BYDAY=-1FR"},
      {"every second tue", "rrule:FREQ=MONTHLY;BYDAY=2TU"},
      {"every month on the 3rd wed", "rrule:FREQ=MONTHLY;BYDAY=3WE"},
      {"monthly on the fourth thursday", "rrule:FREQ=MONTHLY;BYDAY=4TH"},
      {"on the 2nd sun of every month", "rrule:FREQ=MONTHLY;BYDAY=2SU"},
      // month days
      {"every month on the 15th", "rrule:FREQ=MONTHLY;BYMONTHDAY=15"},
      {"every other month on the last day", "rrule:FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=-1"},
      {"every 3 months on the 1st", "rrule:FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=1"},
      {"monthly on the 23th", "rrule:FREQ=MONTHLY;BYMONTHDAY=23"},
      {"each month on the 31st", "rrule:FREQ=MONTHLY;BYMONTHDAY=31"},
      {"the 15th of every month", "rrule:FREQ=MONTHLY;BYMONTHDAY=15"},
      {"on the last day of each month", "rrule:FREQ=MONTHLY;BYMONTHDAY=-1"},
      {"the 2nd each month", "rrule:FREQ=MONTHLY;BYMONTHDAY=2"},
      {"every 15th", "rrule:FREQ=MONTHLY;BYMONTHDAY=15"},
      {"every last day of the month", "rrule:FREQ=MONTHLY;BYMONTHDAY=-1"},
      // yearly
      {"every year on March 3", "rrule:FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=3"},
      {"annually on Dec. 25th", "rrule:FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=25"},
      {"yearly on feb 30", "rrule:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"},
      {"every March 3rd", "rrule:FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=3"},
      {"every sept 09", "rrule:FREQ=YEARLY;BYMONTH=9;BYMONTHDAY=9"},
      {"every 3rd of March", "rrule:FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=3"},
      {"every 4 july", "rrule:FREQ=YEARLY;BYMONTH=7;BYMONTHDAY=4"},
      // weekly
      {"each week day", "rrule:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"},
      {"every weekdays", "rrule:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"},
      {"every weekend", "rrule:FREQ=WEEKLY;BYDAY=SA,SU"},
      {"every 2 weeks on Mon and Thu", "rrule:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH"},
      {"biweekly on friday", "rrule:FREQ=WEEKLY;INTERVAL=2;BYDAY=FR"},
      {"bi-weekly on Friday",
       "rrule:FREQ=WEEKLY;INTERVAL=2;BYDAY=FR"},  // not "weekly on" with "bi-" left over
      {"fortnightly on sat & sun", "rrule:FREQ=WEEKLY;INTERVAL=2;BYDAY=SA,SU"},
      {"weekly on tue/thu", "rrule:FREQ=WEEKLY;BYDAY=TU,TH"},
      {"every other week on wed", "rrule:FREQ=WEEKLY;INTERVAL=2;BYDAY=WE"},
      {"every Monday", "rrule:FREQ=WEEKLY;BYDAY=MO"},
      {"every other tue, thu", "rrule:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH"},
      {"each mon & wed", "rrule:FREQ=WEEKLY;BYDAY=MO,WE"},
      {"every fri, and sat", "rrule:FREQ=WEEKLY;BYDAY=FR,SA"},
      // plain frequencies
      {"every day", "rrule:FREQ=DAILY"},
      {"every 3 hours", "rrule:FREQ=HOURLY;INTERVAL=3"},
      {"every couple of months", "rrule:FREQ=MONTHLY;INTERVAL=2"},
      {"every 0 days", "rrule:FREQ=DAILY"},
      {"every two years", "rrule:FREQ=YEARLY;INTERVAL=2"},
      // plural weekdays and bare words
      {"on Mondays", "rrule:FREQ=WEEKLY;BYDAY=MO"},
      {"tuesdays and thursdays", "rrule:FREQ=WEEKLY;BYDAY=TU,TH"},
      {"gym tues", "rrule:FREQ=WEEKLY;BYDAY=TU"},
      {"thurs, fridays", "rrule:FREQ=WEEKLY;BYDAY=TH,FR"},
      {"on weekdays", "rrule:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"},
      {"week days", "rrule:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"},
      {"on weekends", "rrule:FREQ=WEEKLY;BYDAY=SA,SU"},
      {"hourly", "rrule:FREQ=HOURLY"},
      {"Daily", "rrule:FREQ=DAILY"},
      {"weekly", "rrule:FREQ=WEEKLY"},
      {"biweekly", "rrule:FREQ=WEEKLY;INTERVAL=2"},
      {"fortnightly", "rrule:FREQ=WEEKLY;INTERVAL=2"},
      {"monthly", "rrule:FREQ=MONTHLY"},
      {"yearly", "rrule:FREQ=YEARLY"},
      {"annually", "rrule:FREQ=YEARLY"},
      // nothing
      {"weds", "none"},
      {"everyday", "none"},
      {"tuesday", "none"},
      {"dailyish", "none"},
      {"every 05th", "none"},
  };
  // The "none" rows guard the edges of words: "dailyish" must not match "daily", nor "everyday"
  // match "every day". A single "tuesday" names one day, while "tues" counts as a plural and
  // repeats.
  for (const auto& c : cases) {
    EXPECT_EQ(readRecurrence(c.phrase), c.expected) << c.phrase;
  }
}

TEST(RecurrencePhrasesTest, RowOrderDecidesAndPhraseLeavesTheTitle) {
  // The title is what remains after both scans, and the token is the text of the recurrence phrase
  // alone.
  struct Case {
    std::string line;
    std::string expected;
    std::string title;
    std::string token;
  };
  // Several lines hold more than one possible phrase. In "daily standup every monday" the fuller
  // "every monday" wins although "daily" comes first, and "daily" stays in the title. In "weekly
  // on tue" the whole phrase is taken, so "on tue" is not left behind.
  const Case cases[] = {
      {"daily standup every monday", "rrule:FREQ=WEEKLY;BYDAY=MO", "daily standup", "every monday"},
      {"team sync every second tuesday", "rrule:FREQ=MONTHLY;BYDAY=2TU", "team sync", "every second tuesday"},
      {"review weekly on tue", "rrule:FREQ=WEEKLY;BYDAY=TU", "review", "weekly on tue"},
      {"water plants every! 3 days", R"(after:{"days":3})", "water plants", "every! 3 days"},
      {"pay rent every month on the 1st", "rrule:FREQ=MONTHLY;BYMONTHDAY=1", "pay rent",
       "every month on the 1st"},
      {"stretch every day for 3 times", "rrule:FREQ=DAILY;COUNT=3", "stretch", "every day"},
      {"stretch every day 0 times", "rrule:FREQ=DAILY", "stretch", "every day"},
  };
  for (const auto& c : cases) {
    // New strings for each case, because readRecurrence leaves the token untouched when nothing
    // was taken and an old value could then pass.
    std::string title, token;
    EXPECT_EQ(readRecurrence(c.line, &title, &token), c.expected) << c.line;
    EXPECT_EQ(title, c.title) << c.line;
    EXPECT_EQ(token, c.token) << c.line;
  }
}

TEST(RecurrencePhrasesTest, RepeatCountIsARecurrenceModifier) {
  // The capital F checks two things: matching ignores case, and the token keeps the text as typed.
  QuickAddScanner s(u"run every day For 12 times");
  // The recurrence has to be scanned first. Its token takes index 0, and the count is then
  // expected at index 1.
  ASSERT_TRUE(scanRecurrence(s));
  EXPECT_EQ(scanRepeatCount(s), 12);
  ASSERT_EQ(s.tokens().size(), 2u);
  EXPECT_EQ(s.tokens()[1].kind, "recurrence-modifier");
  EXPECT_EQ(s.tokens()[1].text, "For 12 times");
  QuickAddScanner none(u"run 12 timesheets");
  // "times" has to be a whole word, so "timesheets" gives no count. The result is empty and not 0,
  // which would mean that a count was typed.
  EXPECT_EQ(scanRepeatCount(none), std::nullopt);
}

TEST(RecurrencePhrasesTest, FormatRRuleOrdersAndSkipsEmptyParts) {
  // The parts are set out of order on purpose. The output begins with FREQ whatever the order of
  // the calls, and it leaves out COUNT because its value is empty and X-OTHER because the
  // formatter does not write that key.
  RecurrenceParts parts;
  parts.set("UNTIL", "20260131");
  parts.set("BYDAY", "MO");
  parts.set("COUNT", "");
  parts.set("FREQ", "WEEKLY");
  parts.set("X-OTHER", "1");
  parts.set("INTERVAL", "2");
  EXPECT_EQ(formatRRule(parts), "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO;UNTIL=20260131");
  // No parts give an empty string and not an error.
  EXPECT_EQ(formatRRule({}), "");
}

}  // namespace
}  // namespace elvane::nl
