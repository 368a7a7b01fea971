/*
 * Checks how recurrence rules, their UNTIL values and occurrence keys are read and written. Two
 * tables drive parseRRule and parseUntil: a row gives either the expected result or a null
 * pointer, which means the call must throw an EngineError with the code invalid-rrule. The last
 * test ties both sides together by feeding a formatted occurrence key back to parseUntil.
 */
#include "client/nl/rrule.h"

#include <gtest/gtest.h>

#include <string>

namespace elvane::nl {
namespace {

// Exactly one of parts and error is set in a row; the null one tells the loop which outcome is a
// failure.
struct RRuleCase {
  const char* text;
  const char* parts;  // the parts as JSON when accepted, or nullptr
  const char* error;  // the message when refused
};

TEST(ParseRRuleTest, AcceptsAndRefusesAsTheTableSays) {
  // Accepted text is trimmed, loses its RRULE: prefix and comes back in upper case, with empty
  // segments skipped. Values are checked for form rather than sense: BYMONTHDAY=30 with BYMONTH=2,
  // BYSETPOS=400 and UNTIL=whatever all pass. Refusals that quote the input show it upper-cased,
  // so "jan" is reported as JAN.
  const RRuleCase cases[] = {
      {"RRULE:freq=weekly;byday=mo", R"({"FREQ":"WEEKLY","BYDAY":"MO"})", nullptr},
      {"  rrule:FREQ=DAILY  ", R"({"FREQ":"DAILY"})", nullptr},
      {"FREQ=DAILY;;COUNT=2", R"({"FREQ":"DAILY","COUNT":"2"})", nullptr},
      {"COUNT=2;FREQ=DAILY;", R"({"COUNT":"2","FREQ":"DAILY"})", nullptr},
      {"FREQ=WEEKLY;BYDAY=MO,+2TU,-1FR", R"({"FREQ":"WEEKLY","BYDAY":"MO,+2TU,-1FR"})", nullptr},
      {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", R"({"FREQ":"YEARLY","BYMONTH":"2","BYMONTHDAY":"30"})",
       nullptr},
      {"FREQ=MONTHLY;BYSETPOS=400;BYDAY=MO", R"({"FREQ":"MONTHLY","BYSETPOS":"400","BYDAY":"MO"})", nullptr},
      {"FREQ=DAILY;UNTIL=whatever;WKST=xx", R"({"FREQ":"DAILY","UNTIL":"WHATEVER","WKST":"XX"})", nullptr},
      {"FREQ=HOURLY;INTERVAL=10", R"({"FREQ":"HOURLY","INTERVAL":"10"})", nullptr},
      {"DTSTART:20260101T000000Z\nRRULE:FREQ=DAILY", nullptr, "RRULE must be a single rule without DTSTART"},
      {"FREQ=DAILY\nFREQ=WEEKLY", nullptr, "RRULE must be a single rule without DTSTART"},
      {"FREQ=DAILY;dtstart=20260101", nullptr, "RRULE must be a single rule without DTSTART"},
      {"RRULE:", nullptr, "RRULE must be a single rule without DTSTART"},
      {"   ", nullptr, "RRULE must be a single rule without DTSTART"},
      {"FREQ=DAILY;COUNT", nullptr, "Malformed RRULE part: COUNT"},
      {"FREQ=DAILY;=2", nullptr, "Malformed RRULE part: =2"},
      {"FREQ=DAILY;X-NAME=1", nullptr, "Unsupported RRULE part: X-NAME"},
      {"FREQ=DAILY;freq=weekly", nullptr, "Duplicate RRULE part: FREQ"},
      {"FREQ=DAILY;BYDAY=", nullptr, "Empty RRULE value: BYDAY"},
      {"INTERVAL=2", nullptr, "RRULE needs a valid FREQ"},
      {"FREQ=FORTNIGHTLY", nullptr, "RRULE needs a valid FREQ"},
      {"FREQ=DAILY;COUNT=2;UNTIL=20260101", nullptr, "COUNT and UNTIL are mutually exclusive"},
      {"FREQ=DAILY;INTERVAL=01", nullptr, "INTERVAL must be ≥ 1"},
      {"FREQ=DAILY;INTERVAL=0", nullptr, "INTERVAL must be ≥ 1"},
      {"FREQ=DAILY;INTERVAL=-1", nullptr, "INTERVAL must be ≥ 1"},
      {"FREQ=DAILY;COUNT=0", nullptr, "COUNT must be ≥ 1"},
      {"FREQ=DAILY;COUNT=1.5", nullptr, "COUNT must be ≥ 1"},
      {"FREQ=WEEKLY;BYDAY=XX", nullptr, "Invalid BYDAY: XX"},
      {"FREQ=WEEKLY;BYDAY=MO,", nullptr, "Invalid BYDAY: MO,"},
      {"FREQ=WEEKLY;BYDAY=+MO", nullptr, "Invalid BYDAY: +MO"},
      {"FREQ=WEEKLY;BYDAY=123MO", nullptr, "Invalid BYDAY: 123MO"},
      {"FREQ=MONTHLY;BYMONTHDAY=1234", nullptr, "Invalid BYMONTHDAY: 1234"},
      {"FREQ=YEARLY;BYMONTH=jan", nullptr, "Invalid BYMONTH: JAN"},
      {"FREQ=DAILY;BYHOUR=9,", nullptr, "Invalid BYHOUR: 9,"},
      // The BY lists are checked in a fixed order, whatever order they are written in.
      {"FREQ=DAILY;BYSECOND=x;BYMONTHDAY=y", nullptr, "Invalid BYMONTHDAY: Y"},
  };
  for (const RRuleCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const RRuleParts parts = parseRRule(c.text);
      // ASSERT returns from the whole test, so a row with the wrong outcome stops the table here,
      // before a null pointer is compared as a string.
      ASSERT_NE(c.parts, nullptr) << "accepted as " << parts.toJson().dump();
      // The JSON is compared as text, so the order of the keys counts: "COUNT=2;FREQ=DAILY;" must
      // keep COUNT first.
      EXPECT_EQ(parts.toJson().dump(), c.parts);
    } catch (const EngineError& e) {
      ASSERT_EQ(c.parts, nullptr) << "refused: " << e.message();
      EXPECT_EQ(e.code(), "invalid-rrule");
      EXPECT_EQ(e.message(), c.error);
    }
  }
}

TEST(ParseRRuleTest, PartsKeepTheirOrderAndJoinWithoutNamedOnes) {
  const RRuleParts parts = parseRRule("FREQ=DAILY;UNTIL=20260301;BYHOUR=9");
  EXPECT_EQ(*parts.find("BYHOUR"), "9");
  EXPECT_EQ(parts.find("COUNT"), nullptr);
  EXPECT_EQ(parts.toText(), "FREQ=DAILY;UNTIL=20260301;BYHOUR=9");
  // The named part goes together with its separator, so no double semicolon is left before BYHOUR.
  EXPECT_EQ(parts.toText({"UNTIL"}), "FREQ=DAILY;BYHOUR=9");
}

struct UntilCase {
  const char* value;
  const char* zone;
  bool allDay;
  const char* utc;  // nullptr when refused
};

TEST(ParseUntilTest, ThreeFormsAndNonexistentValues) {
  // A bare date means 23:59:59 of that day in the zone: Berlin is at +01:00 on 1 March, hence
  // 22:59:59Z. A time without Z is local, so noon there is 11:00Z. In the gap row the clocks jump
  // from 02:00 to 03:00; 02:30 is read with the earlier +01:00 offset and gives 01:30Z. With
  // allDay a date-time moves to the last millisecond of its local day, while a bare date keeps
  // .000.
  const UntilCase cases[] = {
      {"20260301", "Europe/Berlin", false, "2026-03-01T22:59:59.000Z"},
      {"20260301", "Asia/Tokyo", false, "2026-03-01T14:59:59.000Z"},
      {"20260301", "Europe/Berlin", true, "2026-03-01T22:59:59.000Z"},
      {"20260301T120000Z", "Europe/Berlin", false, "2026-03-01T12:00:00.000Z"},
      {"20260301T120000", "Europe/Berlin", false, "2026-03-01T11:00:00.000Z"},
      {"20260329T023000", "Europe/Berlin", false, "2026-03-29T01:30:00.000Z"},  // in the gap
      {"20260301T120000Z", "Europe/Berlin", true, "2026-03-01T22:59:59.999Z"},  // end of its day
      {"20260301T000000", "Asia/Tokyo", true, "2026-03-01T14:59:59.999Z"},
      {"20260230", "Europe/Berlin", false, nullptr},
      {"20260301T240000Z", "UTC", false, nullptr},
      {"20260301T126000", "UTC", false, nullptr},
      {"2026-03-01", "UTC", false, nullptr},
      {"20260301T1200", "UTC", false, nullptr},
      {"20260301T120000ZZ", "UTC", false, nullptr},
      {"20260301t120000z", "UTC", false, nullptr},
      {"", "UTC", false, nullptr},
  };
  for (const UntilCase& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.zone);
    // The zone is resolved outside the try block, so a failure there cannot pass for a refused
    // UNTIL value.
    const TimeZone zone = assertZone(c.zone);
    try {
      const ZonedDateTime until = parseUntil(c.value, zone, c.allDay);
      ASSERT_NE(c.utc, nullptr) << "accepted as " << toInstantString(until);
      EXPECT_EQ(toInstantString(until), c.utc);
    } catch (const EngineError& e) {
      ASSERT_EQ(c.utc, nullptr) << "refused: " << e.message();
      EXPECT_EQ(e.code(), "invalid-rrule");
      EXPECT_EQ(e.message(), std::string("Invalid UNTIL: ") + c.value);
    }
  }
}

TEST(OccurrenceKeyTest, DateFormInTheZoneAndUtcFormOfTheInstant) {
  // 23:30Z is 08:30 the next morning in Tokyo, so the date form gives the 12th, while the UTC form
  // stays on the 11th and drops the .750.
  const ZonedDateTime lateEvening = parseInstant("2026-03-11T23:30:00.750Z", "Asia/Tokyo");  // 12 March
  EXPECT_EQ(formatOccurrenceKey(lateEvening, true), "20260312");
  EXPECT_EQ(formatOccurrenceKey(lateEvening, false), "20260311T233000Z");
  // This time has no fraction of a second. The key holds whole seconds, so a value with
  // milliseconds would not compare equal after the round trip below.
  const ZonedDateTime berlin = parseInstant("2026-03-11T10:00:00+01:00", "Europe/Berlin");
  EXPECT_EQ(formatOccurrenceKey(berlin, false), "20260311T090000Z");
  // The keys read back as UNTIL values.
  EXPECT_EQ(parseUntil(formatOccurrenceKey(berlin, false), berlin.zone(), false), berlin);
}

}  // namespace
}  // namespace elvane::nl
