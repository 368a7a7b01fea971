// What the server stores survives a restart, and concurrent clients are served safely.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "server/store/tokens.h"
#include "tests/server/server_fixture.h"

namespace elvane::server::testing {
namespace {

// The first Service sits in an inner block, so it and its database are destroyed before the same
// path is opened again. Only the path, the token text and the cursor are carried over; everything
// else has to come back from the file.
TEST(ServerPersistenceTest, RecordsTokensAndCursorsSurviveARestart) {
  TempDir dir;
  std::string path = dir.path() + "/elvane.db";
  std::string token, cursor;
  {
    Service service(Database::open(path), ServiceOptions{});
    ASSERT_TRUE(service.seedStarter());
    token = service.createToken("admin", {"write", "admin"});
    auto caller = service.authenticate(token);
    ASSERT_TRUE(caller);
    ASSERT_EQ(service.createTask(Json{{"id", "t-kept"}, {"title", "Renew the lease"}}).status, 201);
    ASSERT_EQ(service.patchMe(Json{{"quiet_hours", Json{{"start", "21:00"}, {"end", "07:00"}}}}).status, 200);
    // Taken after the task and the quiet hours are written, so a sync from this cursor must come
    // back empty after the restart.
    cursor = service.sync({}).json()["next_cursor"];
    // The stored answer is looked up by caller, key and request text together, so replay below
    // passes the same three.
    service.remember(*caller, "k1", "POST /v1/tasks?\nx", ApiAnswer{201, Json{{"id", "t-kept"}}});
  }
  Database reopened = Database::open(path);
  EXPECT_EQ(reopened.schemaVersion(), 6);
  Service service(std::move(reopened), ServiceOptions{});
  EXPECT_FALSE(service.seedStarter());  // the calendar is there already
  EXPECT_FALSE(service.seedDemo());
  auto caller = service.authenticate(token);
  ASSERT_TRUE(caller);
  EXPECT_FALSE(service.authenticate(token + "x"));
  EXPECT_EQ(service.me(*caller).body["user"]["quiet_hours"]["start"], "21:00");
  ApiAnswer page = service.sync({{"since", cursor}});
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.json()["changes"].empty());
  bool kept = false;
  // A sync without a cursor starts from the beginning, so the task must be in it although the page
  // since the cursor was empty.
  Json all = service.sync({}).json()["changes"];
  for (const Json& c : all) kept |= c["id"] == "t-kept";
  EXPECT_TRUE(kept);
  auto replayed = service.replay(*caller, "k1", "POST /v1/tasks?\nx");
  ASSERT_TRUE(replayed);
  EXPECT_EQ(replayed->status, 201);
}

TEST(ServerConcurrencyTest, ParallelWritersAreAllServedAndLoggedOnce) {
  ServerFixture server;
  server.service().seedStarter();
  constexpr int kThreads = 8;
  constexpr int kEach = 15;
  std::atomic<int> created{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string id = "t-" + std::to_string(t) + "-" + std::to_string(i);
        Reply r = server.post("/v1/tasks", Json{{"id", id}, {"title", "Parallel " + id}}, "key-" + id);
        // Eight threads count into this, so it has to be atomic.
        if (r.status == 201) ++created;
        // Puts reads of the change log between the writes of the other threads.
        server.get("/v1/sync?limit=50");
      }
    });
  }
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(created.load(), kThreads * kEach);
  std::set<std::string> ids;
  int changes = 0;
  for (const Json& c : server.allChanges()) {
    if (c["entity_type"] != "task") continue;
    ++changes;
    ids.insert(c["id"].get<std::string>());
  }
  // The set shows that none of the 120 ids is missing. The plain count next to it shows that none
  // was logged twice, which a set alone would hide.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(changes, kThreads * kEach);
}

TEST(ServerTokenTest, TokensAreLongRandomAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string token = makeApiToken();
    ASSERT_EQ(token.rfind("elvane_", 0), 0u);
    ASSERT_GE(token.size(), 7u + 32u);
    // The cast matters because isalnum is undefined for negative char values. The first 7
    // characters are the prefix, whose underscore would fail this check.
    for (char c : token.substr(7)) ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
  // Pins the exact digest text of one input, so a change in how tokens are digested fails here
  // even if it is consistent with itself.
  EXPECT_EQ(tokenDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(digestsEqual(tokenDigest("abc"), tokenDigest("abc")));
  EXPECT_FALSE(digestsEqual(tokenDigest("abc"), tokenDigest("abd")));
}

}  // namespace
}  // namespace elvane::server::testing
