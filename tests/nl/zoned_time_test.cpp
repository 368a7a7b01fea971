/*
 * Pins down how instants, dates and wall-clock fields become zoned times, and how those times move
 * and print. Text goes through parseInstant or parseDateOnly, numbers through zonedFromFields, and
 * most results are compared in UTC through toInstantString, so a wrong offset shows up as a wrong
 * hour. Refused input is checked by error code, and often by the full message too. The hard cases
 * are days on which the clocks change, where a local time may be missing or occur twice.
 */
#include "client/nl/zoned_time.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace elvane::nl {
namespace {

// The code of the EngineError that f raises, and its message; "" when none.
std::pair<std::string, std::string> errorOf(const std::function<void()>& f) {
  // Nothing but EngineError is caught. Another exception type passes through to the test framework
  // and fails the test, instead of looking like a refusal.
  try {
    f();
  } catch (const EngineError& e) {
    return {e.code(), e.message()};
  }
  return {"", ""};
}

// Lookup ignores case but the returned name has the standard spelling, so "america/new_york" comes
// back as America/New_York. Nothing is trimmed: a trailing space makes a name unknown.
TEST(ZoneTest, KnownNamesAnyCaseUnknownAndEmptyRefused) {
  EXPECT_EQ(assertZone("Europe/Berlin").name(), "Europe/Berlin");
  EXPECT_EQ(assertZone("america/new_york").name(), "America/New_York");
  EXPECT_EQ(assertZone("UTC").name(), "UTC");
  EXPECT_NO_THROW(assertZone("US/Eastern"));
  EXPECT_NO_THROW(assertZone("Etc/GMT+5"));
  for (std::string bad : {"", "Mars/Olympus", "Etc/Unknown", "Europe/Berlin "}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(errorOf([&] { assertZone(bad); }),
              (std::pair<std::string, std::string>{"invalid-zone", "Unknown IANA time zone: " + bad}));
  }
}

struct InstantCase {
  const char* text;
  const char* utc;    // expected output form, or nullptr when refused
  const char* error;  // expected message when refused
};

TEST(InstantTest, ShapesOffsetsAndRefusals) {
  // Seconds, fraction and the colon in the offset may be left out, but the offset itself may not.
  // A fraction has one to nine digits and is cut to milliseconds, not rounded. The offset is
  // subtracted to get UTC: 10:00:05 at -0530 is 15:30:05Z, and 00:30 at +02:00 falls on the day
  // before. Text of the wrong shape and text with impossible fields share one code but have
  // different messages.
  const InstantCase cases[] = {
      {"2026-03-11T10:00Z", "2026-03-11T10:00:00.000Z", nullptr},
      {"2026-03-11t10:00:05z", "2026-03-11T10:00:05.000Z", nullptr},
      {"2026-03-11T10:00:05.5+01:00", "2026-03-11T09:00:05.500Z", nullptr},
      {"2026-03-11T10:00:05.123456789-0530", "2026-03-11T15:30:05.123Z", nullptr},
      {"2026-03-11T00:30+02:00", "2026-03-10T22:30:00.000Z", nullptr},
      {"2024-02-29T23:59:59.999Z", "2024-02-29T23:59:59.999Z", nullptr},
      {"2026-03-11T10:00", nullptr, "Instant must be ISO-8601 with offset or Z: 2026-03-11T10:00"},
      {"2026-03-11 10:00Z", nullptr, "Instant must be ISO-8601 with offset or Z: 2026-03-11 10:00Z"},
      {"20260311T100000Z", nullptr, "Instant must be ISO-8601 with offset or Z: 20260311T100000Z"},
      {"2026-03-11T10:00:05.Z", nullptr, "Instant must be ISO-8601 with offset or Z: 2026-03-11T10:00:05.Z"},
      {"2026-03-11T10:00:05.1234567890Z", nullptr,
       "Instant must be ISO-8601 with offset or Z: 2026-03-11T10:00:05.1234567890Z"},
      {"2026-03-11T10:00+1", nullptr, "Instant must be ISO-8601 with offset or Z: 2026-03-11T10:00+1"},
      {"2026-03-11T10:00Z ", nullptr, "Instant must be ISO-8601 with offset or Z: 2026-03-11T10:00Z "},
      {"", nullptr, "Instant must be ISO-8601 with offset or Z: "},
      {"2026-13-11T10:00Z", nullptr, "Invalid instant: 2026-13-11T10:00Z"},
      {"2026-02-30T10:00Z", nullptr, "Invalid instant: 2026-02-30T10:00Z"},
      {"2026-03-11T25:00Z", nullptr, "Invalid instant: 2026-03-11T25:00Z"},
      {"2026-03-11T10:60Z", nullptr, "Invalid instant: 2026-03-11T10:60Z"},
  };
  for (const InstantCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A null utc marks a row that must be refused; its error text is then compared in full.
    if (c.utc) {
      EXPECT_EQ(toInstantString(parseInstant(c.text)), c.utc);
      continue;
    }
    EXPECT_EQ(errorOf([&] { parseInstant(c.text); }),
              (std::pair<std::string, std::string>{"invalid-instant", c.error}));
  }
}

TEST(InstantTest, ReadIntoTheRequestedZone) {
  const ZonedDateTime berlin = parseInstant("2026-03-11T09:00:00Z", "Europe/Berlin");
  EXPECT_EQ(berlin.hour(), 10);
  // Weekdays count from Monday as 1, so Wednesday is 3 and Sunday is 7.
  EXPECT_EQ(berlin.weekday(), 3);  // Wednesday
  EXPECT_EQ(berlin.offsetMinutes(), 60);
  // 23:30Z plus nine hours is 08:30 on the next day, so the date has to be taken after the change
  // of zone.
  const ZonedDateTime tokyo = parseInstant("2026-03-11T23:30:00Z", "Asia/Tokyo");
  EXPECT_EQ(toIsoDate(tokyo), "2026-03-12");
  EXPECT_EQ(tokyo.hour(), 8);
  EXPECT_EQ(errorOf([] { parseInstant("2026-03-11T09:00:00Z", "Nowhere/Land"); }).first, "invalid-zone");
}

// A date stands for the first instant of that day in the zone, which can have another UTC date:
// midnight in Berlin on 11 March is 23:00Z on the 10th. In the Sao Paulo case the day starts at
// 01:00 with an offset of two hours behind UTC, hence 03:00Z.
TEST(DateTest, StartOfDayInTheZoneAndRefusals) {
  EXPECT_EQ(toInstantString(parseDateOnly("2026-03-11", "Europe/Berlin")), "2026-03-10T23:00:00.000Z");
  EXPECT_EQ(toInstantString(parseDateOnly("2026-03-11", "Asia/Tokyo")), "2026-03-10T15:00:00.000Z");
  EXPECT_EQ(toInstantString(parseDateOnly("2024-02-29", "UTC")), "2024-02-29T00:00:00.000Z");
  // Midnight did not exist in Sao Paulo on 4 November 2018: the day began at 01:00.
  EXPECT_EQ(toInstantString(parseDateOnly("2018-11-04", "America/Sao_Paulo")), "2018-11-04T03:00:00.000Z");
  const std::pair<const char*, const char*> refused[] = {
      {"2026-3-11", "Date must be YYYY-MM-DD: 2026-3-11"},
      {"2026-03-11T00:00", "Date must be YYYY-MM-DD: 2026-03-11T00:00"},
      {"", "Date must be YYYY-MM-DD: "},
      {"2025-02-30", "Invalid date: 2025-02-30"},
      {"2026-00-10", "Invalid date: 2026-00-10"},
  };
  for (const auto& [text, message] : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(errorOf([&] { parseDateOnly(text, "UTC"); }),
              (std::pair<std::string, std::string>{"invalid-date", message}));
  }
}

TEST(TimeValueTest, ToZonedReadsDatesAndDateTimes) {
  EXPECT_EQ(toInstantString(toZoned(TimeValue::ofDate("2026-03-11"), "Europe/Berlin")),
            "2026-03-10T23:00:00.000Z");
  // A date-time carries its own offset, so the zone argument changes how it is read and not which
  // instant it is: 10:00+01:00 stays 09:00Z in Tokyo. A plain date, as in the check above, depends
  // on the zone.
  EXPECT_EQ(toInstantString(toZoned(TimeValue::ofDateTime("2026-03-11T10:00:00+01:00"), "Asia/Tokyo")),
            "2026-03-11T09:00:00.000Z");
  EXPECT_EQ(errorOf([] { toZoned(TimeValue::ofDate("11.03.2026"), "UTC"); }).first, "invalid-date");
  EXPECT_EQ(errorOf([] { toZoned(TimeValue::ofDateTime("tomorrow"), "UTC"); }).first, "invalid-instant");

  // A record is a date value exactly when it has a date field.
  auto both = TimeValue::fromJson(Json{{"dateTime", "2026-03-11T10:00:00Z"}, {"date", "2026-03-11"}});
  ASSERT_TRUE(both);
  EXPECT_TRUE(isDateValue(*both));
  // With both fields present the date wins, and dateTime is not written back.
  EXPECT_EQ(both->toJson().dump(), R"({"date":"2026-03-11"})");
  EXPECT_FALSE(TimeValue::fromJson(Json::array()));
  // A number in the date field is turned into text, and its form is not checked at this stage.
  EXPECT_EQ(TimeValue::fromJson(Json{{"date", 5}})->date, "5");
}

struct WallClockCase {
  const char* zone;
  int year, month, day, hour, minute;
  const char* utc;
};

// Skipped times move forward by the gap; repeated ones resolve to the first.
TEST(WallClockTest, GapsMoveForwardAndRepeatedTimesResolveToTheEarliest) {
  // In a gap the offset from before the change is used: 02:30 in New York at five hours behind is
  // 07:30Z, which the clock there shows as 03:30. A repeated time takes the summer offset, since
  // that reading comes first: 01:30 at four hours behind is 05:30Z, not 06:30Z. On Lord Howe the
  // clocks go back by just half an hour, so 01:45 occurs twice and the first is 14:45Z.
  const WallClockCase cases[] = {
      {"America/New_York", 2026, 3, 8, 2, 30, "2026-03-08T07:30:00.000Z"},     // gap: 03:30 EDT
      {"Europe/Berlin", 2026, 3, 29, 2, 30, "2026-03-29T01:30:00.000Z"},       // gap: 03:30 CEST
      {"America/New_York", 2026, 11, 1, 1, 30, "2026-11-01T05:30:00.000Z"},    // repeated: EDT
      {"Europe/Berlin", 2026, 10, 25, 2, 30, "2026-10-25T00:30:00.000Z"},      // repeated: CEST
      {"Australia/Lord_Howe", 2026, 4, 5, 1, 45, "2026-04-04T14:45:00.000Z"},  // 30-minute fall back
      {"Asia/Tokyo", 2026, 3, 11, 10, 0, "2026-03-11T01:00:00.000Z"},
      {"Europe/Berlin", 2026, 3, 11, 10, 0, "2026-03-11T09:00:00.000Z"},
  };
  for (const WallClockCase& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.utc);
    const ZonedDateTime t = zonedFromFields(c.year, c.month, c.day, c.hour, c.minute, 0, c.zone);
    EXPECT_EQ(toInstantString(t), c.utc);
    // A time that is already the first reading must come back unchanged.
    EXPECT_EQ(earliestInstant(t), t);
  }
  // The same answers after times on either side of each change were read (the
  // zone offsets those readings learnt must not change the resolution).
  for (const WallClockCase& c : cases) {
    SCOPED_TRACE(std::string("again: ") + c.zone + " " + c.utc);
    const ZonedDateTime reference = parseInstant(c.utc, c.zone);
    // The hours are read for their side effect alone and the values thrown away. The steps reach
    // 30 hours to both sides, so offsets from before and after the change have been asked for.
    for (int hours : {-30, -12, -3, -1, 1, 3, 12, 30}) (void)reference.plusHours(hours).hour();
    EXPECT_EQ(toInstantString(zonedFromFields(c.year, c.month, c.day, c.hour, c.minute, 0, c.zone)), c.utc);
  }
  // earliestInstant moves a later reading of a repeated time to the first one.
  const ZonedDateTime second = parseInstant("2026-11-01T06:30:00Z", "America/New_York");  // 01:30 EST
  EXPECT_EQ(second.hour(), 1);
  EXPECT_EQ(toInstantString(earliestInstant(second)), "2026-11-01T05:30:00.000Z");
}

