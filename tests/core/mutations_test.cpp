/*
 * Runs the Mutations operations against a scripted loopback server and checks the request sent,
 * the EntityStore and the value given to the completion callback. Optimistic changes show in the
 * store before the server answers and mark their ids as pending; the answer then confirms,
 * replaces or rolls back the local copy. Event edits and deletes wait for the answer before they
 * touch the store. The calls return before an answer is in, so the tests pump the loop until an
 * Outcome is complete, and a Gate holds an answer back where the state in between matters.
 */
#include "client/core/mutations.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "client/core/api_client.h"
#include "client/core/http_client.h"
#include "client/core/store.h"
#include "client/core/sync_engine.h"
#include "tests/core/sync_test_support.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_loop.h"

namespace elvane {
namespace {

using testing::Gate;
using testing::LiveStream;
using testing::LoopbackServer;
using testing::reply;
using testing::syncPage;
using testing::upsertChange;

bool isUuid7(const std::string& text) {
  // The third group must start with the version digit 7 and the fourth with 8, 9, a or b, the
  // variant bits. regex_match has to match the whole text, so an empty or longer header value
  // fails, and so do capitals. The expression is static because building it is slow.
  static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(text, form);
}

Json calendar(const std::string& id, bool isDefault) {
  return Json{{"id", id}, {"name", "Cal " + id}, {"is_default_write_target", isDefault}};
}

// Remembers the value an operation completed with, and whether it completed.
template <typename T>
struct Outcome {
  // Kept apart from `value`, because an operation may complete with no value at all, which is how
  // a missing answer is reported.
  bool completed = false;
  std::optional<T> value;
  MutationDone<T> callback() {
    // The callback holds `this`, so an Outcome has to stay where it is until the operation has
    // completed or its Mutations object is gone.
    return [this](std::optional<T> v) {
      completed = true;
      value = std::move(v);
    };
  }
};

class MutationsTest : public ::testing::Test {
 protected:
  // Reads the store afresh on each call, so it shows the task as it is now and not as it was when
  // a test began.
  Json taskIn(const std::string& id) { return store.getState().entities->task.find(id).toJson(); }
  bool waitFor(const std::function<bool()>& pred) { return testing::waitUntil(loop, pred); }
  Json bodyOf(const LoopbackServer::Request& request) { return Json::parse(request.body); }

