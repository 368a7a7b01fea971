// The client core (API client, entity store, sync engine, mutations) against this server,
// over real HTTP on loopback.
#include <gtest/gtest.h>

#include "client/core/api_client.h"
#include "client/core/http_client.h"
#include "client/core/mutations.h"
#include "client/core/store.h"
#include "client/core/sync_engine.h"
#include "tests/server/server_fixture.h"
#include "tests/support/memory_key_value_store.h"
#include "tests/support/ntfy_receiver.h"
#include "tests/support/test_loop.h"

namespace elvane::server::testing {
namespace {

// Runs the client and the server in one process: client calls answer through callbacks on a
// TestLoop, while the server answers from its own thread. A mutation goes out through the API
// client, and its effect is then looked up in the entity store, which the sync engine also fills
// from the server's feed. Tests that look at synced records call startSync first. What the server
// derives from a mutation is awaited with until, since it arrives by the stream and not with the
// mutation's own answer. Requests sent straight through the fixture stand in for a second client.
class ClientCoreAgainstServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the fixture's fixed Monday with real time. This comes before seeding, so that
    // whatever the seed reads from the service's clock is already the present.
    server.clock = systemNow();
    ASSERT_TRUE(server.service().seedDemo());
  }
  void TearDown() override {
    // The engine goes first, while the loop, store and storage it was given still exist; the loop
    // then runs what is left in its queue before those members are destroyed.
    engine.reset();
    loop.runPending();
  }

  void startSync() {
    // The assignment builds the new engine before it destroys an old one, so a test that starts a
    // second engine resets the first itself.
    engine = std::make_unique<SyncEngine>(api, store, &storage);
    engine->start();
    // Waits for the open stream as well as the "live" status, because the tests go on to expect
    // writes that are pushed to them. A failed ASSERT leaves this helper, not the calling test.
    ASSERT_TRUE(loop.runUntil([&] { return store.getState().status == "live" && engine->streamOpened(); }));
  }
  // Points into the state as it is at the call, so the tests call it again after running the loop
  // instead of keeping the reference.
  const Entities& maps() { return *store.getState().entities; }
  // Calendars carry a name instead of a title, hence the fallback. Returns the first match in the
  // map's order, or an empty value that compares equal to nullptr.
  RecordValue byTitle(const RecordMap& map, const std::string& title) {
    for (const RecordMap::Entry& entry : map) {
      RecordValue r = *entry.record;
      if (textOr(r, "title", textOr(r, "name")) == title) return r;
    }
    return {};
  }
  // Turns a callback-style mutation into a blocking call. T has to be spelled out by the caller,
  // since it can't be deduced from a lambda with an auto parameter.
  template <typename T>
  std::optional<T> wait(std::function<void(MutationDone<T>)> start) {
    // Kept apart from result, because a callback may answer with an empty optional; the flag tells
    // that answer from no answer at all.
    bool done = false;
    std::optional<T> result;
    start([&](std::optional<T> r) {
      result = std::move(r);
      done = true;
    });
    EXPECT_TRUE(loop.runUntil([&] { return done; }));
    return result;
  }
  // Runs the loop until the store, kept up by the live stream, satisfies pred.
  bool until(const std::function<bool()>& pred) { return loop.runUntil(pred); }

  // The order of these members matters: each is built from those above it, as api is from the
  // server's port and token, and destruction runs the other way, so the server outlives its
  // clients.
  ServerFixture server;
  TestLoop loop;
  HttpClient http{loop};
  ApiClient api{http, server.base() + "/", server.token};
  EntityStore store;
  MemoryKeyValueStore storage;
  std::unique_ptr<SyncEngine> engine;
  Mutations mutations{api, store};
};

TEST_F(ClientCoreAgainstServerTest, SignsInAndSyncsEverything) {
  bool answered = false;
  api.getMe([&](const ApiResponse& r) {
    // Set before the assertions: a failed ASSERT returns from this lambda only, and the loop below
    // would otherwise wait for a flag that never comes.
    answered = true;
    ASSERT_TRUE(r.record());
    EXPECT_TRUE((*r.record())["user"].is_object());
    // The same scopes, in the same order, that the fixture gave the token.
    EXPECT_EQ((*r.record())["scopes"], Json::array({"write", "admin"}));
  });
  ASSERT_TRUE(loop.runUntil([&] { return answered; }));

  startSync();
  EXPECT_EQ(maps().calendar.size(), 3u);
  EXPECT_EQ(maps().account.size(), 1u);
  EXPECT_EQ(maps().rule.size(), 1u);
  EXPECT_GT(maps().event.size(), 100u);  // the weekly series run a year ahead
  EXPECT_NE(byTitle(maps().task, "Request PTO"), nullptr);
  int orphaned = 0;
  for (const RecordMap::Entry& entry : maps().dependency) orphaned += (*entry.record)["state"] == "orphaned";
  EXPECT_EQ(orphaned, 1);
  // The cursor must be saved as well as held in memory, and the two must agree.
  EXPECT_EQ(storage.get(SyncEngine::kCursorKey), store.getState().cursor);
}

