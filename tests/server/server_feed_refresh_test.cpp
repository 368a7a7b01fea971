// A large calendar feed is stored in short batches: requests made while it is read are served
// between them, not after the whole feed.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/server/server_fixture.h"
#include "tests/support/loopback_server.h"

namespace elvane::server::testing {
namespace {

// One event every 28 minutes from 30 days before kMonday10: more occurrences than the 3,000 the
// test's server reads from one feed (fifteen batches of them).
const char* kOftenFeed =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Feed//EN\r\nBEGIN:VEVENT\r\nUID:often@example.org\r\n"
    "DTSTAMP:20260101T000000Z\r\nDTSTART:20260131T100000Z\r\nDURATION:PT15M\r\n"
    "RRULE:FREQ=MINUTELY;INTERVAL=28\r\nSUMMARY:Check the sensor\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

TEST(FeedRefreshTest, WritesMadeWhileALargeFeedIsStoredLandBetweenItsEvents) {
  ServiceOptions options;
  options.feedLimits.maxOccurrences = 3'000;
  ServerFixture server(options);
  ASSERT_TRUE(server.service().seedStarter());
  elvane::testing::LoopbackServer feeds;
  feeds.answer("GET", "/often.ics", {200, kOftenFeed, "text/calendar"});

  std::atomic<bool> linking{true};
  std::atomic<int> written{0};
  std::thread writer([&] {
    for (int i = 0; linking.load(); ++i) {
      if (server.post("/v1/tasks", Json{{"id", "during-" + std::to_string(i)}, {"title", "Meanwhile"}}).status == 201)
        ++written;
    }
  });
  Reply linked = server.post("/v1/accounts/connect",
                             Json{{"provider", "ics"}, {"url", feeds.baseUrl() + "/often.ics"}});
  linking = false;
  writer.join();
  ASSERT_EQ(linked.status, 201) << linked.text;

  // In the log's order: a task written after the first of the feed's events and before its last.
  int feedEvents = 0;
  int between = 0;
  int tasksSinceFeedEvent = 0;
  for (const Json& c : server.allChanges()) {
    if (c["entity_type"] == "event" && c["id"].get<std::string>().rfind("ics-", 0) == 0) {
      if (feedEvents > 0) between += tasksSinceFeedEvent;
      tasksSinceFeedEvent = 0;
      ++feedEvents;
    } else if (c["entity_type"] == "task" && feedEvents > 0) {
      ++tasksSinceFeedEvent;
    }
  }
  EXPECT_EQ(feedEvents, 3'000);
  EXPECT_GT(written.load(), 0);
  EXPECT_GT(between, 0) << "every write waited for the whole feed";
}

}  // namespace
}  // namespace elvane::server::testing
