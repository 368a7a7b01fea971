/*
 * Checks how instants, due records and local midnights turn into text or other instants for a
 * given zone and display locale. The zone is passed with each call, while the locale is set once
 * through setDisplayLocale and stays in force for later calls. Tests that depend on the locale
 * therefore use the fixture and set it first; those that write UTC text need neither. Expected
 * strings hold exact UTF-8 bytes, including the narrow no-break space before AM and PM.
 */
#include "client/screens/locale_format.h"

#include <gtest/gtest.h>

namespace elvane::screens {
namespace {

class LocaleFormatTest : public ::testing::Test {
 protected:
  // The display locale outlasts the test that set it, so it is set again after each one; otherwise
  // de_DE from one test would still apply in the next.
  void TearDown() override { setDisplayLocale(""); }
};

TEST_F(LocaleFormatTest, DayHeadingsAndTimesFollowTheLocale) {
  std::int64_t ms = *parseInstant("2026-03-03T14:05:00Z");
  setDisplayLocale("en_US");
  EXPECT_EQ(formatDayHeading(ms, "Europe/Berlin"), "Tuesday, Mar 3");
  // The hour is padded to two digits here, unlike in formatHourAndMinute, which gives "4:00" for a
  // single-digit hour.
  EXPECT_EQ(formatTimeOfDay(ms, "Europe/Berlin"), "03:05\xE2\x80\xAFPM");
  setDisplayLocale("de_DE");
  EXPECT_EQ(formatDayHeading(ms, "Europe/Berlin"), "Dienstag, 3. M\xC3\xA4rz");
  EXPECT_EQ(formatTimeOfDay(ms, "Europe/Berlin"), "15:05");
  // The zone changes the hour but not the style: New York time is still written the German way
  // while de_DE is set.
  EXPECT_EQ(formatTimeOfDay(ms, "America/New_York"), "09:05");
}

// Times of day are kept per minute of the day; the zone's offset at each
// instant still decides which minute that is, and a change of zone or locale
// starts over.
TEST_F(LocaleFormatTest, TimesOfDayFollowTheOffsetAtEachInstant) {
  setDisplayLocale("en_US");
  // In the times below the literal is split before AM because a hex escape takes in all hex digits
  // that follow: in "\xAFAM" the A would become part of the escape.
  struct Case {
    const char* instant;
    const char* zone;
    std::string time;
  } cases[] = {
      {"2026-03-07T14:30:00Z", "America/New_York", "09:30\xE2\x80\xAF" "AM"},  // before summer time
      {"2026-03-09T14:30:00Z", "America/New_York", "10:30\xE2\x80\xAF" "AM"},  // after
      {"2026-03-09T13:30:00Z", "America/New_York", "09:30\xE2\x80\xAF" "AM"},
      {"2026-03-09T13:30:00Z", "Europe/Berlin", "02:30\xE2\x80\xAF" "PM"},
      {"2026-03-07T14:30:00Z", "America/New_York", "09:30\xE2\x80\xAF" "AM"},
      {"2026-03-08T06:59:00Z", "America/New_York", "01:59\xE2\x80\xAF" "AM"},  // the last minute before the change
      {"2026-03-08T07:00:00Z", "America/New_York", "03:00\xE2\x80\xAF" "AM"},  // the change itself
      {"2026-03-08T06:59:00Z", "America/New_York", "01:59\xE2\x80\xAF" "AM"},
      {"1969-12-31T23:59:00Z", "UTC", "11:59\xE2\x80\xAF" "PM"},
  };
  // The rows share one run on purpose, so their order matters: zones alternate and earlier
  // instants return, which would expose a kept time that is reused for the wrong minute or zone.
  // The 1969 row lies before the epoch, at minute -1, which has to count as 23:59 of the day
  // before and not as a negative minute.
  for (const Case& c : cases) EXPECT_EQ(formatTimeOfDay(*parseInstant(c.instant), c.zone), c.time) << c.instant << " " << c.zone;
  // The same instant was written "02:30 PM" above, so text kept from en_US would show up here.
  setDisplayLocale("de_DE");
  EXPECT_EQ(formatTimeOfDay(*parseInstant("2026-03-09T13:30:00Z"), "Europe/Berlin"), "14:30");
}

TEST(FormatUtcInstantTest, WritesMillisecondsAndZ) {
  EXPECT_EQ(formatUtcInstant(0), "1970-01-01T00:00:00.000Z");
  // The last three digits of the number are the milliseconds, and they must survive as .123; a
  // whole second is still written with .000.
  EXPECT_EQ(formatUtcInstant(1772546700123), "2026-03-03T14:05:00.123Z");
}

TEST(LocalMidnightTest, StartsTheDayInTheGivenZone) {
  // Half past midnight UTC falls on different local days. In Berlin it is 01:30 on March 3, whose
  // midnight is 23:00 UTC on March 2. In New York it is still 19:30 on March 2, whose midnight is
  // 05:00 UTC that same day.
  std::int64_t ms = *parseInstant("2026-03-03T00:30:00Z");
  EXPECT_EQ(formatUtcInstant(localMidnight(ms, "UTC")), "2026-03-03T00:00:00.000Z");
  EXPECT_EQ(formatUtcInstant(localMidnight(ms, "Europe/Berlin")), "2026-03-02T23:00:00.000Z");
  EXPECT_EQ(formatUtcInstant(localMidnight(ms, "America/New_York")), "2026-03-02T05:00:00.000Z");
}

}  // namespace
}  // namespace elvane::screens

