// A busy agenda for the window benchmarks: an ICS feed of many events, served
// on loopback and linked to the demo server as the calendar "Busy", shown.
//
//   LoopbackServer feeds;
//   if (!linkAgendaFeed(server, feeds, 700)) fail("the agenda feed could not be linked");
#pragma once

#include <ctime>
#include <string>

#include "tests/e2e/support/demo_server.h"
#include "tests/support/loopback_server.h"

namespace elvane::bench {

// An ICS feed of `count` events spread over the fourteen days from today (UTC),
// between 07:00 and 21:00.
inline std::string agendaFeed(int count) {
  std::string feed = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nX-WR-CALNAME:Busy\r\n";
  const std::time_t today = std::time(nullptr) / 86400 * 86400;
  for (int i = 0; i < count; ++i) {
    const std::time_t start = today + (i % 14) * 86400 + 7 * 3600 + (i / 14 * 600) % (14 * 3600);
    char stamp[2][20];
    for (int end = 0; end < 2; ++end) {
      const std::time_t at = start + end * 1800;
      std::tm tm{};
      gmtime_r(&at, &tm);
      std::strftime(stamp[end], sizeof stamp[end], "%Y%m%dT%H%M%SZ", &tm);
    }
    feed += "BEGIN:VEVENT\r\nUID:bench-" + std::to_string(i) + "@bench\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" +
            stamp[0] + "\r\nDTEND:" + stamp[1] + "\r\nSUMMARY:Busy hour " + std::to_string(i) + "\r\nEND:VEVENT\r\n";
  }
  return feed + "END:VCALENDAR\r\n";
}

// Serves agendaFeed(count) from feeds, links it and turns the new calendar on
// (a linked feed's calendar starts hidden). False when the server refused.
inline bool linkAgendaFeed(e2e::DemoServer& server, testing::LoopbackServer& feeds, int count) {
  feeds.answer("GET", "/busy.ics", testing::LoopbackServer::Answer(200, agendaFeed(count), "text/calendar"));
  if (!server.send("POST", "/v1/accounts/connect",
                   Json{{"provider", "ics"}, {"url", feeds.baseUrl() + "/busy.ics"}, {"name", "Busy"}}))
    return false;
  std::optional<Json> calendar;
  e2e::waitUntil([&] { return (calendar = server.record("calendar", "name", "Busy")).has_value(); });
  return calendar && server.send("PATCH", "/v1/calendars/" + calendar->value("id", ""), Json{{"read_enabled", true}});
}

}  // namespace elvane::bench
