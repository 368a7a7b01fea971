/*
 * Runs SyncEngine over HTTP against a loopback server and checks what ends up in the store, in the
 * saved cursor and in the requests sent. A run asks /v1/sync for page after page, applies each to
 * the store and saves its cursor. When the first run has ended, well or badly, the engine opens
 * /v1/stream, whose "ready" and "change" events start further runs. The engine's callbacks and
 * timers run only while the test turns its TestLoop, whereas the server's handlers run beside it.
 * That is why tests wait on conditions, hold answers back with a Gate and guard counters shared
 * with handlers.
 */
#include "client/core/sync_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "client/core/api_client.h"
#include "client/core/http_client.h"
#include "client/core/store.h"
#include "tests/core/sync_test_support.h"
#include "tests/support/loopback_server.h"
#include "tests/support/memory_key_value_store.h"
#include "tests/support/test_loop.h"

namespace elvane {
namespace {

using testing::Gate;
using testing::LiveStream;
using testing::LoopbackServer;
using testing::RecordingKeyValueStore;
using testing::reply;
using testing::syncPage;
using testing::upsertChange;

Json task(const std::string& id, const std::string& title = "Pack the bags") {
  return Json{{"id", id}, {"title", title}, {"status", "open"}};
}

// Wires one engine to a server, a store and a recording key-value store. The server has its stream
// handler from the start; each test adds its own answers for /v1/sync before starting the engine.
class SyncEngineTest : public ::testing::Test {
 protected:
  SyncEngineTest() {
    stream.install(server);
    statusLog = store.subscribe([this] {
      const StoreState& s = store.getState();
      std::string entry = s.status + (s.error ? ": " + *s.error : "");
      // The store also notifies for cursors and changes. Dropping an entry equal to the last one
      // leaves only real status changes, so a run of three pages still reads idle, syncing, live.
      if (statuses.empty() || statuses.back() != entry) statuses.push_back(entry);
    });
  }

  // Returns while the first run is still waiting for its answer, so callers must wait for the
  // result.
  void startEngine() {
    engine = std::make_unique<SyncEngine>(api, store, &storage);
    engine->start();
  }

  // Turns the loop until the condition holds. The result has to be asserted, since false means
  // that it never came true.
  bool waitFor(const std::function<bool()>& pred) { return testing::waitUntil(loop, pred); }

  std::vector<std::string> syncQueries() const {
    std::vector<std::string> out;
    for (const auto& r : server.requestsTo("/v1/sync")) out.push_back(r.query);
    return out;
  }

  // Both halves are needed: a dropped stream can set "offline" while a run is still going on.
  bool idleWith(const std::string& status) const {
    return !engine->running() && store.getState().status == status;
  }