// The steps share one server and build on one another: the doctor's event gets a dependency that
// its deletion later orphans, and the edited dinner later serves as the target of a failed write.
TEST_F(ClientCoreAgainstServerTest, EveryKindOfMutationReachesTheServer) {
  startSync();
  std::string familyId, workId;
  for (const RecordMap::Entry& entry : maps().calendar) {
    RecordValue c = *entry.record;
    if (textOr(c, "name") == "Family") familyId = recordId(c);
    if (textOr(c, "name") == "Work") workId = recordId(c);
  }

  // Tasks.
  auto made = wait<Record>([&](auto done) { mutations.createTask(Json{{"title", "Book flights"}}, done); });
  // Two layers: the first says that the mutation gave a result, the second that the result holds a
  // record.
  ASSERT_TRUE(made && *made);
  std::string taskId = recordId(**made);
  auto completed = wait<bool>([&](auto done) { mutations.completeTask(taskId, done); });
  EXPECT_EQ(completed, std::optional<bool>(true));
  // Read without waiting, so the mutation must have updated the store by the time it calls done.
  EXPECT_EQ((*maps().task.find(taskId))["status"], "completed");

  // Calendars.
  EXPECT_EQ(wait<bool>([&](auto done) {
              mutations.patchCalendar(workId, Json{{"writable", false}}, done);
            }),
            true);
  EXPECT_EQ((*maps().calendar.find(workId))["writable"], false);
  EXPECT_EQ(wait<bool>([&](auto done) { mutations.setDefaultWriteTarget(workId, done); }), true);
  // Only the Work calendar was named in the request; that Family loses the flag is the server's
  // doing, so it is awaited.
  ASSERT_TRUE(until([&] { return (*maps().calendar.find(familyId))["is_default_write_target"] == false; }));

  // Dependencies.
  RecordValue doctor = byTitle(maps().event, "Doctor");
  ASSERT_TRUE(doctor);
  std::string doctorId = recordId(doctor);
  AttachRequest attach{doctorId, "Fill in forms", "P1D", "daily-until-done"};
  EXPECT_EQ(wait<bool>([&](auto done) { mutations.attachDependency(attach, done); }), true);
  // The count sits on the event, not on the dependency that was sent, and so has to come back from
  // the server.
  ASSERT_TRUE(until([&] { return (*maps().event.find(doctorId))["dependency_count"] == 1; }));
  std::string orphanId;
  for (const RecordMap::Entry& entry : maps().dependency)
    if ((*entry.record)["state"] == "orphaned") orphanId = entry.id;
  EXPECT_EQ(wait<bool>([&](auto done) { mutations.dismissDependency(orphanId, done); }), true);
  EXPECT_EQ((*maps().dependency.find(orphanId))["state"], "dismissed");

  // Trigger rules.
  std::string demoRule(maps().rule.begin()->id);
  // The id was copied out of the map while the demo rule was the only one; once the next rule is
  // created, begin() could be either.
  EXPECT_EQ(wait<bool>([&](auto done) { mutations.setRuleActive(demoRule, false, done); }), true);
  EXPECT_EQ((*maps().rule.find(demoRule))["active"], false);
  RuleForm form{"", {"lunch"}, {}, "Reserve a table", "P1D", "default", true};
  EXPECT_EQ(wait<bool>([&](auto done) { mutations.createRule(form, done); }), true);
  // No event is added after the rule, so the task has to come from events the server already had.
  ASSERT_TRUE(until([&] { return static_cast<bool>(byTitle(maps().task, "Reserve a table")); }));
  EXPECT_EQ(wait<bool>([&](auto done) { mutations.deleteRule(demoRule, done); }), true);
  EXPECT_FALSE(maps().rule.contains(demoRule));

  // Events: edit, notes, delete; a read-only calendar's refusal comes back as its message.
  RecordValue dinner = byTitle(maps().event, "Family dinner");
  ASSERT_TRUE(dinner);
  std::string dinnerId = recordId(dinner);
  auto edited = wait<Result<void>>([&](auto done) {
    mutations.editEvent(dinnerId, Json{{"title", "Family dinner at Nana's"}, {"location", "Nana's"}}, "all",
                        done);
  });
  // An empty optional would mean no answer at all; the line below checks separately that the
  // answer is not an error.
  ASSERT_TRUE(edited);
  EXPECT_TRUE(edited->has_value()) << edited->error().message;
  EXPECT_EQ((*maps().event.find(dinnerId))["title"], "Family dinner at Nana's");
  auto notes =
      wait<Result<void>>([&](auto done) { mutations.saveEventNotes(dinnerId, "Bring dessert", done); });
  EXPECT_TRUE(notes && notes->has_value());
  // Notes are kept in the event's overlay object, apart from fields such as the title.
  ASSERT_TRUE(until([&] {
    RecordValue e = maps().event.find(dinnerId);
    return textOr(objectField(e, "overlay"), "notes") == "Bring dessert";
  }));
  RecordValue review = byTitle(maps().event, "Quarterly review");
  ASSERT_TRUE(review);
  auto refused = wait<Result<void>>([&](auto done) {
    mutations.editEvent(recordId(review), Json{{"title", "Q1 review"}}, "this", done);
  });
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->has_value());
  EXPECT_EQ(refused->error().message,
            "This calendar is read-only in Elvane. Enable writing for it in Calendars.");
  auto deleted = wait<Result<void>>([&](auto done) { mutations.deleteEvent(doctorId, "this", done); });
  EXPECT_TRUE(deleted && deleted->has_value());
  EXPECT_FALSE(maps().event.contains(doctorId));
  // The event is gone from the store at once, but the mark on the task that was attached to it
  // follows through the stream.
  ASSERT_TRUE(until([&] {
    return boolOr(byTitle(maps().task, "Fill in forms"), "has_orphaned_dependency", false);
  }));

  // Accounts and writes.
  ConnectRequest google;
  google.provider = "google";
  google.returnTo = "elvane://oauth-done";
  auto connect = wait<Result<AccountLink>>([&](auto done) { mutations.connectAccount(google, done); });
  ASSERT_TRUE(connect);
  ASSERT_FALSE(connect->has_value());
  EXPECT_NE(connect->error().message.find("can't link Google"), std::string::npos)
      << connect->error().message;
  EXPECT_EQ(wait<bool>([&](auto done) { mutations.syncAccount("local", done); }), true);
  auto disconnect = wait<Result<void>>([&](auto done) { mutations.disconnectAccount("local", done); });
  ASSERT_TRUE(disconnect);
  EXPECT_FALSE(disconnect->has_value());
  // Put on record through the service itself, to give decideWrite something to decide. It is the
  // only entry, as the empty list after the cancel confirms.
  server.service().recordFailedWrite(dinnerId, "update", "conflict", "Changed meanwhile");
  std::string writeId = server.get("/v1/writes").body["items"][0]["id"];
  auto decided = wait<Result<void>>([&](auto done) { mutations.decideWrite(writeId, "cancel", done); });
  EXPECT_TRUE(decided && decided->has_value());
  EXPECT_TRUE(server.get("/v1/writes").body["items"].empty());

  // Notification settings and quiet hours.
  NotificationForm settings{"https://ntfy.sh", " family ", "secret-token", true, "07:15", false, true,
                            "22:00",           "06:30"};
  auto saved = wait<Result<void>>([&](auto done) { mutations.saveNotificationSettings(settings, done); });
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->has_value()) << saved->error().message;
  Reply read = server.get("/v1/notification-settings");
  EXPECT_EQ(read.body["ntfy"]["topic"], "family");
  EXPECT_EQ(read.body["ntfy"]["token_set"], true);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(server.get("/v1/me").body["user"]["quiet_hours"], (Json{{"start", "22:00"}, {"end", "06:30"}}));
}

