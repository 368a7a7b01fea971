// ICS feeds: fetching a feed over http or https with size and time limits,
// and reading it (RFC 5545, through libical) into the events it holds, with
// recurring events expanded into their occurrences within a window.
//
//   FeedFetch got = fetchFeed("https://example.org/team.ics", FeedLimits{});
//   if (!got.ok) report(got.error);
//   ParsedFeed feed = parseFeed(got.body, now - 30 * kMillisPerDay, now + 365 * kMillisPerDay,
//   "Europe/Berlin"); for (const FeedEvent& e : feed.events) ...   // one per event or occurrence
//
// All-day events and floating times are read in the given time zone; times
// with a TZID use the feed's own VTIMEZONE, else the system's zone of that name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "server/calendars/time_values.h"

namespace elvane::server {

struct FeedLimits {
  long timeoutSeconds = 20;
  std::size_t maxBytes = 10 * 1024 * 1024;
  long maxRedirects = 5;
  std::size_t maxOccurrences = 20'000;
};

struct FeedFetch {
  bool ok = false;
  std::string body;
  std::string error;
};

struct FeedEvent {
  std::string uid;
  // Empty for a single event; the occurrence's original start ("20250310T090000Z" or "20250310") otherwise.
  std::string occurrenceKey;
  std::string title;
  std::string location;
  std::string status = "confirmed";
  // "transparent" when the event does not take up the person's time (TRANSP:TRANSPARENT), else "opaque".
  std::string transparency = "opaque";
  bool allDay = false;
  Millis start = 0;
  Millis end = 0;
  std::optional<CivilDate> startDate;
  std::string rrule;  // the series' rule, on every occurrence of a recurring event
};

struct ParsedFeed {
  bool ok = false;
  std::string error;
  std::string calendarName;
  std::vector<FeedEvent> events;
};

// Accepts http, https and webcal (read as https) addresses only.
bool isFeedAddress(const std::string& url);
FeedFetch fetchFeed(const std::string& url, const FeedLimits& limits);
ParsedFeed parseFeed(const std::string& text, Millis windowStart, Millis windowEnd,
                     const std::string& timeZone, std::size_t maxOccurrences = FeedLimits{}.maxOccurrences);

}  // namespace elvane::server
