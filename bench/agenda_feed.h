// A busy agenda for the window benchmarks: an ICS feed of many events, served
// on loopback and linked to the demo server as the calendar "Busy", shown.
//
//   LoopbackServer feeds;
//   if (!linkAgendaFeed(server, feeds, 700)) fail("the agenda feed could not be linked");
#pragma once

#include <ctime>
#include <string>

#include "tests/e2e/support/ics_feed.h"

namespace elvane::bench {

// An ICS feed of `count` events spread over the fourteen days from today (UTC),
// between 07:00 and 21:00.
inline std::string agendaFeed(int count) {
  std::string events;
  const std::time_t today = std::time(nullptr) / 86400 * 86400;
  for (int i = 0; i < count; ++i) {
    const std::time_t start = today + (i % 14) * 86400 + 7 * 3600 + (i / 14 * 600) % (14 * 3600);
    events += e2e::icsEvent("bench-" + std::to_string(i) + "@bench", start, 30, "Busy hour " + std::to_string(i));
  }
  return e2e::icsCalendar("Busy", events);
}

// Serves agendaFeed(count) from feeds, links it and turns the new calendar on.
// False when the server refused.
inline bool linkAgendaFeed(e2e::DemoServer& server, testing::LoopbackServer& feeds, int count) {
  return e2e::linkIcsFeed(server, feeds, "Busy", agendaFeed(count));
}

}  // namespace elvane::bench