  // The order of these members matters, as they are destroyed from the bottom up: the engine goes
  // before the store and clients it uses, and the server before the stream its handler uses.
  TestLoop loop;
  LiveStream stream;
  LoopbackServer server;
  HttpClient http{loop};
  // The slash at the end of the base URL must not spoil the request paths, and the space in the
  // token shows where it gets escaped: "tok%20en" in the stream's query, unchanged in the header.
  ApiClient api{http, server.baseUrl() + "/", "tok en"};
  EntityStore store;
  RecordingKeyValueStore storage;
  std::vector<std::string> statuses{"idle"};  // each distinct "status[: error]" in order
  Subscription statusLog;
  std::unique_ptr<SyncEngine> engine;
};

TEST_F(SyncEngineTest, ThreePageFirstSyncEndsLiveWithTheLastCursor) {
  server.answerSequence(
      "GET", "/v1/sync",
      {reply(200, syncPage({upsertChange("task", task("t1"))}, "c1", true)),
       reply(200, syncPage({upsertChange("event", Json{{"id", "e1"}, {"title", "Standup"}})}, "c2", true)),
       reply(200, syncPage({upsertChange("trigger_rule", Json{{"id", "r1"}})}, "c3", false))});
  startEngine();
  // The stream is opened only after the first run, so a finished run alone does not mean that it
  // is connected yet.
  ASSERT_TRUE(waitFor([&] { return idleWith("live") && stream.connections() == 1; }));

  // The first request has no cursor, and each later one asks with the cursor of the page before
  // it.
  EXPECT_EQ(syncQueries(),
            (std::vector<std::string>{"limit=500", "since=c1&limit=500", "since=c2&limit=500"}));
  EXPECT_EQ(store.getState().cursor, "c3");
  // The cursor is saved after each page rather than once at the end of the run.
  EXPECT_EQ(storage.log, (std::vector<std::string>{"set elvane.cursor c1", "set elvane.cursor c2",
                                                   "set elvane.cursor c3"}));
  const Entities& maps = *store.getState().entities;
  EXPECT_TRUE(maps.task.contains("t1"));
  EXPECT_TRUE(maps.event.contains("e1"));
  EXPECT_TRUE(maps.rule.contains("r1"));
  EXPECT_EQ(statuses, (std::vector<std::string>{"idle", "syncing", "live"}));

  // The stream carries the token in its query and no Authorization header.
  auto streamRequests = server.requestsTo("/v1/stream");
  ASSERT_EQ(streamRequests.size(), 1u);
  EXPECT_EQ(streamRequests[0].query, "access_token=tok%20en");
  EXPECT_FALSE(streamRequests[0].hasHeader("Authorization"));
  EXPECT_EQ(server.requestsTo("/v1/sync")[0].header("Authorization"), "Bearer tok en");
}

TEST_F(SyncEngineTest, ExpiredCursorMidFeedEmptiesTheStoreAndRestartsWithinTheRun) {
  server.answerSequence("GET", "/v1/sync",
                        {reply(200, syncPage({upsertChange("task", task("old"))}, "c1", true)),
                         reply(410, R"({"code":"cursor_expired"})"),
                         reply(200, syncPage({upsertChange("task", task("new"))}, "c9", false))});
  startEngine();
  ASSERT_TRUE(waitFor([&] { return idleWith("live"); }));

  // The 410 to "since=c1" makes the engine drop its cursor and ask again from the beginning,
  // without ending the run.
  EXPECT_EQ(syncQueries(), (std::vector<std::string>{"limit=500", "since=c1&limit=500", "limit=500"}));
  EXPECT_FALSE(store.getState().entities->task.contains("old"));
  EXPECT_TRUE(store.getState().entities->task.contains("new"));
  EXPECT_EQ(store.getState().cursor, "c9");
  // The saved cursor is removed as well, before the first page of the new feed sets "c9".
  EXPECT_EQ(storage.log, (std::vector<std::string>{"set elvane.cursor c1", "remove elvane.cursor",
                                                   "set elvane.cursor c9"}));
  EXPECT_EQ(statuses, (std::vector<std::string>{"idle", "syncing", "live"})) << "a 410 shows no message";
}

TEST_F(SyncEngineTest, FailuresEndTheRunOffline) {
  struct Case {
    const char* name;
    std::vector<LoopbackServer::Answer> answers;
    std::string expected;
    std::size_t requests;
  };
  // A 410 leads to a restart only if a cursor was sent, and only once here: the third case gets a
  // page, a 410 and, after restarting without a cursor, another 410 that ends the run after three
  // requests.
  const std::vector<Case> cases = {
      {"server error", {reply(500, R"({"detail":"boom"})")}, "offline: sync failed: 500", 1},
      {"410 without a cursor", {reply(410, "{}")}, "offline: sync failed: 410", 1},
      {"410 again after restarting",
       {reply(200, syncPage({}, "c1", true)), reply(410, "{}"), reply(410, "{}")},
       "offline: sync failed: 410",
       3},
      {"success without a body", {reply(204, "")}, "offline: sync failed: 204", 1},
      {"page without changes",
       {reply(200, R"({"next_cursor":"c1","has_more":false})")},
       "offline: the sync answer has no changes list",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own loop, server and store, so request counts and statuses cannot leak
    // from one case into the next.
    TestLoop caseLoop;
    LoopbackServer caseServer;
    caseServer.answerSequence("GET", "/v1/sync", c.answers);
    caseServer.answer("GET", "/v1/stream", reply(404, "{}"));
    HttpClient caseHttp(caseLoop);
    ApiClient caseApi(caseHttp, caseServer.baseUrl(), "t");
    EntityStore caseStore;
    std::vector<std::string> seen;
    Subscription sub = caseStore.subscribe([&] {
      const StoreState& s = caseStore.getState();
      seen.push_back(s.status + (s.error ? ": " + *s.error : ""));
    });
    // Running without any key-value store is allowed; the cursor is then kept in the entity store
    // only.
    SyncEngine caseEngine(caseApi, caseStore, nullptr);
    caseEngine.start();
    ASSERT_TRUE(testing::waitUntil(caseLoop, [&] { return !caseEngine.running(); }));
    // What the run ended with (the stream, refused here, may report "offline" after it).
    auto end = std::find_if(seen.rbegin(), seen.rend(), [](const std::string& s) { return s != "offline"; });
    ASSERT_NE(end, seen.rend());
    EXPECT_EQ(*end, c.expected);
    EXPECT_EQ(caseServer.requestsTo("/v1/sync").size(), c.requests);
  }
}

TEST_F(SyncEngineTest, NetworkFailureGivesThePlatformText) {
  int closedPort = testing::closedLoopbackPort();
  ApiClient unreachable(http, "http://127.0.0.1:" + std::to_string(closedPort), "t");
  SyncEngine offline(unreachable, store, &storage);
  offline.start();
  ASSERT_TRUE(waitFor([&] { return !offline.running(); }));
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses[1], "syncing");
  // The wording comes from the platform, so only the prefix is compared, and the next line checks
  // that some text follows it.
  EXPECT_EQ(statuses[2].rfind("offline: ", 0), 0u) << statuses[2];
  EXPECT_GT(statuses[2].size(), std::string("offline: ").size());
  // A run that got no page neither saves nor removes a cursor.
  EXPECT_TRUE(storage.log.empty());
}

TEST_F(SyncEngineTest, TwoChangeEventsDuringARunGiveExactlyOneMoreRun) {
  Gate gate;
  int calls = 0;
  // The handler does not run on the test's thread. The lock covers only the counter and is
  // released before the gate, so a waiting handler does not hold it.
  std::mutex callsMutex;
  server.handle("GET", "/v1/sync", [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    int n;
    {
      std::lock_guard lock(callsMutex);
      n = ++calls;
    }
    // Only the second request is held back, which keeps run 2 going while the test sends more
    // events.
    if (n == 2) gate.wait(server);
    res.setContent(syncPage({}, "c" + std::to_string(n), false), "application/json");
  });
  startEngine();
  ASSERT_TRUE(waitFor([&] { return idleWith("live") && stream.connections() == 1; }));

  // A "change" starts run 2, which the server holds back.
  stream.send("change");
  ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v1/sync").size() == 2; }));
  EXPECT_TRUE(engine->running());

  // Two more while it runs; then the stream drops, which shows "offline"
  // once both events have reached the engine.
  stream.send("change");
  stream.send("change");
  stream.end();
  // The end of the stream comes after both events on the same connection, so once it shows, the
  // engine has seen them too.
  ASSERT_TRUE(waitFor([&] { return store.getState().status == "offline"; }));
  EXPECT_FALSE(store.getState().error.has_value()) << "a stream error has no text";

  gate.open();
  ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v1/sync").size() == 3 && idleWith("live"); }));
  // Gives an unwanted fourth run the chance to start before the requests are counted.
  loop.runPending();
  EXPECT_EQ(server.requestsTo("/v1/sync").size(), 3u);
  // Run 1 ended with "c1" and run 2 with "c2", so each run carries on where the last one stopped,
  // and the two events share run 3.
  EXPECT_EQ(syncQueries()[1], "since=c1&limit=500");
  EXPECT_EQ(syncQueries()[2], "since=c2&limit=500");
  EXPECT_EQ(store.getState().cursor, "c3");
  // The stream error during run 2 was overwritten by the run's own end.
  EXPECT_EQ(statuses, (std::vector<std::string>{"idle", "syncing", "live", "syncing", "offline", "live",
                                                "syncing", "live"}));
}

TEST_F(SyncEngineTest, StreamOpensAfterAFailedFirstRunAndItsReadyStartsARun) {
  server.answerSequence(
      "GET", "/v1/sync",
      {reply(503, ""), reply(200, syncPage({upsertChange("task", task("t1"))}, "c1", false))});
  startEngine();
  // A failed first run must still open the stream, because its events are what brings the engine
  // back.
  ASSERT_TRUE(waitFor([&] { return idleWith("offline") && stream.connections() == 1; }));
  EXPECT_EQ(store.getState().error, "sync failed: 503");
  EXPECT_TRUE(engine->streamOpened());

  stream.send("ready");
  ASSERT_TRUE(waitFor([&] { return idleWith("live"); }));
  EXPECT_TRUE(store.getState().entities->task.contains("t1"));
  // The failed run left no cursor, so the second one starts from the beginning too.
  EXPECT_EQ(syncQueries(), (std::vector<std::string>{"limit=500", "limit=500"}));
}

TEST_F(SyncEngineTest, OtherEventNamesAreIgnored) {
  // The same page answers each run. Getting "c1" back for "since=c1" is fine here because the page
  // says that no more follow.
  server.answer("GET", "/v1/sync", reply(200, syncPage({}, "c1", false)));
  startEngine();
  ASSERT_TRUE(waitFor([&] { return idleWith("live") && stream.connections() == 1; }));
  // The ignored names go first on the same stream, so they have been read by the time "ready"
  // leads to a run.
  stream.send("message");
  stream.send("ping");
  stream.send("ready");  // only this one asks for a run
  ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v1/sync").size() == 2 && idleWith("live"); }));
  loop.runPending();
  EXPECT_EQ(server.requestsTo("/v1/sync").size(), 2u);
}

TEST_F(SyncEngineTest, StoppedDuringTheFirstRunNeverOpensTheStream) {
  Gate gate;
  server.handle("GET", "/v1/sync", [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    gate.wait(server);
    res.setContent(syncPage({upsertChange("task", task("t1"))}, "c1", false), "application/json");
  });
  startEngine();
  ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v1/sync").size() == 1; }));
  // Stopping does not cancel the request in flight: its page is still applied and the run ends
  // "live", but nothing new is started after it.
  engine->stop();
  engine->requestRun();  // ignored once stopped
  gate.open();
  ASSERT_TRUE(waitFor([&] { return idleWith("live"); }));
  loop.runPending();
  EXPECT_TRUE(store.getState().entities->task.contains("t1")) << "the run in progress finishes";
  EXPECT_FALSE(engine->streamOpened());
  EXPECT_TRUE(server.requestsTo("/v1/stream").empty());
  EXPECT_EQ(server.requestsTo("/v1/sync").size(), 1u);
}

TEST_F(SyncEngineTest, AFailedRunDropsTheRepeatButTheNextStreamEventRuns) {
  Gate gate;
  int calls = 0;
  std::mutex callsMutex;
  server.handle("GET", "/v1/sync", [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    int n;
    {
      std::lock_guard lock(callsMutex);
      n = ++calls;
    }
    if (n == 1) {
      gate.wait(server);
      res.status = 500;
      res.setContent("{}", "application/json");
      return;
    }
    res.setContent(syncPage({}, "c2", false), "application/json");
  });
  startEngine();
  ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v1/sync").size() == 1; }));
  engine->requestRun();  // arrives during the run that will fail
  gate.open();
  // Once the first run has failed the stream connects, yet the count below stays at one: the
  // repeat asked for during the run was dropped with it.
  ASSERT_TRUE(waitFor([&] { return idleWith("offline") && stream.connections() == 1; }));
  loop.runPending();
  EXPECT_EQ(server.requestsTo("/v1/sync").size(), 1u);

  // A new event is enough to start again, and no cursor or flag from the failed run stands in its
  // way.
  stream.send("change");
  ASSERT_TRUE(waitFor([&] { return idleWith("live"); }));
  EXPECT_EQ(server.requestsTo("/v1/sync").size(), 2u);
}

TEST_F(SyncEngineTest, DestroyingTheEngineMidRunLeavesTheStoreAlone) {
  Gate gate;
  server.handle("GET", "/v1/sync", [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    gate.wait(server);
    res.setContent(syncPage({upsertChange("task", task("t1"))}, "c1", false), "application/json");
  });
  startEngine();
  ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v1/sync").size() == 1; }));
  // Destroyed while its request is unanswered; the answer released below arrives with no engine to
  // take it.
  engine.reset();
  gate.open();
  // The condition never holds, so the loop turns for the full 50 ms and a late callback would have
  // time to reach the store.
  loop.runUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(store.getState().entities->task.empty());
  // The status stays as the run left it, since nobody is left to end that run.
  EXPECT_EQ(store.getState().status, "syncing");
}

TEST_F(SyncEngineTest, ARefusedCursorWriteIsIgnored) {
  server.answer("GET", "/v1/sync", reply(200, syncPage({}, "c1", false)));
  MemoryKeyValueStore refusing;
  refusing.setRefuseWrites(true);
  SyncEngine withRefusingStorage(api, store, &refusing);
  withRefusingStorage.start();
  ASSERT_TRUE(waitFor([&] { return !withRefusingStorage.running() && store.getState().status == "live"; }));
  // The run goes by the cursor in the entity store, so failing to save it costs the current
  // session nothing.
  EXPECT_EQ(store.getState().cursor, "c1");
}

TEST_F(SyncEngineTest, ASyncTheServerNeverAnswersGoesOfflineAndTheStreamBringsItBack) {
  // Atomic because the handler counts while the test reads.
  std::atomic<int> calls{0};
  server.handle("GET", "/v1/sync", [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    if (++calls == 1) {
      // Holds the answer back without sending anything until the server tells its handlers to give
      // up.
      while (server.keepStreaming()) {
      }
      return;
    }
    res.setContent(syncPage({upsertChange("task", task("t1"))}, "c1", false), "application/json");
  });
  startEngine();
  // Waits until the request has reached the server before the loop's clock is moved.
  ASSERT_TRUE(waitFor([&] { return calls == 1; }));
  // The clock is moved by hand, so the 30 s limit passes at once and its timer has fired by the
  // time this returns.
  loop.advance(std::chrono::milliseconds(30'000));
  EXPECT_TRUE(idleWith("offline"));
  EXPECT_EQ(store.getState().error, "the server sent nothing for 30 s");

  // The failed first run opens the stream; its "ready" syncs again.
  ASSERT_TRUE(waitFor([&] { return stream.connections() == 1; }));
  stream.send("ready");
  ASSERT_TRUE(waitFor([&] { return idleWith("live"); }));
  EXPECT_TRUE(store.getState().entities->task.contains("t1"));
  EXPECT_EQ(calls.load(), 2);
}

TEST_F(SyncEngineTest, ARunThatFailsWhileTheStreamIsOpenIsTriedAgainAfterAPause) {
  // The request number decides the answer: 1 succeeds, 2 never answers, 3 gives a 502 and 4
  // succeeds, which is why "t4" is looked for at the end.
  std::atomic<int> calls{0};
  server.handle("GET", "/v1/sync", [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    int n = ++calls;
    if (n == 2) {
      while (server.keepStreaming()) {
      }
      return;
    }
    if (n == 3) {
      res.status = 502;
      return res.setContent("<html>Bad gateway</html>", "text/html");
    }
    res.setContent(syncPage({upsertChange("task", task("t" + std::to_string(n)))}, "c" + std::to_string(n), false),
                    "application/json");
  });
  startEngine();
  ASSERT_TRUE(waitFor([&] { return idleWith("live") && stream.connections() == 1; }));
  stream.send("change");
  ASSERT_TRUE(waitFor([&] { return calls == 2; }));
  loop.advance(std::chrono::milliseconds(30'000));
  EXPECT_TRUE(idleWith("offline"));

  // Tried again after 2 s (and answered 502), then after 4 s more (answered).
  loop.advance(std::chrono::milliseconds(1'999));
  loop.runUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_EQ(calls.load(), 2) << "tried again too soon";
  loop.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(waitFor([&] { return idleWith("offline") && calls == 3; }));
  EXPECT_EQ(store.getState().error, "sync failed: 502");
  // The same check for the doubled pause: 3,999 ms must send nothing and one more millisecond
  // must.
  loop.advance(std::chrono::milliseconds(3'999));
  loop.runUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_EQ(calls.load(), 3) << "the pause did not double";
  loop.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(waitFor([&] { return idleWith("live"); }));
  EXPECT_TRUE(store.getState().entities->task.contains("t4"));
  // After a successful run no retry timer may be left behind.
  EXPECT_EQ(loop.pendingTimers(), 1u) << "only the stream's idle rule is left";
}

TEST_F(SyncEngineTest, AFeedThatHandsBackACursorAlreadyAskedWithEndsTheRun) {
  struct Row {
    const char* name;
    std::vector<std::string> cursors;  // next_cursor of each page, all with has_more
    std::size_t requests;              // the run's requests
  };
  const Row rows[] = {
      {"its own cursor again", {"c1", "c1"}, 2},
      {"back to an earlier cursor", {"c1", "c2", "c1"}, 3},
  };
  for (const Row& row : rows) {
    LiveStream live;  // outlives the server, whose handler uses it
    LoopbackServer feed;
    live.install(feed);
    std::vector<LoopbackServer::Answer> pages;
    // Each page claims that more follow, so only the repeated cursor can end the run.
    for (const std::string& cursor : row.cursors)
      pages.push_back(reply(200, syncPage({upsertChange("task", task("t-" + cursor))}, cursor, true)));
    feed.answerSequence("GET", "/v1/sync", pages);
    ApiClient feedApi(http, feed.baseUrl(), "token");
    EntityStore feedStore;
    SyncEngine sync(feedApi, feedStore, nullptr);
    sync.start();
    // This was the first run of its engine, so the stream opens after it although it failed.
    ASSERT_TRUE(waitFor([&] { return !sync.running() && live.connections() == 1; })) << row.name;
    EXPECT_EQ(feedStore.getState().status, "offline") << row.name;
    EXPECT_EQ(feedStore.getState().error, "sync failed: the server's change feed does not move on") << row.name;
    // Leaves time for further requests, which would show that the engine was still going round the
    // feed.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(feed.requestsTo("/v1/sync").size(), row.requests) << row.name;

    // The next trigger starts again from the last page applied.
    live.send("ready");
    // More than, not equal to, because the new run may already have sent further requests when the
    // count is read.
    ASSERT_TRUE(waitFor([&] { return feed.requestsTo("/v1/sync").size() > row.requests; })) << row.name;
    // The index is the first request after the failed run. In the second row that is cursors[3 -
    // 2], or "c2": the page that handed back "c1" did not move the cursor.
    EXPECT_EQ(feed.requestsTo("/v1/sync")[row.requests].query,
              "since=" + row.cursors[row.requests - 2] + "&limit=500")
        << row.name;
  }
}

TEST_F(SyncEngineTest, APageFarLargerThanAskedForIsRefusedUnread) {
  struct Row {
    std::size_t changes;
    bool taken;
  };
  // The two sides of the limit: a page of exactly the maximum is taken, and one change more is
  // refused.
  for (const Row& row : {Row{SyncEngine::kMaxChangesPerPage, true}, Row{SyncEngine::kMaxChangesPerPage + 1, false}}) {
    std::vector<Json> changes;
    for (std::size_t i = 0; i < row.changes; ++i) changes.push_back(upsertChange("task", task("t" + std::to_string(i))));
    LiveStream live;
    LoopbackServer feed;
    live.install(feed);
    feed.answer("GET", "/v1/sync", reply(200, syncPage(changes, "c1", false)));
    ApiClient feedApi(http, feed.baseUrl(), "token");
    EntityStore feedStore;
    SyncEngine sync(feedApi, feedStore, nullptr);
    sync.start();
    ASSERT_TRUE(waitFor([&] { return !sync.running(); })) << row.changes;
    EXPECT_EQ(feedStore.getState().status, row.taken ? "live" : "offline") << row.changes;
    // A page over the limit is refused as a whole, not cut down to the maximum, so no task arrives
    // at all.
    EXPECT_EQ(feedStore.getState().entities->task.size(), row.taken ? row.changes : 0u) << row.changes;
    if (!row.taken) {
      EXPECT_EQ(feedStore.getState().error,
                "sync failed: the server sent more changes in one page than it was asked for");
      // Without a cursor the next run would ask for the same page again, so nothing refused is
      // skipped.
      EXPECT_EQ(feedStore.getState().cursor, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace elvane
