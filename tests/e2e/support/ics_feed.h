// A calendar feed for window tests: ICS text served on loopback and linked to
// the demo server as an ICS account, its calendar turned on (a linked feed's
// calendar starts hidden).
//
//   std::string events = icsEvent("e1@test", start, 30, "Dentist");
//   LoopbackServer feeds;
//   ASSERT_TRUE(linkIcsFeed(server, feeds, "Busy", icsCalendar("Busy", events)));   // served as /Busy.ics
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "client/core/json.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/support/loopback_server.h"

namespace elvane::e2e {

// One VEVENT: `minutes` long from `start` (UTC).
inline std::string icsEvent(const std::string& uid, std::time_t start, int minutes, const std::string& title) {
  char stamp[2][20];
  for (int end = 0; end < 2; ++end) {
    const std::time_t at = start + end * minutes * 60;
    std::tm tm{};
    gmtime_r(&at, &tm);
    std::strftime(stamp[end], sizeof stamp[end], "%Y%m%dT%H%M%SZ", &tm);
  }
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp[0] +
         "\r\nDTEND:" + stamp[1] + "\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\n";
}

// A VCALENDAR named `name` holding `events` (VEVENTs).
inline std::string icsCalendar(const std::string& name, const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//elvane tests//EN\r\nX-WR-CALNAME:" + name + "\r\n" +
         events + "END:VCALENDAR\r\n";
}

// Serves ics from feeds, links it under the calendar name `name` and turns
// the new calendar on. False when the server refused or no calendar came.
inline bool linkIcsFeed(DemoServer& server, testing::LoopbackServer& feeds, const std::string& name,
                        std::string ics) {
  const std::string path = "/" + name + ".ics";
  feeds.answer("GET", path, testing::LoopbackServer::Answer(200, std::move(ics), "text/calendar"));
  if (!server.send("POST", "/v1/accounts/connect",
                   Json{{"provider", "ics"}, {"url", feeds.baseUrl() + path}, {"name", name}}))
    return false;
  std::optional<Json> calendar;
  waitUntil([&] { return (calendar = server.record("calendar", "name", name)).has_value(); });
  return calendar && server.send("PATCH", "/v1/calendars/" + calendar->value("id", ""), Json{{"read_enabled", true}});
}

}  // namespace elvane::e2e
