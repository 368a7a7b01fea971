// Dates and times as the user's locale writes them.
//
// The time-zone engine (client/core/time_zone.h) computes the wall-clock
// fields; ICU only lays them out in the locale's patterns, with its month and
// weekday names. The display locale is the system's (LANG, LC_ALL, …) unless
// set, so tests can fix it; time zones are IANA names, "" meaning the system's
// zone and an unknown name UTC.
//
//   setDisplayLocale("en_US");
//   formatDayHeading(ms, "Europe/Berlin");   // "Tuesday, Mar 3"
//   formatTimeOfDay(ms, "Europe/Berlin");    // "03:00 PM"
//   formatDateTime(ms, "Europe/Berlin");     // "3/3/2026, 3:00:00 PM"
//   formatWhen("2026-03-03T14:00:00Z", "UTC");    // "Tue, Mar 3, 2:00 PM"
//
// Instant text is read and written by the core (civil_time.h: parseInstant,
// formatUtcInstant), which this header brings along.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/civil_time.h"
#include "client/core/json.h"

namespace elvane::screens {

// Sets the locale used by every format below ("" goes back to the system's).
void setDisplayLocale(const std::string& locale);
// The locale set last, "" while it is the system's.
const std::string& displayLocaleName();

// Weekday long, month short, day numeric: the agenda's day headings.
std::string formatDayHeading(std::int64_t epochMs, const std::string& timeZone);

// Two-digit hour and minute in the locale's clock (12- or 24-hour).
std::string formatTimeOfDay(std::int64_t epochMs, const std::string& timeZone);

// Numeric hour and two-digit minute ("4:00 PM", "16:00").
std::string formatHourAndMinute(std::int64_t epochMs, const std::string& timeZone);

// A date in the locale's medium form ("Mar 3, 2026").
std::string formatDate(std::int64_t epochMs, const std::string& timeZone);

// Month short and day numeric ("Mar 3").
std::string formatMonthDay(std::int64_t epochMs, const std::string& timeZone);

// The locale's default numeric date ("3/3/2026").
std::string formatShortDate(std::int64_t epochMs, const std::string& timeZone);

// The locale's default date and time, to the second ("3/3/2026, 3:05:00 PM").
std::string formatDateTime(std::int64_t epochMs, const std::string& timeZone);

// The short date-time of both overlays: weekday and month short, day, hour
// and two-digit minute ("Tue, Dec 29, 3:00 PM"). An instant text that does not
// read is shown as written.
std::string formatWhen(std::string_view instant, const std::string& timeZone = "");

// The Due row of the quick-add preview, from a time value record:
//   - none, or anything that is not an object: "—";
//   - {"dateTime": instant}: formatWhen of it;
//   - {"date": "YYYY-MM-DD"}: that day (read at 12:00 on it), weekday and
//     month short and the day ("Tue, Dec 29");
//   - any other object: its JSON text.
// A dateTime or date text that does not read is shown as written.
std::string formatDue(const Json* due, const std::string& timeZone = "");

// Midnight starting the day that holds epochMs, in timeZone ("" = the system's).
std::int64_t localMidnight(std::int64_t epochMs, const std::string& timeZone = "");

// The system's IANA time zone name (TimeZone::system()).
std::string systemTimeZone();

}  // namespace elvane::screens
