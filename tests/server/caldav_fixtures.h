// Calendar objects the CalDAV tests put on their calendar servers, and how those tests read
// back what the server made of them. The tests' now is Monday 2 March 2026 10:00 UTC.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/server/server_fixture.h"

namespace elvane::server::testing {

// The current records of a kind, from the server's change feed.
inline std::vector<Json> records(ServerFixture& server, const std::string& kind) {
  std::map<std::string, Json> latest;
  for (const Json& c : server.allChanges()) {
    if (c["entity_type"] != kind) continue;
    if (c["op"] == "delete")
      latest.erase(c["id"].get<std::string>());
    else
      latest[c["id"].get<std::string>()] = c["data"];
  }
  std::vector<Json> out;
  for (auto& [id, r] : latest) out.push_back(r);
  return out;
}

// The event's start in UTC, whatever offset the server wrote it with.
inline std::string startOf(const Json& event) {
  return formatInstant(parseInstant(event.value("start_at", "")).value_or(0));
}

// The events of this title, earliest first.
inline std::vector<Json> eventsTitled(ServerFixture& server, const std::string& title) {
  std::vector<Json> out;
  for (const Json& e : records(server, "event"))
    if (e.value("title", "") == title) out.push_back(e);
  std::sort(out.begin(), out.end(), [](const Json& a, const Json& b) { return startOf(a) < startOf(b); });
  return out;
}

// A weekly stand-up at 09:00 Berlin from 2 March 2026, five times: the second (9 March) is
// excluded, the third (16 March) moved to 10:00.
inline const char* kStandup = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Test//CalDAV fixture//EN
BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:STANDARD
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
END:VTIMEZONE
BEGIN:VEVENT
UID:standup@test
DTSTAMP:20260101T000000Z
DTSTART;TZID=Europe/Berlin:20260302T090000
DTEND;TZID=Europe/Berlin:20260302T091500
RRULE:FREQ=WEEKLY;COUNT=5
EXDATE;TZID=Europe/Berlin:20260309T090000
SUMMARY:Stand-up
END:VEVENT
BEGIN:VEVENT
UID:standup@test
DTSTAMP:20260101T000000Z
RECURRENCE-ID;TZID=Europe/Berlin:20260316T090000
DTSTART;TZID=Europe/Berlin:20260316T100000
DTEND;TZID=Europe/Berlin:20260316T101500
SUMMARY:Stand-up (late)
END:VEVENT
END:VCALENDAR
)";

inline const char* kDentist = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Test//CalDAV fixture//EN
BEGIN:VEVENT
UID:dentist@test
DTSTAMP:20260101T000000Z
DTSTART:20260304T140000Z
DTEND:20260304T144500Z
SUMMARY:Dentist
LOCATION:Smile Dental
END:VEVENT
END:VCALENDAR
)";

inline const char* kHoliday = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Test//CalDAV fixture//EN
BEGIN:VEVENT
UID:holiday@test
DTSTAMP:20260101T000000Z
DTSTART;VALUE=DATE:20260306
DTEND;VALUE=DATE:20260307
SUMMARY:Bank holiday
END:VEVENT
END:VCALENDAR
)";

// A yearly all-day birthday that began in 1990: its 2026 occurrence is on 8 March.
inline const char* kBirthday = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Test//CalDAV fixture//EN
BEGIN:VEVENT
UID:birthday@test
DTSTAMP:20260101T000000Z
DTSTART;VALUE=DATE:19900308
DTEND;VALUE=DATE:19900309
RRULE:FREQ=YEARLY
SUMMARY:Ada's birthday
TRANSP:TRANSPARENT
END:VEVENT
END:VCALENDAR
)";

// The bins, put out every Thursday from 5 March to 30 April 2026, all day; not on 26 March.
inline const char* kBins = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Test//CalDAV fixture//EN
BEGIN:VEVENT
UID:bins@test
DTSTAMP:20260101T000000Z
DTSTART;VALUE=DATE:20260305
DTEND;VALUE=DATE:20260306
RRULE:FREQ=WEEKLY;UNTIL=20260430
EXDATE;VALUE=DATE:20260326
SUMMARY:Bins out
END:VEVENT
END:VCALENDAR
)";

// Training every Monday and Wednesday at 18:00 Berlin from 2 March 2026, six times; the one on
// 11 March is at the gym. Written without a VTIMEZONE, as some programs do.
inline const char* kTraining = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Test//CalDAV fixture//EN
BEGIN:VEVENT
UID:training@test
DTSTAMP:20260101T000000Z
DTSTART;TZID=Europe/Berlin:20260302T180000
DTEND;TZID=Europe/Berlin:20260302T193000
RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=6
SUMMARY:Training
END:VEVENT
BEGIN:VEVENT
UID:training@test
DTSTAMP:20260101T000000Z
RECURRENCE-ID;TZID=Europe/Berlin:20260311T180000
DTSTART;TZID=Europe/Berlin:20260311T180000
DTEND;TZID=Europe/Berlin:20260311T193000
SUMMARY:Training
LOCATION:Gym
END:VEVENT
END:VCALENDAR
)";

}  // namespace elvane::server::testing