TEST(ZonedDateTimeTest, CalendarUnitsKeepWallClockAndElapsedUnitsDoNot) {
  // The clocks go forward in the night after this time. One day later is 09:00 again, which is
  // only 23 hours on, from 08:00Z to 07:00Z; 24 hours later the clock shows 10:00.
  const ZonedDateTime before = zonedFromFields(2026, 3, 28, 9, 0, 0, "Europe/Berlin");
  EXPECT_EQ(toInstantString(before.plusDays(1)), "2026-03-29T07:00:00.000Z");  // still 09:00 local
  EXPECT_EQ(before.plusHours(24).hour(), 10);
  // When the target month is shorter, the day moves back to its last one: 31 January plus a month
  // is 28 February, and 29 February plus a year is 28 February too.
  EXPECT_EQ(toIsoDate(zonedFromFields(2026, 1, 31, "UTC").plusMonths(1)), "2026-02-28");
  EXPECT_EQ(toIsoDate(zonedFromFields(2024, 2, 29, "UTC").plusYears(1)), "2025-02-28");
  EXPECT_EQ(toIsoDate(zonedFromFields(2026, 12, 31, "UTC").plusWeeks(1)), "2027-01-07");

  const ZonedDateTime now = parseInstant("2026-03-11T09:00:00Z", "Europe/Berlin");  // Wednesday 10:00
  EXPECT_EQ(toInstantString(now.startOfDay()), "2026-03-10T23:00:00.000Z");
  // The end of a day or month is its last millisecond, so it still belongs to the period, and the
  // next one starts one millisecond later.
  EXPECT_EQ(toInstantString(now.endOfDay()), "2026-03-11T22:59:59.999Z");
  EXPECT_EQ(toInstantString(now.startOfMonth()), "2026-02-28T23:00:00.000Z");
  EXPECT_EQ(toInstantString(now.endOfMonth()), "2026-03-31T21:59:59.999Z");  // summer time by then
  EXPECT_EQ(toInstantString(now.startOfYear()), "2025-12-31T23:00:00.000Z");
  EXPECT_EQ(toInstantString(now.plusMillis(59'123).startOfMinute()), "2026-03-11T09:00:00.000Z");
  EXPECT_EQ(now.daysInMonth(), 31);
  EXPECT_TRUE(now.sameDay(now.endOfDay()));
  EXPECT_FALSE(now.sameDay(now.plusDays(1).startOfDay()));
  EXPECT_EQ(now.toUtc().hour(), 9);
  EXPECT_EQ(now.plusDays(4).weekday(), 7);  // Sunday
  EXPECT_LT(now, now.plusMinutes(1));
}

TEST(ZonedDateTimeTest, FarYearsUseTheExpandedForm) {
  // This count of milliseconds is the first instant after the year 9999. Four digits no longer
  // suffice, so the year is printed with a sign and six digits; year 1 is padded to four.
  EXPECT_EQ(toInstantString(ZonedDateTime(253402300800000, TimeZone::utc())), "+010000-01-01T00:00:00.000Z");
  EXPECT_EQ(toInstantString(zonedFromFields(1, 1, 1, "UTC")), "0001-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace elvane::nl
