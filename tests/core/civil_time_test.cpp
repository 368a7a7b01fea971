/*
 * Checks calendar and timestamp functions against tables of dates, day counts from 1970-01-01 and
 * milliseconds from the same epoch. Dates go to day counts and back, and written instants are read
 * again, so the two directions must agree. Table rows put their name or input into the failure
 * message, as a loop alone would not tell which row failed.
 */
#include "client/core/civil_time.h"

#include <gtest/gtest.h>

namespace elvane {
namespace {

TEST(CivilTimeTest, CalendarArithmetic) {
  struct Case {
    const char* name;
    std::int64_t year, month, day;
    std::int64_t days;
    // The normalised date, which differs from the input when a month or day is out of range: month
    // 14 of 2026 gives 2027-02-01.
    CivilDate back;
    // ISO numbering, 1 for Monday to 7 for Sunday, computed from the normalised date.
    int weekday;
  } cases[] = {
      {"the epoch", 1970, 1, 1, 0, {1970, 1, 1}, 4},
      {"a day before it", 1969, 12, 31, -1, {1969, 12, 31}, 3},
      {"a leap day", 2024, 2, 29, 19782, {2024, 2, 29}, 4},
      {"2000 is a leap year", 2000, 3, 1, 11017, {2000, 3, 1}, 3},
      {"month 14 carries into the next year", 2026, 14, 1, 20850, {2027, 2, 1}, 1},
      {"day 0 is the month's eve", 2026, 3, 0, 20512, {2026, 2, 28}, 6},
      {"month 0 is December before", 2026, 0, 15, 20437, {2025, 12, 15}, 1},
      {"far back", -400, 3, 1, -865565, {-400, 3, 1}, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(daysFromCivil(c.year, c.month, c.day), c.days) << c.name;
    EXPECT_EQ(civilFromDays(c.days), c.back) << c.name;
    EXPECT_EQ(isoWeekday(c.back.year, c.back.month, c.back.day), c.weekday) << c.name;
  }
  EXPECT_EQ(daysInMonth(1900, 2), 28);
  EXPECT_EQ(daysInMonth(2000, 2), 29);
  // No carrying here: a month outside the year has 0 days.
  EXPECT_EQ(daysInMonth(2026, 13), 0);
  EXPECT_FALSE(isValidDate(2026, 2, 29));
  EXPECT_TRUE(isValidDate(2028, 2, 29));
  // Rounds down, where plain C++ division would give 0 and put the millisecond before the epoch on
  // the wrong side of it.
  EXPECT_EQ(floorDiv(-1, 1000), -1);
  EXPECT_EQ(floorDiv(1999, 1000), 1);
}

TEST(CivilTimeTest, ReadingInstantText) {
  struct Case {
    const char* text;
    // UTC milliseconds: the offset is subtracted, so 00:00-0130 is 01:30 UTC, or 5400000. Digits
    // past the third decimal are cut, not rounded.
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:00.250Z", 250},
      {"1970-01-01T01:00:00+01:00", 0},
      {"1970-01-01T00:00-0130", 5400000},
      {"2026-03-03T14:05:00.123456Z", 1772546700123},
      {"2026-03-03t14:05:00,5z", 1772546700500},
      {"2026-03-03 14:05:00Z", 1772546700000},
      {"2016-12-31T23:59:60Z", 1483228799000},  // a leap second reads as :59
      {"2026-03-03", std::nullopt},
      {"2026-03-03T14:05:00", std::nullopt},
      {"2026-13-03T14:05:00Z", std::nullopt},
      {"2026-02-30T14:05:00Z", std::nullopt},
      {"2026-03-03T24:00:00Z", std::nullopt},
      {"2026-03-03T14:05:00.Z", std::nullopt},
      {"2026-03-03T14:05:00+05", std::nullopt},
      {"2026-03-03T14:05:00+24:00", std::nullopt},
      {"garbage", std::nullopt},
      {"2026-03-03T14:05:00Zjunk", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInstant(c.text), c.ms) << c.text;
}

TEST(CivilTimeTest, WritingInstantAndDateText) {
  struct Case {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {1772546700123, "2026-03-03T14:05:00.123Z"},
      {253402300800000, "+010000-01-01T00:00:00.000Z"},
      {-62198755200000, "-000001-01-01T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatUtcInstant(c.ms), c.text) << c.ms;
    // A text parseInstant refuses falls back to c.ms, so the round trip binds only the texts it
    // can read.
    EXPECT_EQ(parseInstant(c.text).value_or(c.ms), c.ms) << c.text;
  }
  EXPECT_EQ(formatIsoDate({2026, 3, 3}), "2026-03-03");
  // Years past 9999 take a sign and six digits.
  EXPECT_EQ(formatIsoDate({12026, 3, 3}), "+012026-03-03");
}

}  // namespace
}  // namespace elvane