  // The order of these members matters. Each one is built from those above it, the client from the
  // loop and the ApiClient from the server's address, and they are destroyed in reverse, so the
  // mutations go before the store, the client and the loop they use.
  TestLoop loop;
  LiveStream stream;
  LoopbackServer server;
  HttpClient http{loop};
  ApiClient api{http, server.baseUrl(), "tok"};
  EntityStore store;
  Mutations mutations{api, store};
};

// Completing a task while a sync page holding it arrives: the server answers
// either with the completed task or with a refusal; either way the page's copy
// of the task is held back until the answer, then replayed.
TEST_F(MutationsTest, CompletingATaskWhileASyncPageHoldingItArrives) {
  struct Case {
    const char* name;
    int status;
    std::string answer;
    bool expectedOk;
    Json expectedTask;
  };
  // Three versions of one task: 1 is what the store starts with, 2 is what the sync page brings
  // during the wait, 3 is what the server answers. The version left at the end tells which copy
  // was applied last.
  const Json original = {{"id", "T"}, {"title", "Pack"}, {"status", "open"}, {"version", 1}};
  const Json fromPage = {{"id", "T"}, {"title", "Pack the bags"}, {"status", "open"}, {"version", 2}};
  const Json answer = {{"id", "T"}, {"title", "Pack the bags"}, {"status", "completed"}, {"version", 3}};
  // A refusal must end on the page's version 2 and not on version 1. Rolling back alone would
  // bring back a task that the server has changed in the meantime, and the cursor is already past
  // that change.
  const std::vector<Case> cases = {
      {"accepted", 200, answer.dump(), true, answer},
      {"refused", 409, R"({"code":"version_mismatch"})", false, fromPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own loop, server and store, so it starts with no tasks and no cursor.
    TestLoop caseLoop;
    LiveStream caseStream;
    LoopbackServer caseServer;
    caseStream.install(caseServer);
    Gate answerGate;
    // The first page answers the start of the engine, the second the "change" sent later. The
    // second also carries a calendar that nobody is changing, which shows that holding T back does
    // not hold up the rest of its page.
    caseServer.answerSequence(
        "GET", "/v1/sync",
        {reply(200, syncPage({upsertChange("task", original)}, "c1", false)),
         reply(200, syncPage({upsertChange("task", fromPage), upsertChange("calendar", calendar("C", false))},
                             "c2", false))});
    caseServer.handle("POST", "/v1/tasks/T/complete", [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
      // Blocks the server's answer until the test opens the gate, so steps 1 to 3 all take place
      // while the completion is unanswered.
      answerGate.wait(caseServer);
      res.status = c.status;
      res.setContent(c.answer, "application/json");
    });
    HttpClient caseHttp(caseLoop);
    ApiClient caseApi(caseHttp, caseServer.baseUrl(), "tok");
    EntityStore caseStore;
    // The engine and the mutations write to the same store, which is where their changes to T
    // meet.
    SyncEngine engine(caseApi, caseStore, nullptr);
    Mutations caseMutations(caseApi, caseStore);
    const auto task = [&]() -> Json { return caseStore.getState().entities->task.find("T").toJson(); };

    engine.start();
    // The stream must be connected before the test goes on, as the "change" in step 3 is sent over
    // that connection.
    ASSERT_TRUE(testing::waitUntil(caseLoop, [&] {
      return !engine.running() && caseStore.getState().status == "live" && caseStream.connections() == 1;
    }));

    // 1. The user ticks T: it shows completed at once and is pending.
    Outcome<bool> done;
    caseMutations.completeTask("T", done.callback());
    // Checked without pumping the loop since the call, so the change must have been made inside
    // completeTask() itself.
    EXPECT_EQ(task()["status"], "completed");
    EXPECT_TRUE(task().contains("completed_at"));
    EXPECT_TRUE(caseStore.getState().isPending("T"));

    // 2. The request is out, under a fresh idempotency key.
    ASSERT_TRUE(testing::waitUntil(
        caseLoop, [&] { return caseServer.requestsTo("/v1/tasks/T/complete").size() == 1; }));
    EXPECT_TRUE(isUuid7(caseServer.requestsTo("/v1/tasks/T/complete")[0].header("Idempotency-Key")));

    // 3. "change" on the stream: the page stores C, holds T back, moves the cursor.
    caseStream.send("change");
    // The cursor moves to "c2" although T has not been applied. The page won't be fetched again,
    // so the held copy in the store is the sole way that change can still arrive.
    ASSERT_TRUE(testing::waitUntil(caseLoop, [&] {
      return caseStore.getState().cursor == "c2" && !engine.running() &&
             caseStore.getState().status == "live";
    }));
    EXPECT_TRUE(caseStore.getState().entities->calendar.contains("C"));
    EXPECT_EQ(task()["status"], "completed") << "the optimistic copy stays while T is pending";
    EXPECT_EQ(caseStore.deferredCount(), 1u);

    // 4. The answer settles the change; the held copy is replayed; an accepted
    //    answer is applied last.
    answerGate.open();
    ASSERT_TRUE(testing::waitUntil(caseLoop, [&] { return done.completed; }));
    EXPECT_EQ(done.value, c.expectedOk);
    // Accepted: the held version 2 is replayed first and the answer, version 3, lands on top.
    // Refused: the local change is undone and the replay leaves version 2.
    EXPECT_EQ(task(), c.expectedTask);
    EXPECT_FALSE(caseStore.getState().isPending("T"));
    EXPECT_EQ(caseStore.deferredCount(), 0u);
  }
}

// A completion without an answer (no connection, or a success that cannot be
// read) is not rolled back: the task stays completed and pending, and the
// completion waits to be sent again under the same key.
TEST_F(MutationsTest, CompletingATaskWithoutAnyAnswerWaitsAndIsSentAgainUnderItsKey) {
  // Unreachable: it waits, and still waits after another try that reaches nothing.
  int closedPort = testing::closedLoopbackPort();
  ApiClient unreachable(http, "http://127.0.0.1:" + std::to_string(closedPort), "tok");
  // A second Mutations object on the same store, whose server address has no listener. It keeps
  // its own list of waiting completions, apart from the one in the fixture.
  Mutations offline(unreachable, store);
  store.applyChanges({EntityChange::upsert("task", "T", Json{{"id", "T"}, {"status", "open"}})});
  Outcome<bool> offlineDone;
  offline.completeTask("T", offlineDone.callback());
  ASSERT_TRUE(waitFor([&] { return offline.waiting() == 1; }));
  offline.sendWaiting();
  ASSERT_TRUE(waitFor([&] { return offline.waiting() == 1; }));
  // Ten more turns of the loop give a late completion the chance to run before the checks say that
  // there was none.
  for (int turn = 0; turn < 10; ++turn) loop.runPending();
  EXPECT_FALSE(offlineDone.completed);
  EXPECT_EQ(taskIn("T")["status"], "completed");
  EXPECT_TRUE(store.getState().isPending("T"));

  // An answer that cannot be read, then the record: sent twice under one key.
  server.answerSequence("POST", "/v1/tasks/U/complete",
                        {reply(200, "<html>not json</html>", "text/html"),
                         reply(200, R"({"id":"U","status":"completed","completed_at":"2026-01-01T00:00:00.000Z"})")});
  // A different task from the first part, because T is still pending in this store.
  store.applyChanges({EntityChange::upsert("task", "U", Json{{"id", "U"}, {"status", "open"}})});
  Outcome<bool> done;
  mutations.completeTask("U", done.callback());
  // Status 200 with an HTML body doesn't tell whether the task was completed. Rolling back could
  // contradict the server, so the completion is kept and counted as waiting.
  ASSERT_TRUE(waitFor([&] { return mutations.waiting() == 1; }));
  // A server change meanwhile is held back until the completion settles.
  store.applyChanges({EntityChange::upsert("task", "U", Json{{"id", "U"}, {"status", "open"}, {"title", "x"}})});
  EXPECT_EQ(taskIn("U")["status"], "completed");
  // Waiting completions go out again when sendWaiting() is called; the second answer can be read
  // and settles the change.
  mutations.sendWaiting();
  ASSERT_TRUE(waitFor([&] { return done.completed; }));
  EXPECT_EQ(done.value, true);
  EXPECT_EQ(mutations.waiting(), 0u);
  EXPECT_EQ(taskIn("U")["status"], "completed");
  EXPECT_FALSE(store.getState().isPending("U"));
  auto posts = server.requestsTo("/v1/tasks/U/complete");
  ASSERT_EQ(posts.size(), 2u);
  // The server may have carried out the first request. The same key lets it recognise the second
  // as a repeat of the same completion and not as a new one.
  EXPECT_EQ(posts[0].header("Idempotency-Key"), posts[1].header("Idempotency-Key"));
}

TEST_F(MutationsTest, DefaultWriteTargetFlipsAllCalendarsAndRefusalRestoresThem) {
  Gate gate;
  server.handle("POST", "/v1/calendars/B/default-write-target",
                [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
                  // Holds the refusal back, so the flipped flags and the pending ids can be looked
                  // at first.
                  gate.wait(server);
                  res.status = 403;
                  res.setContent(R"({"code":"calendar_read_only"})", "application/json");
                });
  store.applyChanges({EntityChange::upsert("calendar", "A", calendar("A", true)),
                      EntityChange::upsert("calendar", "B", calendar("B", false)),
                      EntityChange::upsert("calendar", "C", calendar("C", false))});

  Outcome<bool> done;
  mutations.setDefaultWriteTarget("B", done.callback());
  const auto flag = [&](const char* id) {
    return store.getState().entities->calendar.find(id).toJson()["is_default_write_target"].get<bool>();
  };
  // All three calendars are pending, C too, whose flag was false before and stays false. The
  // change covers the whole set, because at most one calendar in it is to be the target.
  EXPECT_EQ(*store.getState().pending, (PendingIds{"A", "B", "C"}));
  EXPECT_FALSE(flag("A"));
  EXPECT_TRUE(flag("B"));
  EXPECT_FALSE(flag("C"));

  // A calendar that arrives meanwhile is neither pending nor touched by the rollback.
  store.applyChanges({EntityChange::upsert("calendar", "D", calendar("D", true))});
  gate.open();
  ASSERT_TRUE(waitFor([&] { return done.completed; }));
  EXPECT_EQ(done.value, false);
  // The rollback gives A its flag again and takes it from B, the reverse of what the call did.
  EXPECT_TRUE(flag("A"));
  EXPECT_FALSE(flag("B"));
  EXPECT_FALSE(flag("C"));
  EXPECT_TRUE(flag("D"));
  EXPECT_TRUE(store.getState().pending->empty());
  EXPECT_TRUE(isUuid7(server.requests()[0].header("Idempotency-Key")));
}

TEST_F(MutationsTest, OptimisticOperationsSettleByTheirOwnRules) {
  struct Case {
    const char* name;
    // The operation is stored as a function, so one loop can run calls with different arguments.
    // It takes the Mutations object as a parameter because each case builds a new one.
    std::function<void(Mutations&, MutationDone<bool>)> run;
    const char* method;
    const char* path;
    LoopbackServer::Answer answer;
    Json expectedBody;  // null: no body
    bool expectedOk;
    const char* kind;
    const char* id;
    Json expectedRecord;  // what the store holds afterwards
  };
  const Json cal = {{"id", "K1"}, {"name", "Work"}, {"read_enabled", true}};
  const Json dep = {{"id", "D1"}, {"state", "active"}};
  const Json rule = {{"id", "R1"}, {"name", "Dentist"}, {"active", true}};
  // The server's records differ from the local copies in some field, such as the name "Work
  // (server)", a version or a null deadline, so the test can tell whether the answer or the local
  // copy was kept.
  const Json calPatched = {{"id", "K1"}, {"name", "Work"}, {"read_enabled", false}};
  const Json calAnswer = {{"id", "K1"}, {"name", "Work (server)"}, {"read_enabled", false}};
  const Json depAnswer = {{"id", "D1"}, {"state", "dismissed"}, {"deadline", nullptr}};
  const Json ruleAnswer = {{"id", "R1"}, {"name", "Dentist"}, {"active", false}, {"version", 2}};
  const Json depDismissed = {{"id", "D1"}, {"state", "dismissed"}};
  const Json ruleOff = {{"id", "R1"}, {"name", "Dentist"}, {"active", false}};
  // The request holds just the changed field, not the whole record, so it can't overwrite other
  // fields with old values.
  const Json readOff = {{"read_enabled", false}};
  const Json dismissed = {{"state", "dismissed"}};
  const Json inactive = {{"active", false}};
  auto patchCal = [](Mutations& m, MutationDone<bool> d) {
    m.patchCalendar("K1", {{"read_enabled", false}}, d);
  };
  auto dismiss = [](Mutations& m, MutationDone<bool> d) { m.dismissDependency("D1", d); };
  auto ruleSwitch = [](Mutations& m, MutationDone<bool> d) { m.setRuleActive("R1", false, d); };
  // The operations differ in how they take a 204, a success without a record. For a calendar patch
  // it counts as a failure and is rolled back, while a dismissal and a rule switch count it as
  // done and keep the local copy. A refusal restores the first record in all three.
  const std::vector<Case> cases = {
      {"calendar patch with record", patchCal, "PATCH", "/v1/calendars/K1", reply(200, calAnswer.dump()),
       readOff, true, "calendar", "K1", calAnswer},
      {"calendar patch without record rolls back", patchCal, "PATCH", "/v1/calendars/K1", reply(204, ""),
       readOff, false, "calendar", "K1", cal},
      {"calendar patch refused", patchCal, "PATCH", "/v1/calendars/K1", reply(422, "{}"), readOff, false,
       "calendar", "K1", cal},
      {"dismiss with record", dismiss, "PATCH", "/v1/dependencies/D1", reply(200, depAnswer.dump()),
       dismissed, true, "dependency", "D1", depAnswer},
      {"dismiss without record keeps the local copy", dismiss, "PATCH", "/v1/dependencies/D1", reply(204, ""),
       dismissed, true, "dependency", "D1", depDismissed},
      {"dismiss refused", dismiss, "PATCH", "/v1/dependencies/D1", reply(409, "{}"), dismissed, false,
       "dependency", "D1", dep},
      {"rule switch with record", ruleSwitch, "PATCH", "/v1/trigger-rules/R1", reply(200, ruleAnswer.dump()),
       inactive, true, "trigger_rule", "R1", ruleAnswer},
      {"rule switch without record", ruleSwitch, "PATCH", "/v1/trigger-rules/R1", reply(204, ""), inactive,
       true, "trigger_rule", "R1", ruleOff},
      {"rule switch refused", ruleSwitch, "PATCH", "/v1/trigger-rules/R1", reply(500, "oops"), inactive,
       false, "trigger_rule", "R1", rule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer caseServer;
    caseServer.answer(c.method, c.path, c.answer);
    // The fixture's loop is shared between the cases; the server, the client and the store are
    // new, so one request per case can be counted.
    HttpClient caseHttp(loop);
    ApiClient caseApi(caseHttp, caseServer.baseUrl(), "tok");
    EntityStore caseStore;
    caseStore.applyChanges({EntityChange::upsert("calendar", "K1", cal),
                            EntityChange::upsert("dependency", "D1", dep),
                            EntityChange::upsert("trigger_rule", "R1", rule)});
    Mutations caseMutations(caseApi, caseStore);
    Outcome<bool> done;
    c.run(caseMutations, done.callback());
    // The loop has not been pumped yet, so the id must have been marked inside the call. Marking
    // it later would leave a gap in which a sync page could overwrite the local change.
    EXPECT_TRUE(caseStore.getState().isPending(c.id));
    ASSERT_TRUE(testing::waitUntil(loop, [&] { return done.completed; }));
    EXPECT_EQ(done.value, c.expectedOk);
    // forEntityType() finds the table by its wire name, under which "trigger_rule" stands for the
    // `rule` table.
    EXPECT_EQ(*caseStore.getState().entities->forEntityType(c.kind).find(c.id), c.expectedRecord);
    EXPECT_FALSE(caseStore.getState().isPending(c.id));
    ASSERT_EQ(caseServer.requests().size(), 1u);
    EXPECT_EQ(bodyOf(caseServer.requests()[0]), c.expectedBody);
    EXPECT_TRUE(isUuid7(caseServer.requests()[0].header("Idempotency-Key")));
  }
}

TEST_F(MutationsTest, CreateTaskShowsTheNewTaskAtOnceAndKeepsTheAnswer) {
  Gate gate;
  // Sends the request body back with a new title and version, so the test can tell the server's
  // record from the local one while the id stays the same.
  server.handle("POST", "/v1/tasks", [&](const LoopbackServer::Request& req, LoopbackServer::Response& res) {
    gate.wait(server);
    Json task = Json::parse(req.body);
    task["title"] = "Renew passport (server)";
    task["version"] = 1;
    res.setContent(task.dump(), "application/json");
  });
  Outcome<Record> done;
  mutations.createTask(Json{{"title", "Renew passport"}}, done.callback());

  // This reference is used only until the gate opens. After the answer the task is looked up again
  // by its id, which is copied to a string of its own below.
  const RecordMap& tasks = store.getState().entities->task;
  ASSERT_EQ(tasks.size(), 1u);
  const std::string id(tasks.begin()->id);
  EXPECT_TRUE(isUuid7(id));
  const Json local = tasks.begin()->record.toJson();
  // The caller gave nothing but a title; the local copy is filled with defaults so that it can be
  // shown like a task from the server. The two times are equal because the task has not been
  // changed since it was made.
  EXPECT_EQ(local["title"], "Renew passport");
  EXPECT_EQ(local["notes"], "");
  EXPECT_EQ(local["priority"], 4);
  EXPECT_EQ(local["status"], "open");
  EXPECT_EQ(local["version"], 1);
  EXPECT_EQ(local["has_orphaned_dependency"], false);
  EXPECT_TRUE(local["deadline"].is_null());
  EXPECT_EQ(local["created_at"], local["updated_at"]);
  EXPECT_TRUE(store.getState().isPending(id));

  gate.open();
  ASSERT_TRUE(waitFor([&] { return done.completed; }));
  ASSERT_TRUE(done.value.has_value());
  ASSERT_NE(*done.value, nullptr);
  // Three layers: the optional says that there was an answer, the Record says that the answer held
  // a record, and inside it is the JSON.
  EXPECT_EQ((**done.value)["title"], "Renew passport (server)");
  EXPECT_EQ(taskIn(id)["title"], "Renew passport (server)");
  // The body is what the caller gave plus the id made here. The local defaults are not sent, so
  // the server is free to choose its own, and the shared id ties its record to the local one.
  EXPECT_EQ(bodyOf(server.requests()[0]), (Json{{"title", "Renew passport"}, {"id", id}}));
}

TEST_F(MutationsTest, CreateTaskWithoutARecordRemovesTheTask) {
  server.answer("POST", "/v1/tasks", reply(204, ""));
  Outcome<Record> done;
  mutations.createTask(Json{{"title", "x"}}, done.callback());
  ASSERT_TRUE(waitFor([&] { return done.completed; }));
  // The value is present but holds a null record: the server did answer, yet sent no task to keep.
  // This is not the same as an empty optional, which means no usable answer.
  ASSERT_TRUE(done.value.has_value());
  EXPECT_EQ(*done.value, nullptr);
  EXPECT_TRUE(store.getState().entities->task.empty());
  EXPECT_TRUE(store.getState().pending->empty());
}

// The dependency names the task the client made, also when the server's task
// answer leaves its id out.
TEST_F(MutationsTest, AttachCreatesTheTaskThenTheDependency) {
  struct Case {
    const char* name;
    bool answerHasId;
  };
  const Case cases[] = {{"task answer with its id", true}, {"task answer without an id", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer caseServer;
    caseServer.handle("POST", "/v1/tasks", [&](const LoopbackServer::Request& req, LoopbackServer::Response& res) {
      Json task = Json::parse(req.body);
      // Without an id in the answer, the sole source for the dependency's task id is the one made
      // before the request was sent.
      if (!c.answerHasId) task.erase("id");
      res.setContent(task.dump(), "application/json");
    });
    caseServer.handle("POST", "/v1/dependencies", [](const LoopbackServer::Request& req, LoopbackServer::Response& res) {
      Json dependency = Json::parse(req.body);
      dependency["state"] = "active";
      res.setContent(dependency.dump(), "application/json");
    });
    HttpClient caseHttp(loop);
    ApiClient caseApi(caseHttp, caseServer.baseUrl(), "tok");
    EntityStore caseStore;
    Mutations caseMutations(caseApi, caseStore);
    Outcome<bool> done;
    // The four values are the event's id, the title of the new task, the lead time and the nag
    // preset. The title goes into the first request, the other three into the second.
    caseMutations.attachDependency({"E1", "Buy a gift", "P2D", "daily-until-done"}, done.callback());
    ASSERT_TRUE(testing::waitUntil(loop, [&] { return done.completed; }));
    EXPECT_EQ(done.value, true);

    auto requests = caseServer.requests();
    ASSERT_EQ(requests.size(), 2u);
    Json taskBody = bodyOf(requests[0]);
    Json dependencyBody = bodyOf(requests[1]);
    // Taken from the request and not from the answer, since one of the cases leaves the id out of
    // its answer.
    std::string taskId = taskBody["id"];
    std::string dependencyId = dependencyBody["id"];
    EXPECT_TRUE(isUuid7(dependencyId));
    // Two requests doing two different things need two keys; under a shared one the server could
    // take the second for a repeat of the first.
    EXPECT_NE(requests[0].header("Idempotency-Key"), requests[1].header("Idempotency-Key"));
    EXPECT_EQ(dependencyBody, (Json{{"id", dependencyId},
                                    {"dependent_task_id", taskId},
                                    {"anchor", {{"type", "event"}, {"event_id", "E1"}}},
                                    {"lead_time", "P2D"},
                                    {"nag_policy", {{"preset", "daily-until-done"}}}}));
    // The task has to be stored under the id the client made even when the answer named none.
    EXPECT_TRUE(caseStore.getState().entities->task.contains(taskId));
    EXPECT_EQ((*caseStore.getState().entities->dependency.find(dependencyId))["state"], "active");
  }
}

// A success whose body cannot be read is no answer at all: the optimistic
// change is rolled back, its ids are released and the operation ends without a value.
TEST_F(MutationsTest, AnUnreadableSuccessIsNoAnswer) {
  struct Case {
    const char* name;
    std::function<void(Mutations&, MutationDone<bool>)> run;
    const char* method;
    const char* path;
  };
  // Lets createTask(), which completes with a Record, stand in the same table as the operations
  // that complete with a bool. No answer stays an empty optional, a null record becomes false and
  // a record becomes true, so the check for "no value" keeps its meaning.
  auto asFlag = [](MutationDone<bool> d) {
    return [d](std::optional<Record> r) { d(r ? std::optional<bool>(*r != nullptr) : std::nullopt); };
  };
  // Completing a task is left out here, since it handles this answer differently: it stays pending
  // and waits to be sent again.
  const std::vector<Case> cases = {
      {"create task",
       [&](Mutations& m, MutationDone<bool> d) {
         m.createTask({{"title", "x"}}, asFlag(d));
       },
       "POST", "/v1/tasks"},
      {"calendar patch",
       [](Mutations& m, MutationDone<bool> d) {
         m.patchCalendar("K", {{"writable", true}}, d);
       },
       "PATCH", "/v1/calendars/K"},
      {"default write target", [](Mutations& m, MutationDone<bool> d) { m.setDefaultWriteTarget("K", d); },
       "POST", "/v1/calendars/K/default-write-target"},
      {"dismiss", [](Mutations& m, MutationDone<bool> d) { m.dismissDependency("D", d); }, "PATCH",
       "/v1/dependencies/D"},
      {"rule switch", [](Mutations& m, MutationDone<bool> d) { m.setRuleActive("R", false, d); }, "PATCH",
       "/v1/trigger-rules/R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer caseServer;
    caseServer.answer(c.method, c.path, reply(200, "<html>not json</html>", "text/html"));
    HttpClient caseHttp(loop);
    ApiClient caseApi(caseHttp, caseServer.baseUrl(), "tok");
    EntityStore caseStore;
    caseStore.applyChanges({EntityChange::upsert("task", "T", Json{{"id", "T"}, {"status", "open"}}),
                            EntityChange::upsert("calendar", "K", calendar("K", false)),
                            EntityChange::upsert("dependency", "D", Json{{"id", "D"}, {"state", "active"}}),
                            EntityChange::upsert("trigger_rule", "R", Json{{"id", "R"}, {"active", true}})});
    // A copy of the state from before the change, to compare with after the rollback.
    const StoreState before = caseStore.getState();
    Mutations caseMutations(caseApi, caseStore);
    Outcome<bool> done;
    c.run(caseMutations, done.callback());
    // Shows that the optimistic change was made; otherwise an operation that did nothing would
    // pass the comparison below.
    EXPECT_FALSE(caseStore.getState().pending->empty());
    ASSERT_TRUE(testing::waitUntil(loop, [&] { return done.completed; }));
    EXPECT_FALSE(done.value.has_value());
    EXPECT_TRUE(caseStore.getState().pending->empty());
    const Entities& now = *caseStore.getState().entities;
    const Entities& was = *before.entities;
    // Walks over the four tables through pointers to members, so each one gets the same
    // comparison.
    for (RecordMap Entities::*map :
         {&Entities::task, &Entities::calendar, &Entities::dependency, &Entities::rule}) {
      // The sizes are compared first because the loop below goes through the old entries alone: a
      // created task left behind would be an extra entry that it does not see.
      ASSERT_EQ((now.*map).size(), (was.*map).size());
      for (const RecordMap::Entry& entry : was.*map) EXPECT_EQ(*(now.*map).find(entry.id), *entry.record);
    }
  }
}

// A store listener that closes the shell while an answer is applied ends the
// operation there: no completion, no further request, no touch of a dead object.
TEST_F(MutationsTest, ClosingInAListenerEndsTheOperation) {
  struct Case {
    const char* name;
    std::function<void(Mutations&, std::function<void()>)> run;
    // For a completion, version 2 is the optimistic change, 3 its settling and 4 the answer
    // applied on top. The event operations change nothing in advance, so their version 2 is
    // already the answer. A step added to or taken from an operation shifts these numbers.
    std::uint64_t closeAtVersion;  // the store version whose notification closes
  };
  // The store starts at version 1 (the seeding batch).
  const std::vector<Case> cases = {
      {"settle of a completion", [](Mutations& m, auto d) { m.completeTask("T", [d](auto) { d(); }); }, 3},
      {"answer after the settle", [](Mutations& m, auto d) { m.completeTask("T", [d](auto) { d(); }); }, 4},
      {"task settle during an attach",
       [](Mutations& m, auto d) {
         m.attachDependency({"E1", "Gift", "P1D", "default"}, [d](auto) { d(); });
       },
       3},
      {"event edit applied",
       [](Mutations& m, auto d) {
         m.editEvent("E1", {{"title", "x"}}, "", [d](auto) { d(); });
       },
       2},
      {"event delete applied", [](Mutations& m, auto d) { m.deleteEvent("E1", "", [d](auto) { d(); }); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer caseServer;
    caseServer.answer("POST", "/v1/tasks/T/complete", reply(200, R"({"id":"T","status":"completed"})"));
    caseServer.handle("POST", "/v1/tasks", [](const LoopbackServer::Request& req, LoopbackServer::Response& res) {
      res.setContent(req.body, "application/json");
    });
    caseServer.answer("PATCH", "/v1/events/E1", reply(200, R"({"id":"E1","title":"x"})"));
    caseServer.answer("DELETE", "/v1/events/E1", reply(204, ""));
    HttpClient caseHttp(loop);
    ApiClient caseApi(caseHttp, caseServer.baseUrl(), "tok");
    EntityStore caseStore;
    caseStore.applyChanges({EntityChange::upsert("task", "T", Json{{"id", "T"}, {"status", "open"}}),
                            EntityChange::upsert("event", "E1", Json{{"id", "E1"}, {"title", "Dentist"}})});
    // Held by pointer so that the listener can destroy it at a chosen moment.
    auto caseMutations = std::make_unique<Mutations>(caseApi, caseStore);
    bool closed = false;
    // The store calls this listener from within a change made by the Mutations object, so reset()
    // destroys that object while one of its own functions is still running. After such a change
    // the function must find out whether it still has an object before it touches a member or
    // calls back.
    Subscription closer = caseStore.subscribe([&] {
      if (caseStore.getState().version == c.closeAtVersion) {
        caseMutations.reset();
        closed = true;
      }
    });
    bool called = false;
    c.run(*caseMutations, [&] { called = true; });
    ASSERT_TRUE(testing::waitUntil(loop, [&] { return closed; }));
    // The object is already gone; 50 ms of pumping let anything still queued run, so a stray
    // callback or request would show.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(called);
    // Matters for the attach case: its task was accepted, but the dependency must not be asked for
    // once the object is gone. The other cases make no such request.
    EXPECT_TRUE(caseServer.requestsTo("/v1/dependencies").empty());
  }
}

TEST_F(MutationsTest, AttachStopsWhenTheTaskIsRefused) {
  server.answer("POST", "/v1/tasks", reply(422, R"({"detail":"title missing"})"));
  Outcome<bool> done;
  // The empty title is sent as it is. Judging it is left to the server, whose refusal ends the
  // attach after the first step.
  mutations.attachDependency({"E1", "", "P1D", "default"}, done.callback());
  ASSERT_TRUE(waitFor([&] { return done.completed; }));
  EXPECT_EQ(done.value, false);
  EXPECT_EQ(server.requests().size(), 1u) << "no dependency request";
  // The task shown in advance is removed again, so a refused attach leaves nothing in the store.
  EXPECT_TRUE(store.getState().entities->task.empty());
  EXPECT_EQ(bodyOf(server.requests()[0])["title"], "");
}

TEST_F(MutationsTest, ARefusedDependencyLeavesTheTask) {
  server.handle("POST", "/v1/tasks", [](const LoopbackServer::Request& req, LoopbackServer::Response& res) {
    res.setContent(req.body, "application/json");
  });
  server.answer("POST", "/v1/dependencies", reply(409, "{}"));
  Outcome<bool> done;
  mutations.attachDependency({"E1", "Gift", "P1D", "default"}, done.callback());
  ASSERT_TRUE(waitFor([&] { return done.completed; }));
  // The result is false for the attach as a whole, although its first half succeeded. The task
  // exists on the server by then, so taking it out of the store would hide a real task.
  EXPECT_EQ(done.value, false);
  EXPECT_EQ(store.getState().entities->task.size(), 1u);
  EXPECT_TRUE(store.getState().entities->dependency.empty());
}

TEST_F(MutationsTest, RuleFieldsAndCreateRule) {
  // The name is left empty, in which case the title of the task, "Book a sitter", is used as the
  // rule's name as well. The last value becomes apply_to_existing.
  RuleForm form{"", {"dentist", "orthodontist"}, {"K1"}, "Book a sitter", "P1D", "default", true};
  Json expected = Json::parse(R"({
    "name": "Book a sitter",
    "match": {"keywords": ["dentist", "orthodontist"], "mode": "word", "fields": ["title"], "case_sensitive": false},
    "active": true,
    "backfill_days": 90,
    "calendar_ids": ["K1"],
    "tasks": [{"title": "Book a sitter", "lead_time": "P1D", "nag_policy": {"preset": "default"}}],
    "apply_to_existing": true
  })");
  // The texts are compared and not the JSON values, so a changed field order shows too.
  EXPECT_EQ(ruleFields(form).dump(), expected.dump()) << "the same fields in the same order";
  form.name = "Dentist prep";
  EXPECT_EQ(ruleFields(form)["name"], "Dentist prep");

  server.handle("POST", "/v1/trigger-rules", [](const LoopbackServer::Request& req, LoopbackServer::Response& res) {
    res.setContent(req.body, "application/json");
  });
  Outcome<bool> done;
  mutations.createRule(form, done.callback());
  ASSERT_TRUE(waitFor([&] { return done.completed; }));
  EXPECT_EQ(done.value, true);
  Json body = bodyOf(server.requests()[0]);
  // The id is put before the form's fields and not added at the end. ASSERT and not EXPECT,
  // because the next lines read it.
  ASSERT_TRUE(body.begin().key() == "id") << "id comes first";
  std::string id = body["id"];
  EXPECT_TRUE(isUuid7(id));
  EXPECT_EQ((*store.getState().entities->rule.find(id))["name"], "Dentist prep");
}

TEST_F(MutationsTest, NotificationFields) {
  struct Case {
    const char* name;
    NotificationForm form;
    const char* expected;
  };
  // A blank topic sends "ntfy" as null, even when a token was typed. The address and the topic are
  // trimmed at both ends, with the no-break, ideographic and other Unicode spaces counted as
  // blank, while a no-break space inside the topic stays. An empty token is left out, and one that
  // is given goes out with its spaces, since they may be part of the secret.
  const Case cases[] = {
      {"blank topic",
       {"https://ntfy.sh", "   ", "secret", true, "07:30", false, false, "", ""},
       R"({"ntfy":null,"digest":{"enabled":true,"time":"07:30","send_when_empty":false}})"},
      {"topic without token",
       {" https://ntfy.sh ", " family ", "", false, "08:00", true, false, "", ""},
       R"({"ntfy":{"base_url":"https://ntfy.sh","topic":"family"},"digest":{"enabled":false,"time":"08:00","send_when_empty":true}})"},
      {"topic of no-break and ideographic spaces is blank",
       {"https://ntfy.sh", "\u00a0\u3000 \u2009", "", false, "08:00", false, false, "", ""},
       R"({"ntfy":null,"digest":{"enabled":false,"time":"08:00","send_when_empty":false}})"},
      {"Unicode spaces trimmed at both ends only",
       {"\u00a0https://ntfy.sh\u2028", "\ufeff my\u00a0topic\u202f", "", false, "08:00", false, false, "",
        ""},
       "{\"ntfy\":{\"base_url\":\"https://"
       "ntfy.sh\",\"topic\":\"my\u00a0topic\"},\"digest\":{\"enabled\":false,"
       "\"time\":\"08:00\",\"send_when_empty\":false}}"},
      {"token sent untrimmed",
       {"https://n.example", "t", " tk ", false, "08:00", false, false, "", ""},
       R"({"ntfy":{"base_url":"https://n.example","topic":"t","token":" tk "},"digest":{"enabled":false,"time":"08:00","send_when_empty":false}})"},
  };
  // The last three values of the form, the quiet hours, show up in none of the expected texts:
  // they go to the server in a request of their own.
  for (const Case& c : cases) EXPECT_EQ(notificationFields(c.form).dump(), c.expected) << c.name;
}

TEST_F(MutationsTest, SaveNotificationSettingsSendsQuietHoursOnlyAfterTheSettings) {
  struct Case {
    const char* name;
    LoopbackServer::Answer settingsAnswer;
    LoopbackServer::Answer meAnswer;
    bool quietOn;
    // One request when the settings are refused, two otherwise. The quiet hours are sent after the
    // settings have been accepted, so a refusal of the first request leaves them as they were.
    std::size_t requests;
    Result<void> expected;
    const char* expectedQuiet;
  };
  // The error takes its code and text from the answer. With a "code" the text ends in it, as in
  // "Bad topic (invalid)"; without one the status is used for both, giving "http-422" and "Bad
  // time (422)". Switching the quiet hours off sends an explicit null, which tells the server to
  // clear them.
  const std::vector<Case> cases = {
      {"both saved, quiet hours on", reply(204, ""), reply(200, "{}"), true, 2, Result<void>(),
       R"({"quiet_hours":{"start":"22:00","end":"07:00"}})"},
      {"both saved, quiet hours off", reply(204, ""), reply(204, ""), false, 2, Result<void>(),
       R"({"quiet_hours":null})"},
      {"settings refused", reply(422, R"({"errors":[{"message":"Bad topic"}],"code":"invalid"})"),
       reply(200, "{}"), true, 1, fail("invalid", "Bad topic (invalid)"), ""},
      {"quiet hours refused", reply(204, ""), reply(422, R"({"detail":"Bad time"})"), true, 2,
       fail("http-422", "Bad time (422)"), R"({"quiet_hours":{"start":"22:00","end":"07:00"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer caseServer;
    caseServer.answer("PATCH", "/v1/notification-settings", c.settingsAnswer);
    caseServer.answer("PATCH", "/v1/me", c.meAnswer);
    HttpClient caseHttp(loop);
    ApiClient caseApi(caseHttp, caseServer.baseUrl(), "tok");
    // The fixture's store serves all the cases, since nothing here looks at entities.
    Mutations caseMutations(caseApi, store);
    NotificationForm form{"https://ntfy.sh", "fam", "", true, "07:30", false, c.quietOn, "22:00", "07:00"};
    Outcome<Result<void>> done;
    caseMutations.saveNotificationSettings(form, done.callback());
    ASSERT_TRUE(testing::waitUntil(loop, [&] { return done.completed; }));
    EXPECT_EQ(done.value, c.expected);
    auto requests = caseServer.requests();
    ASSERT_EQ(requests.size(), c.requests);
    // A second request exists in these cases alone; indexing it in the refused one would read past
    // the end.
    if (c.requests == 2) {
      EXPECT_EQ(requests[1].path, "/v1/me");
      EXPECT_EQ(requests[1].body, c.expectedQuiet);
      EXPECT_NE(requests[0].header("Idempotency-Key"), requests[1].header("Idempotency-Key"));
    }
  }
}

TEST_F(MutationsTest, EventEditsAndDeletes) {
  const Json event = {{"id", "E1"}, {"title", "Dentist"}, {"series_id", "S"}};
  // A second occurrence of the same series. An edit or a delete touches just the event it names in
  // the store, even with the scope "all"; the server's changes to the others come with the next
  // sync.
  const Json sibling = {{"id", "E2"}, {"title", "Dentist"}, {"series_id", "S"}};
  const Json edited = {{"id", "E1"}, {"title", "Dentist (moved)"}, {"series_id", "S"}};
  struct Case {
    const char* name;
    std::function<void(Mutations&, MutationDone<Result<void>>)> run;
    LoopbackServer::Answer answer;
    const char* expectedTarget;
    Result<void> expected;
    bool e1Present;
    Json e1;
  };
  // Returns the operation for a given scope, so the table can name it in one word. The scope is a
  // string literal, so the pointer kept in the lambda stays valid.
  auto edit = [](const char* scope) {
    return [scope](Mutations& m, MutationDone<Result<void>> d) {
      m.editEvent("E1", {{"title", "Dentist (moved)"}}, scope, d);
    };
  };
  auto remove = [](const char* scope) {
    return [scope](Mutations& m, MutationDone<Result<void>> d) { m.deleteEvent("E1", scope, d); };
  };
  // An empty scope is sent as "this". An edit needs the changed record back, so a 204 is a failure
  // for it, while a delete is complete with a 204. Codes such as "scope_not_supported" are turned
  // into a sentence for the user and the server's detail "x" is dropped; a page that isn't JSON
  // leaves just the status to report.
  const std::vector<Case> cases = {
      {"edit", edit(""), reply(200, edited.dump()), "/v1/events/E1?scope=this", Result<void>(), true, edited},
      {"edit answered 204", edit("all"), reply(204, ""), "/v1/events/E1?scope=all",
       fail("http-204", "Request failed (204)"), true, event},
      {"edit refused by code", edit("following"),
       reply(409, R"({"code":"scope_not_supported","detail":"x"})"), "/v1/events/E1?scope=following",
       fail("scope_not_supported",
            "Editing only part of a recurring series isn't supported yet. Choose “All events”."),
       true, event},
      {"edit refused with an HTML page", edit("this"), reply(502, "<html>Bad gateway</html>", "text/html"),
       "/v1/events/E1?scope=this", fail("http-502", "Request failed (502)"), true, event},
      {"delete all", remove("all"), reply(204, ""), "/v1/events/E1?scope=all", Result<void>(), false,
       nullptr},
      {"delete refused", remove(""), reply(403, R"({"code":"calendar_not_writable"})"),
       "/v1/events/E1?scope=this",
       fail("calendar_not_writable",
            "This calendar is read-only in Elvane. Enable writing for it in Calendars."),
       true, event},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer caseServer;
    // The same answer is set for both methods, so the table needs no method of its own; which one
    // was used is read from the request later.
    caseServer.answer("PATCH", "/v1/events/E1", c.answer);
    caseServer.answer("DELETE", "/v1/events/E1", c.answer);
    HttpClient caseHttp(loop);
    ApiClient caseApi(caseHttp, caseServer.baseUrl(), "tok");
    EntityStore caseStore;
    caseStore.applyChanges(
        {EntityChange::upsert("event", "E1", event), EntityChange::upsert("event", "E2", sibling)});
    Mutations caseMutations(caseApi, caseStore);
    Outcome<Result<void>> done;
    c.run(caseMutations, done.callback());
    ASSERT_TRUE(testing::waitUntil(loop, [&] { return done.completed; }));
    EXPECT_EQ(done.value, c.expected);
    const RecordMap& events = caseStore.getState().entities->event;
    EXPECT_EQ(events.contains("E1"), c.e1Present);
    if (c.e1Present) {
      // After a refusal the event must equal its first record in full, not merely exist.
      EXPECT_EQ(*events.find("E1"), c.e1);
    }
    EXPECT_TRUE(events.contains("E2")) << "other occurrences wait for the sync feed";
    ASSERT_EQ(caseServer.requests().size(), 1u);
    const LoopbackServer::Request request = caseServer.requests()[0];
    // Compares the whole target with its query, which is where the scope is sent.
    EXPECT_EQ(request.target, c.expectedTarget);
    // Edits carry a key, deletes do not: deleting the same event twice leaves the same state.
    EXPECT_EQ(request.hasHeader("Idempotency-Key"), request.method == "PATCH");
  }
}

TEST_F(MutationsTest, ConnectAccount) {
  struct Case {
    const char* name;
    ConnectRequest request;
    LoopbackServer::Answer answer;
    const char* expectedBody;
    Result<AccountLink> expected;
    bool linked;
  };
  // Each request fills in just the fields its provider needs. The ones left unset must be missing
  // from the body, not sent as empty texts.
  ConnectRequest caldav;
  caldav.provider = "caldav";
  caldav.flavor = "fastmail";
  caldav.serverUrl = "https://caldav.example";
  caldav.username = "ann";
  caldav.password = "pw";
  ConnectRequest ics;
  ics.provider = "ics";
  ics.url = "https://ics.example/feed.ics";
  // A copy that differs in its name alone, so the two cases show the "name" field left out and
  // sent.
  ConnectRequest icsNamed = ics;
  icsNamed.name = "School";
  ConnectRequest google;
  google.provider = "google";
  google.returnTo = "elvane://oauth-done";
  const std::string account = R"({"id":"A1","provider":"ics","status":"active"})";
  // The answer decides the outcome: an authorization_url means that the user still has to sign in
  // there, so the link is "redirect" and no account is stored yet. An account record means
  // "linked", and that record goes into the store.
  const std::vector<Case> cases = {
      {"oauth redirect", google, reply(202, R"({"authorization_url":"https://accounts.example/auth?x=1"})"),
       R"({"provider":"google","return_to":"elvane://oauth-done"})",
       AccountLink{"redirect", "https://accounts.example/auth?x=1"}, false},
      {"caldav linked", caldav, reply(201, R"({"id":"A1","provider":"caldav","status":"active"})"),
       R"({"provider":"caldav","flavor":"fastmail","server_url":"https://caldav.example","username":"ann","password":"pw"})",
       AccountLink{"linked", ""}, true},
      {"ics without name", ics, reply(200, account),
       R"({"provider":"ics","url":"https://ics.example/feed.ics"})", AccountLink{"linked", ""}, true},
      {"ics with name", icsNamed, reply(200, account),
       R"({"provider":"ics","url":"https://ics.example/feed.ics","name":"School"})",
       AccountLink{"linked", ""}, true},
      {"refused", google, reply(400, R"({"code":"invalid_return_to"})"),
       R"({"provider":"google","return_to":"elvane://oauth-done"})",
       fail("invalid_return_to", "The server didn't accept the return address for sign-in."), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer caseServer;
    caseServer.answer("POST", "/v1/accounts/connect", c.answer);
    HttpClient caseHttp(loop);
    ApiClient caseApi(caseHttp, caseServer.baseUrl(), "tok");
    EntityStore caseStore;
    Mutations caseMutations(caseApi, caseStore);
    Outcome<Result<AccountLink>> done;
    caseMutations.connectAccount(c.request, done.callback());
    ASSERT_TRUE(testing::waitUntil(loop, [&] { return done.completed; }));
    EXPECT_EQ(done.value, c.expected);
    // Compared as text, so the order of the fields counts as well as their values.
    EXPECT_EQ(caseServer.requests()[0].body, c.expectedBody);
    EXPECT_EQ(caseStore.getState().entities->account.contains("A1"), c.linked);
  }
}

TEST_F(MutationsTest, AccountsWritesAndRuleDeletion) {
  store.applyChanges({EntityChange::upsert("account", "A1", Json{{"id", "A1"}}),
                      EntityChange::upsert("trigger_rule", "R1", Json{{"id", "R1"}})});
  server.answer("POST", "/v1/accounts/A1/sync", reply(202, "{}"));
  server.answer("DELETE", "/v1/accounts/A1", reply(204, ""));
  server.answer("DELETE", "/v1/trigger-rules/R1", reply(204, ""));
  server.answer("POST", "/v1/writes/W1/retry", reply(204, ""));
  server.answer("POST", "/v1/writes/W2/cancel", reply(409, R"({"detail":"Already sent"})"));

  // Five operations run at the same time, each with an Outcome of its own. Their answers may
  // arrive in any order, so the wait is for all of them and nothing is checked before.
  Outcome<bool> synced, ruleDeleted;
  Outcome<Result<void>> disconnected, retried, cancelled;
  mutations.syncAccount("A1", synced.callback());
  mutations.disconnectAccount("A1", disconnected.callback());
  mutations.deleteRule("R1", ruleDeleted.callback());
  mutations.decideWrite("W1", "retry", retried.callback());
  // The word "later" ends up at the cancel address, unlike "retry", which has an address of its
  // own. The refusal shows that the text of the server's detail reaches the caller.
  mutations.decideWrite("W2", "later", cancelled.callback());
  ASSERT_TRUE(waitFor([&] {
    return synced.completed && disconnected.completed && ruleDeleted.completed && retried.completed &&
           cancelled.completed;
  }));
  EXPECT_EQ(synced.value, true);
  EXPECT_EQ(disconnected.value, Result<void>());
  EXPECT_EQ(ruleDeleted.value, true);
  EXPECT_EQ(retried.value, Result<void>());
  EXPECT_EQ(cancelled.value, fail("http-409", "Already sent (409)"));
  // Both records leave the store because their deletes were accepted, without waiting for a sync
  // page to say so.
  EXPECT_FALSE(store.getState().entities->account.contains("A1"));
  EXPECT_FALSE(store.getState().entities->rule.contains("R1"));
  for (const auto& request : server.requests()) {
    // Requests are told apart by their method because their order at the server is not fixed. A
    // POST needs the key, since doing it twice could have a second effect.
    EXPECT_EQ(request.hasHeader("Idempotency-Key"), request.method == "POST") << request.target;
  }
}

TEST_F(MutationsTest, NothingRunsAfterTheMutationsAreGone) {
  Gate gate;
  server.handle("POST", "/v1/tasks/T/complete", [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    gate.wait(server);
    res.setContent(R"({"id":"T","status":"completed"})", "application/json");
  });
  store.applyChanges({EntityChange::upsert("task", "T", Json{{"id", "T"}, {"status", "open"}})});
  bool called = false;
  {
    Mutations shortLived(api, store);
    shortLived.completeTask("T", [&](std::optional<bool>) { called = true; });
    // The request has to be at the server before the object goes, so that an answer is really on
    // its way to an operation that no longer exists.
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
  }
  // Opened after the object is gone: the answer is sent now and must find nobody to call.
  gate.open();
  loop.runUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(called);
  // Destroying the object is no refusal, so the optimistic copy stays. The server has been asked
  // to complete the task, and undoing it here would show the user the wrong state.
  EXPECT_EQ(taskIn("T")["status"], "completed");
}

}  // namespace
}  // namespace elvane