namespace elvane::screens {
namespace {

TEST_F(LocaleFormatTest, FormatDueTable) {
  setDisplayLocale("en_US");
  const std::string pm = "\xE2\x80\xAFPM";  // ICU puts a narrow no-break space before the meridiem
  struct Case {
    const char* name;
    // Nullopt becomes a null pointer in the call below, which differs from a JSON null that is
    // present; both give the dash. The date rows must show their own day in every zone: midnight
    // UTC would read Dec 28 in Pago Pago, and noon UTC would read Dec 30 in Kiritimati.
    std::optional<Json> due;
    std::string zone;
    std::string text;
  } cases[] = {
      {"none", std::nullopt, "UTC", "\xE2\x80\x94"},
      {"a text is not a record", Json("2026-12-29"), "UTC", "\xE2\x80\x94"},
      {"a number is not a record", Json(42), "UTC", "\xE2\x80\x94"},
      {"null is not a record", Json(nullptr), "UTC", "\xE2\x80\x94"},
      {"a list is not a record", Json::array({"2026-12-29"}), "UTC", "\xE2\x80\x94"},
      {"dateTime", Json{{"dateTime", "2026-12-29T20:00:00.000Z"}}, "America/New_York", "Tue, Dec 29, 3:00" + pm},
      {"dateTime across midnight", Json{{"dateTime", "2026-12-29T23:30:00Z"}}, "Europe/Berlin",
       "Wed, Dec 30, 12:30\xE2\x80\xAF" "AM"},
      {"date", Json{{"date", "2026-12-29"}}, "America/New_York", "Tue, Dec 29"},
      {"date read at noon, not midnight UTC", Json{{"date", "2026-12-29"}}, "Pacific/Kiritimati", "Tue, Dec 29"},
      {"date far west", Json{{"date", "2026-12-29"}}, "Pacific/Pago_Pago", "Tue, Dec 29"},
      {"a date that is no day stays as written", Json{{"date", "2026-02-30"}}, "UTC", "2026-02-30"},
      {"an instant that does not read stays as written", Json{{"dateTime", "soon"}}, "UTC", "soon"},
      {"another record", Json{{"every", {{"days", 3}}}}, "UTC", R"({"every":{"days":3}})"},
      {"an empty record", Json::object(), "UTC", "{}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatDue(c.due ? &*c.due : nullptr, c.zone), c.text) << c.name;
  }
}

TEST_F(LocaleFormatTest, FormatWhenIsShortAndLocal) {
  setDisplayLocale("en_US");
  EXPECT_EQ(formatWhen("2026-03-03T14:05:00Z", "UTC"), "Tue, Mar 3, 2:05\xE2\x80\xAFPM");
  // The offset in the text counts: 14:05 at +01:00 is 13:05 UTC, which is 8:05 in New York in
  // winter.
  EXPECT_EQ(formatWhen("2026-03-03T14:05:00+01:00", "America/New_York"), "Tue, Mar 3, 8:05\xE2\x80\xAF" "AM");
  EXPECT_EQ(formatHourAndMinute(*parseInstant("2026-03-03T16:00:00Z"), "UTC"), "4:00\xE2\x80\xAFPM");
  setDisplayLocale("de_DE");
  EXPECT_EQ(formatWhen("2026-03-03T14:05:00Z", "Europe/Berlin"), "Di., 3. M\xC3\xA4rz, 15:05");
  EXPECT_EQ(formatHourAndMinute(*parseInstant("2026-03-03T08:00:00Z"), "UTC"), "8:00");
  // Text that cannot be read as an instant is shown as it stands rather than dropped.
  EXPECT_EQ(formatWhen("not an instant", "UTC"), "not an instant");
}

}  // namespace
}  // namespace elvane::screens