TEST_F(ClientCoreAgainstServerTest, ARepeatedIdempotencyKeyReplaysTheAnswer) {
  std::vector<ApiResponse> answers;
  Json body{{"id", "0190a000-0000-7000-8000-000000000001"}, {"title", "Call the bank"}};
  for (int i = 0; i < 2; ++i) {
    api.createTask(
        body, [&](const ApiResponse& r) { answers.push_back(r); }, "one-key");
    // Each answer is awaited before the next request, so the second meets a finished first one and
    // not one still under way.
    ASSERT_TRUE(loop.runUntil([&] { return answers.size() == static_cast<size_t>(i + 1); }));
  }
  ASSERT_TRUE(answers[0].record() && answers[1].record());
  EXPECT_EQ(*answers[0].record(), *answers[1].record());
  // The replay repeats the status too: 201, although nothing was created the second time.
  EXPECT_EQ(answers[1].status, 201);
  startSync();
  int copies = 0;
  for (const RecordMap::Entry& entry : maps().task) copies += (*entry.record)["title"] == "Call the bank";
  EXPECT_EQ(copies, 1);
}

TEST_F(ClientCoreAgainstServerTest, AnExpiredCursorRestartsTheFeedFromNothing) {
  startSync();
  std::string ruleId(maps().rule.begin()->id);
  std::optional<std::string> before = store.getState().cursor;
  // The window closes; meanwhile another client deletes the rule and the log is
  // squeezed past the store's cursor, dropping that delete.
  engine.reset();
  loop.runPending();
  ASSERT_EQ(server.del("/v1/trigger-rules/" + ruleId).status, 204);
  server.service().compactChangeLog(0);
  // Checks the setup: were the old cursor still accepted, the restart below would not be tested.
  // The next line likewise makes sure that the store still holds the deleted rule.
  ASSERT_EQ(server.get("/v1/sync?since=" + encode(*before)).status, 410);
  ASSERT_TRUE(maps().rule.contains(ruleId));

  // A new engine on the same store starts from its cursor, meets the 410, resets the store
  // and reads the whole feed again: only a fresh start can lose the rule, since its delete
  // is no longer in the log.
  startSync();
  EXPECT_NE(store.getState().cursor, before);
  EXPECT_FALSE(maps().rule.contains(ruleId));
  EXPECT_EQ(maps().calendar.size(), 3u);
  EXPECT_NE(byTitle(maps().task, "Request PTO"), nullptr);
  EXPECT_EQ(storage.get(SyncEngine::kCursorKey), store.getState().cursor);
}

