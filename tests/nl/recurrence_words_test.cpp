/*
 * Runs describeRecurrence over one table that pairs a recurrence rule with the English sentence
 * expected for it. A null sentence means the function has to return an empty optional, not a
 * partial description. Rows share no state, so their order does not matter.
 */
#include "client/nl/recurrence_words.h"

#include <gtest/gtest.h>

namespace elvane::nl {
namespace {

struct WordsCase {
  const char* rule;
  const char* words;  // nullptr: the rule is not put in words
};

// Some rows fix where a shorthand stops: SA,SU alone reads "Every weekend", but with INTERVAL=2
// the two days are spelled out. WKST=SU leaves the sentence unchanged, while one part without
// words, such as BYHOUR, makes the whole result empty.
TEST(DescribeRecurrenceTest, SaysTheRuleAsAPersonWould) {
  const WordsCase cases[] = {
      {"FREQ=WEEKLY;BYDAY=MO", "Every week on Monday"},
      {"RRULE:freq=weekly;byday=tu,th", "Every week on Tuesday and Thursday"},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR", "Every 2 weeks on Monday, Wednesday and Friday"},
      {"FREQ=WEEKLY;INTERVAL=1", "Every week"},
      {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "Every weekday"},
      {"FREQ=WEEKLY;BYDAY=SA,SU", "Every weekend"},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=SA,SU", "Every 2 weeks on Saturday and Sunday"},
      {"FREQ=DAILY", "Every day"},
      {"FREQ=HOURLY;INTERVAL=3", "Every 3 hours"},
      {"FREQ=MONTHLY;BYDAY=1MO", "Every month on the first Monday"},
      {"FREQ=MONTHLY;BYDAY=-1FR", "Every month on the last Friday"},
      {"FREQ=MONTHLY;BYDAY=+2TU,-2TU", "Every month on the second Tuesday and the second-to-last Tuesday"},
      {"FREQ=MONTHLY;BYMONTHDAY=15", "Every month on the 15th"},
      {"FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=-1", "Every 2 months on the last day"},
      {"FREQ=MONTHLY;BYMONTHDAY=1,22,-3", "Every month on the 1st, the 22nd and the third-to-last day"},
      {"FREQ=MONTHLY;INTERVAL=3", "Every 3 months"},
      {"FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=25", "Every year on December 25"},
      {"FREQ=YEARLY;BYMONTH=3,9", "Every year in March and September"},
      {"FREQ=YEARLY", "Every year"},
      {"FREQ=DAILY;COUNT=10", "Every day, 10 times"},
      {"FREQ=DAILY;COUNT=1", "Every day, once"},
      {"FREQ=WEEKLY;BYDAY=MO;UNTIL=20270301T225959Z", "Every week on Monday until March 1, 2027"},
      {"FREQ=WEEKLY;WKST=SU;BYDAY=MO", "Every week on Monday"},
      // Rules these words do not cover, and texts that are not rules.
      {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", nullptr},
      {"FREQ=DAILY;BYHOUR=9,17", nullptr},
      {"FREQ=WEEKLY;BYDAY=XX", nullptr},
      {"FREQ=YEARLY;BYMONTH=13", nullptr},
      {"FREQ=DAILY;UNTIL=soon", nullptr},
      {"FREQ=SOMETIMES", nullptr},
      {"not a rule", nullptr},
      {"", nullptr},
  };
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(c.rule);
    std::optional<std::string> words = describeRecurrence(c.rule);
    if (c.words == nullptr) {
      // The streamed text is evaluated only when the expectation fails, which is when words holds
      // a value, so an empty optional is not dereferenced here.
      EXPECT_FALSE(words) << *words;
    } else {
      // A missing sentence compares as "(none)", so an unexpected refusal fails readably and the
      // loop goes on.
      EXPECT_EQ(words.value_or("(none)"), c.words);
    }
  }
}

}  // namespace
}  // namespace elvane::nl