TEST_F(ClientCoreAgainstServerTest, AWriteFromASecondClientArrivesThroughTheStream) {
  startSync();
  // Rules out a task of that title in the demo data, which would make the wait below succeed at
  // once.
  ASSERT_EQ(byTitle(maps().task, "Buy birthday candles"), nullptr);
  Reply made = server.post("/v1/tasks", Json{{"id", "t-second"}, {"title", "Buy birthday candles"}});
  ASSERT_EQ(made.status, 201);
  // The page with the task is applied while its run is still going; the run then ends "live".
  ASSERT_TRUE(until([&] { return byTitle(maps().task, "Buy birthday candles") != nullptr; }));
  EXPECT_TRUE(until([&] { return store.getState().status == "live"; })) << store.getState().status;
}

TEST_F(ClientCoreAgainstServerTest, ATestPingGoesThroughTheSavedNtfySettings) {
  using elvane::testing::NtfyReceiver;
  NtfyReceiver ntfy;
  ntfy.expectToken("tk_phone");
  // Sends the ping anew at each call; it is used before the settings exist, after they are saved,
  // and once ntfy refuses.
  auto test = [&] { return wait<Result<void>>([&](auto done) { mutations.sendTestPing(done); }); };
  // Without ntfy the server says what to do first.
  std::optional<Result<void>> result = test();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(result->error().message, "Set an ntfy server and topic first, then send a test. (ntfy_not_set)");

  NotificationForm form;
  form.ntfyBaseUrl = ntfy.baseUrl();
  form.ntfyTopic = ntfy.topic();
  form.ntfyToken = "tk_phone";
  form.digestTime = "07:30";
  ASSERT_EQ(wait<Result<void>>([&](auto done) { mutations.saveNotificationSettings(form, done); }),
            Result<void>());
  EXPECT_EQ(test(), Result<void>());
  ntfy.answerWith(NtfyReceiver::Mode::Unauthorized);
  EXPECT_EQ(test(), fail("ntfy-refused", "ntfy refused the test ping: unauthorized (401)"));
  // Two of the three pings reached ntfy, the accepted and the refused one; the first was turned
  // down by the server before anything was published.
  ASSERT_EQ(ntfy.publishCount(), 2u);
  for (const auto& r : ntfy.publishes()) EXPECT_EQ(ntfy.problems(r), "");
}

}  // namespace
}  // namespace elvane::server::testing
