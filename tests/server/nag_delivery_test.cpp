// Nags and the digest end to end: the real server over loopback HTTP, its
// scheduler, and the loopback ntfy receiver, on the fixture's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "server/jobs/nag_scheduler.h"
#include "tests/server/server_fixture.h"
#include "tests/support/ntfy_receiver.h"

namespace elvane::server::testing {
namespace {

using elvane::testing::NtfyReceiver;
using Mode = NtfyReceiver::Mode;
using namespace std::chrono_literals;

// Receivers are told to expect this token and useNtfy saves it by default. Tests also search the
// server's replies for it, since a reply must not give it back.
constexpr const char* kToken = "tk_ntfy_secret";

// Retry delays run in real time, not on the fixture's clock, so they are kept short.
// BusyAnswersAreTriedAgain counts on firstRetry: 50 ms and then 100 ms before the third try.
NagScheduler::Options quickRetries() {
  NagScheduler::Options options;
  options.firstRetry = 50ms;
  options.maxRetry = 2s;
  return options;
}

// A null token leaves the key out of the patch. The helper returns void because ASSERT_EQ needs
// that, and a failure there leaves this helper but not the test that called it.
void useNtfy(ServerFixture& server, const NtfyReceiver& ntfy, const char* token = kToken) {
  Json ntfySettings{{"base_url", ntfy.baseUrl()}, {"topic", ntfy.topic()}};
  if (token != nullptr) ntfySettings["token"] = token;
  ASSERT_EQ(server.patch("/v1/notification-settings", Json{{"ntfy", ntfySettings}}).status, 200);
}

// Gives the planned next_nag_at from the server's reply, or "none" when it is missing or null, so
// that callers can compare plans as plain strings.
std::string makeTask(ServerFixture& server, const std::string& id, const std::string& title, Millis due,
                     const char* preset = "default") {
  Reply made = server.post("/v1/tasks", Json{{"id", id},
                                             {"title", title},
                                             {"due_at", formatInstant(due)},
                                             {"nag_policy", Json{{"preset", preset}}}});
  EXPECT_EQ(made.status, 201) << made.text;
  return made.body.value("next_nag_at", Json(nullptr)).is_string() ? made.body["next_nag_at"].get<std::string>()
                                                                   : "none";
}

// Reads the record as a client would, from the change feed. Later changes overwrite earlier ones,
// so the last one for the id wins; an id with no change gives a null Json.
Json taskRecord(ServerFixture& server, const std::string& id) {
  Json found;
  for (const Json& c : server.allChanges())
    if (c["entity_type"] == "task" && c["id"] == id) found = c["data"];
  return found;
}

// Reads the plan afresh on each call, so it can be polled while the scheduler works. Like
// makeTask, it writes "none" for a task without a next ping.
std::string nextNag(ServerFixture& server, const std::string& id) {
  Json task = taskRecord(server, id);
  return task["next_nag_at"].is_string() ? task["next_nag_at"].get<std::string>() : "none";
}

// Waits (real time) for the receiver to have n publishes; then a moment to show no more come.
bool exactly(NtfyReceiver& ntfy, std::size_t n) {
  // With n of 0 there is nothing to wait for, and the pause below alone shows that nothing came.
  if (n > 0 && !ntfy.waitForPublishes(n)) return false;
  // The pause is longer than the first retries of quickRetries (50 ms, then 100 ms), so an
  // unwanted early retry would show in the count.
  std::this_thread::sleep_for(300ms);
  // The count runs from the receiver's construction, so n is the total so far, not the number
  // since the last check.
  return ntfy.publishCount() == n;
}

// Time moves only when the test sets server.clock, and wake() then has the scheduler look at the
// new time. The settings are saved before the task exists, so its first ping already has somewhere
// to go.
TEST(NagDeliveryTest, APingWhenTheTaskFallsDueWithTheExactRequest) {
  ServerFixture server;
  NtfyReceiver ntfy("elvane-alice");
  ntfy.expectToken(kToken);
  useNtfy(server, ntfy);
  NagScheduler scheduler(server.service(), quickRetries());
  // Two minutes past the fixture's 10:00 UTC is 10:02, which is 11:02 in Berlin, the time the
  // ping's body gives below.
  Millis due = server.clock + 2 * kMillisPerMinute;
  EXPECT_EQ(makeTask(server, "t1", "Call the bank", due), formatInstant(due));
  EXPECT_TRUE(exactly(ntfy, 0));

  server.clock = due;
  scheduler.wake();
  ASSERT_TRUE(ntfy.waitForPublishes(1));
  auto r = ntfy.publishes()[0];
  EXPECT_EQ(ntfy.problems(r), "");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/elvane-alice");
  EXPECT_EQ(r.header("Title"), "Call the bank");
  EXPECT_EQ(r.header("Priority"), "3");
  EXPECT_EQ(r.header("Tags"), "alarm_clock");
  EXPECT_EQ(r.header("Click"), "elvane://task/t1");
  EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(r.body, "Due today at 11:02");  // Berlin

  // The next ping (24 hours later, overdue) reaches clients through the change feed.
  for (int i = 0; i < 100 && nextNag(server, "t1") == formatInstant(due); ++i) std::this_thread::sleep_for(20ms);
  // The plan moves on after the publish, in the scheduler's own time, hence the polling above. It
  // gives up after 100 waits of 20 ms, so a plan that stays put fails here and does not hang the
  // test.
  EXPECT_EQ(nextNag(server, "t1"), formatInstant(due + kMillisPerDay));
  Reply settings = server.get("/v1/notification-settings");
  // last_sent_at comes from the fixture's clock, which still stands at due, so it can be compared
  // exactly.
  EXPECT_EQ(settings.body["delivery"], (Json{{"last_sent_at", formatInstant(due)}, {"last_error", nullptr}}));
  EXPECT_EQ(settings.text.find(kToken), std::string::npos);

  server.clock = due + kMillisPerDay;
  scheduler.wake();
  ASSERT_TRUE(ntfy.waitForPublishes(2));
  r = ntfy.publishes()[1];
  // The overdue ping goes out one priority higher than the first, which had 3.
  EXPECT_EQ(r.header("Priority"), "4");
  EXPECT_EQ(r.body, "Overdue since Mon 2 Mar, 11:02");
  EXPECT_TRUE(exactly(ntfy, 2));
}

// No scheduler and no receiver run here: next_nag_at must follow from the writes alone, each one
// replanning the tasks it touches.
TEST(NagDeliveryTest, PlanningFollowsTheRecords) {
  ServerFixture server;
  ASSERT_TRUE(server.service().seedStarter());
  std::string calendarId;
  for (const Json& c : server.allChanges())
    if (c["entity_type"] == "calendar") calendarId = c["id"];
  Millis talk = *parseInstant("2026-03-06T14:00:00Z");
  std::string event = server.service().addEvent(calendarId, "Team talk", talk, talk + kMillisPerHour);
  server.post("/v1/tasks", Json{{"id", "slides"}, {"title", "Prepare slides"}});
  EXPECT_EQ(nextNag(server, "slides"), "none");  // no deadline yet
  ASSERT_EQ(server.post("/v1/dependencies", Json{{"dependent_task_id", "slides"},
                                                 {"anchor", Json{{"type", "event"}, {"event_id", event}}},
                                                 {"lead_time", "P1D"}})
                .status,
            201);
  // The deadline is the event's start less the lead time: 6 March 14:00 UTC less one day.
  EXPECT_EQ(nextNag(server, "slides"), "2026-03-05T14:00:00.000Z");
  // The event moves a day on: so does the ping.
  ASSERT_EQ(server.patch("/v1/events/" + event, Json{{"start_at", "2026-03-07T14:00:00Z"},
                                                     {"end_at", "2026-03-07T15:00:00Z"}})
                .status,
            200);
  EXPECT_EQ(nextNag(server, "slides"), "2026-03-06T14:00:00.000Z");
  // Quiet hours 14:00-16:00 in Berlin hold 15:00 there: to their end.
  ASSERT_EQ(server.patch("/v1/me", Json{{"quiet_hours", Json{{"start", "14:00"}, {"end", "16:00"}}}}).status, 200);
  // The ping planned for 14:00 UTC is 15:00 in Berlin, inside the quiet hours. It moves to 16:00
  // there, which is 15:00 UTC.
  EXPECT_EQ(nextNag(server, "slides"), "2026-03-06T15:00:00.000Z");
  // A due date counts at 09:00 in the user's zone, and moves with the zone.
  server.post("/v1/tasks", Json{{"id", "passport"}, {"title", "Renew passport"}, {"due_date", "2026-03-10"}});
  // Berlin is still on winter time on 10 March, one hour ahead of UTC, so 09:00 there is 08:00
  // UTC.
  EXPECT_EQ(nextNag(server, "passport"), "2026-03-10T08:00:00.000Z");
  ASSERT_EQ(server.patch("/v1/me", Json{{"timezone", "America/New_York"}}).status, 200);
  // New York has been on summer time since 8 March 2026, four hours behind UTC, so 09:00 there is
  // 13:00 UTC. The winter offset would give 14:00.
  EXPECT_EQ(nextNag(server, "passport"), "2026-03-10T13:00:00.000Z");
  // Completing cancels.
  ASSERT_EQ(server.postEmpty("/v1/tasks/slides/complete").status, 200);
  EXPECT_EQ(nextNag(server, "slides"), "none");
}

TEST(NagDeliveryTest, BusyAnswersAreTriedAgain) {
  struct Case {
    const char* name;
    std::vector<Mode> answers;
    int retryAfter;
    std::size_t publishes;
    // Set a little under the nominal waits, 1 s for the Retry-After and 50 + 100 = 150 ms for the
    // doubling, because the test's stopwatch starts slightly after the first publish has arrived.
    std::chrono::milliseconds atLeast;  // between the first try and the last
  } cases[] = {
      {"429 waits its Retry-After", {Mode::TooManyRequests, Mode::Ok}, 1, 2, 900ms},
      {"500 backs off, doubling", {Mode::ServerError, Mode::ServerError, Mode::Ok}, 0, 3, 140ms},
  };
  for (const auto& c : cases) {
    // Each case has its own server and receiver, so publish counts start from zero and no plan
    // carries over.
    ServerFixture server;
    NtfyReceiver ntfy;
    ntfy.answerInTurn(c.answers, c.retryAfter);
    useNtfy(server, ntfy, nullptr);
    NagScheduler scheduler(server.service(), quickRetries());
    // Due at the current clock, so the ping is owed at once. There is no wake() here: the write
    // itself has to reach the running scheduler.
    makeTask(server, "t1", "Pay rent", server.clock);
    ASSERT_TRUE(ntfy.waitForPublishes(1)) << c.name;
    auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(ntfy.waitForPublishes(c.publishes)) << c.name;
    EXPECT_GE(std::chrono::steady_clock::now() - first, c.atLeast) << c.name;
    EXPECT_TRUE(exactly(ntfy, c.publishes)) << c.name;
    for (const auto& r : ntfy.publishes()) EXPECT_EQ(r.header("Title"), "Pay rent") << c.name;
    // The failed tries leave no error behind once a later one is accepted.
    EXPECT_TRUE(server.get("/v1/notification-settings").body["delivery"]["last_error"].is_null()) << c.name;
  }
}

TEST(NagDeliveryTest, AServerThatNeverAnswersNeverSlowsTheApi) {
  ServerFixture server;
  NtfyReceiver ntfy;
  ntfy.answerWith(Mode::Never);
  useNtfy(server, ntfy, nullptr);
  // Declared before the scheduler, whose sender refers to it, so that it is destroyed after the
  // scheduler.
  std::atomic<bool> sending{false};
  NagScheduler scheduler(server.service(), quickRetries(), [&](const NtfyTarget& target, const NtfyMessage& m) {
    sending = true;
    NtfyTarget quick = target;
    // The receiver gives no answer at all, so this timeout is what ends the send. It must be long
    // enough for the API calls below to finish while the ping still hangs.
    quick.timeoutSeconds = 3;
    NtfyOutcome outcome = publishToNtfy(quick, m);
    sending = false;
    return outcome;
  });
  makeTask(server, "t1", "Pay rent", server.clock);
  for (int i = 0; i < 200 && !sending; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(sending);
  // While the ping hangs, the API answers reads and writes.
  EXPECT_EQ(server.get("/v1/me").status, 200);
  EXPECT_EQ(makeTask(server, "t2", "Water plants", server.clock + kMillisPerHour),
            formatInstant(server.clock + kMillisPerHour));
  EXPECT_EQ(server.patch("/v1/me", Json{{"display_name", "Alice"}}).status, 200);
  // Still true after the calls, which shows that they were answered during the send and not after
  // it.
  EXPECT_TRUE(sending);
}

TEST(NagDeliveryTest, ARefusedTokenStopsPingsUntilTheSettingsChange) {
  ServerFixture server;
  NtfyReceiver ntfy;
  ntfy.answerWith(Mode::Unauthorized);
  useNtfy(server, ntfy, "tk_old");
  NagScheduler scheduler(server.service(), quickRetries());
  makeTask(server, "t1", "Pay rent", server.clock);
  ASSERT_TRUE(exactly(ntfy, 1));
  EXPECT_EQ(server.get("/v1/notification-settings").body["delivery"]["last_error"], "unauthorized (401)");
  // A second task is due at once, yet the total stays at 1: the refusal holds back other tasks'
  // pings too, not just the one refused.
  makeTask(server, "t2", "Water plants", server.clock);
  EXPECT_TRUE(exactly(ntfy, 1));  // nothing more while refused

  ntfy.answerWith(Mode::Ok);
  ntfy.expectToken(kToken);
  useNtfy(server, ntfy, kToken);
  // The total of 3 is the refused publish, then t1 again and t2 with the new token.
  ASSERT_TRUE(exactly(ntfy, 3));  // both, the refused one too
  // Starts at 1 because publish 0 carried the old token.
  for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(ntfy.problems(ntfy.publishes()[i]), "");
}

// No scheduler exists until after the first restart, so the ping falls due with nobody to send it.
// The receiver outlives both restarts and its count covers the whole test.
TEST(NagDeliveryTest, ARestartBetweenPlanningAndSendingSendsOnce) {
  ServerFixture server;
  NtfyReceiver ntfy;
  useNtfy(server, ntfy, nullptr);
  Millis due = server.clock + kMillisPerHour;
  makeTask(server, "t1", "Pay rent", due);
  server.clock = due + 5 * kMillisPerMinute;
  server.restart();  // the server was down when the ping fell due
  {
    // The block ends this scheduler before the next restart, since it works on the server's
    // current service.
    NagScheduler scheduler(server.service(), quickRetries());
    ASSERT_TRUE(exactly(ntfy, 1));
  }
  server.restart();
  NagScheduler scheduler(server.service(), quickRetries());
  EXPECT_TRUE(exactly(ntfy, 1));
  // Counted from the due time, not from the send five minutes late, so lateness does not push
  // later pings back.
  EXPECT_EQ(nextNag(server, "t1"), formatInstant(due + kMillisPerDay));
}

// Due on 2 March at 11:00 UTC, the clock then jumps to 5 March 11:30 UTC, 12:30 in Berlin. The
// pings and digests of the days between are dropped, not sent in a burst.
TEST(NagDeliveryTest, ARestartAfterThreeDaysSendsNothingStale) {
  ServerFixture server;
  NtfyReceiver ntfy;
  useNtfy(server, ntfy, nullptr);
  ASSERT_EQ(server.patch("/v1/notification-settings",
                         Json{{"digest", Json{{"enabled", true}, {"time", "07:30"}, {"send_when_empty", true}}}})
                .status,
            200);
  Millis due = server.clock + kMillisPerHour;
  makeTask(server, "once", "Pay rent", due);
  makeTask(server, "daily", "Water plants", due, "daily-until-done");
  server.clock = due + 3 * kMillisPerDay + 30 * kMillisPerMinute;
  server.restart();
  NagScheduler scheduler(server.service(), quickRetries());
  // Only today's ping of the daily task, 30 minutes late, and today's digest, 5 hours late
  // (not stale): once each.
  ASSERT_TRUE(exactly(ntfy, 2));
  std::vector<std::string> titles;
  for (const auto& r : ntfy.publishes()) titles.push_back(r.header("Title"));
  EXPECT_EQ(titles[0], "Water plants");
  // Both tasks are still open and so count as due, though "once" gets no ping of its own any more.
  EXPECT_EQ(titles[1], "Thursday 5 March: 0 events, 2 tasks due");
  EXPECT_EQ(nextNag(server, "once"), "none");
  // The daily task's next ping is 6 March at 11:00 UTC, keeping the hour of its due time.
  EXPECT_EQ(nextNag(server, "daily"), formatInstant(due + 4 * kMillisPerDay));
}

TEST(NagDeliveryTest, TheMorningDigest) {
  ServerFixture server;
  ASSERT_TRUE(server.service().seedStarter());
  std::string calendarId;
  for (const Json& c : server.allChanges())
    if (c["entity_type"] == "calendar") calendarId = c["id"];
  NtfyReceiver ntfy;
  useNtfy(server, ntfy, nullptr);
  // Tuesday 3 March in Berlin: a standup at 09:30, a task due at 17:00, none the day after.
  Millis standup = *parseInstant("2026-03-03T08:30:00Z");
  std::string event = server.service().addEvent(calendarId, "Standup", standup, standup + kMillisPerHour);
  // The "off" preset keeps the bill from sending pings of its own, so every publish counted here
  // is a digest.
  server.post("/v1/tasks", Json{{"id", "bill"}, {"title", "Pay water bill"}, {"due_at", "2026-03-03T16:00:00Z"},
                                {"nag_policy", Json{{"preset", "off"}}}});
  ASSERT_EQ(server.patch("/v1/notification-settings",
                         Json{{"digest", Json{{"enabled", true}, {"time", "07:30"}, {"send_when_empty", false}}}})
                .status,
            200);
  NagScheduler scheduler(server.service(), quickRetries());
  EXPECT_TRUE(exactly(ntfy, 0));  // today's 07:30 had gone by when it was turned on

  // 06:30 UTC is 07:30 in Berlin, the digest's set time.
  server.clock = *parseInstant("2026-03-03T06:30:00Z");
  scheduler.wake();
  ASSERT_TRUE(exactly(ntfy, 1));
  auto r = ntfy.publishes()[0];
  EXPECT_EQ(ntfy.problems(r), "");
  EXPECT_EQ(r.header("Title"), "Tuesday 3 March: 1 event, 1 task due");
  EXPECT_EQ(r.body, "09:30  Standup\n\nDue 17:00: Pay water bill");
  EXPECT_EQ(r.header("Click"), "elvane://event/" + event);

  // Wednesday: the bill is done, nothing on the calendar, and an empty day is not sent.
  ASSERT_EQ(server.postEmpty("/v1/tasks/bill/complete").status, 200);
  server.clock = *parseInstant("2026-03-04T06:30:00Z");
  scheduler.wake();
  EXPECT_TRUE(exactly(ntfy, 1));
}

TEST(NagDeliveryTest, TheTestPing) {
  ServerFixture server;
  // Nothing has been set up to send to yet, so the request is refused as a conflict.
  EXPECT_EQ(server.postEmpty("/v1/notification-settings/test").status, 409);
  struct Case {
    const char* name;
    Mode mode;
    Json answer;
  } cases[] = {
      {"accepted", Mode::Ok, Json{{"ok", true}, {"status", 200}, {"message", "ntfy accepted the test ping."}}},
      {"refused", Mode::Forbidden,
       Json{{"ok", false}, {"status", 403}, {"message", "ntfy refused the test ping: forbidden (403)"}}},
  };
  for (const auto& c : cases) {
    NtfyReceiver ntfy;
    ntfy.answerWith(c.mode);
    ntfy.expectToken(kToken);
    useNtfy(server, ntfy);
    Reply sent = server.postEmpty("/v1/notification-settings/test");
    // The request succeeds even when ntfy refuses: ntfy's own status is reported in the body.
    ASSERT_EQ(sent.status, 200) << c.name;
    Json answer = sent.body;
    // Taken out of the exact comparison; the delivery state is read back from the settings below.
    answer.erase("delivery");
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(sent.text.find(kToken), std::string::npos) << c.name;
    ASSERT_EQ(ntfy.publishCount(), 1u) << c.name;
    EXPECT_EQ(ntfy.problems(ntfy.publishes()[0]), "") << c.name;
    EXPECT_EQ(ntfy.publishes()[0].header("Title"), "Elvane test ping") << c.name;
    Json delivery = server.get("/v1/notification-settings").body["delivery"];
    EXPECT_EQ(delivery["last_error"].is_null(), c.mode == Mode::Ok) << c.name;
  }
}

TEST(NagDeliveryTest, TestPingsWaitingOnNtfyLeaveTheDatabaseWorkersFree) {
  HttpOptions http;
  http.workerThreads = 2;
  ServerFixture server({}, http);
  NtfyReceiver ntfy;
  ntfy.expectToken(kToken);
  useNtfy(server, ntfy);
  ntfy.holdAnswers();
  // More test pings than the database has workers, each waiting on ntfy or for a turn to send.
  constexpr std::size_t kPings = 3;
  std::atomic<std::size_t> answered{0};
  // Each thread writes its own slot and the slots are read after the joins, so no lock is needed.
  std::vector<int> statuses(kPings, 0);
  std::vector<std::thread> pings;
  for (std::size_t i = 0; i < kPings; ++i)
    pings.emplace_back([&, i] {
      statuses[i] = server.postEmpty("/v1/notification-settings/test").status;
      ++answered;
    });
  // Waits until as many pings as there are network threads hang at the receiver, so the calls
  // below meet a server whose senders are occupied. This needs networkThreads to be no more than
  // kPings.
  ASSERT_TRUE(ntfy.waitForPublishes(http.networkThreads));

  // Meanwhile the API answers, a write too, before any ping has its answer.
  elvane::testing::TestHttpClient client(server.port, 5s);
  elvane::testing::TestHttpClient::Headers auth{{"Authorization", "Bearer " + server.token}};
  EXPECT_EQ(client.send("GET", "/v1/me", auth).status, 200);
  EXPECT_EQ(client.send("POST", "/v1/tasks", auth, R"({"title":"Call the bank"})", "application/json").status,
            201);
  // Shows that both calls above finished while every ping was still waiting.
  EXPECT_EQ(answered.load(), 0u);

  ntfy.releaseAnswers();
  for (std::thread& t : pings) t.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  EXPECT_EQ(ntfy.publishCount(), kPings);
}

// One thread and a queue of two hold three pings at most, so of the four sent here one must be
// turned away.
TEST(NagDeliveryTest, TestPingsPastTheNetworkWorkersQueueAreTurnedAwayBusy) {
  HttpOptions http;
  http.networkThreads = 1;
  http.networkQueue = 2;
  ServerFixture server({}, http);
  NtfyReceiver ntfy;
  ntfy.expectToken(kToken);
  useNtfy(server, ntfy);
  ntfy.holdAnswers();
  std::thread sending([&] { EXPECT_EQ(server.postEmpty("/v1/notification-settings/test").status, 200); });
  // The first ping must hold the only network thread before the others start; otherwise it could
  // take a place in the queue itself, or be the one turned away.
  ASSERT_TRUE(ntfy.waitForPublishes(1));

  // Three more while that one waits on ntfy: two wait for its thread, whichever came last is one too many.
  std::mutex lock;
  std::condition_variable answered;
  std::vector<Reply> replies;
  std::vector<std::thread> pings;
  for (int i = 0; i < 3; ++i)
    pings.emplace_back([&] {
      Reply r = server.postEmpty("/v1/notification-settings/test");
      std::scoped_lock guard(lock);
      // Stored in order of arrival. While the receiver holds its answers only a refused ping can
      // come back, so the busy reply is replies[0].
      replies.push_back(r);
      answered.notify_all();
    });
  // Kept for an assertion after the joins: leaving the test here with threads still joinable would
  // terminate the program.
  bool oneAnswered = false;
  {
    // The guard's scope ends before the joins, because the remaining threads need the lock to
    // store their replies.
    std::unique_lock guard(lock);
    oneAnswered = answered.wait_for(guard, 10s, [&] { return !replies.empty(); });
  }
  EXPECT_EQ(server.get("/v1/me").status, 200);
  ntfy.releaseAnswers();
  sending.join();
  for (std::thread& t : pings) t.join();

  ASSERT_TRUE(oneAnswered) << "every ping waited";
  ASSERT_EQ(replies.size(), 3u);
  const Reply& busy = replies[0];
  EXPECT_EQ(busy.status, 503) << busy.text;
  EXPECT_EQ(busy.body["code"], "server_busy");
  EXPECT_EQ(busy.body["detail"], "The server is busy; try again shortly.");
  EXPECT_EQ(busy.body["errors"][0]["message"], busy.body["detail"]);
  ASSERT_EQ(busy.headers.count("Retry-After"), 1u);
  EXPECT_GT(std::stoi(busy.headers.find("Retry-After")->second), 0);
  EXPECT_EQ(replies[1].status, 200);
  EXPECT_EQ(replies[2].status, 200);
  // The first ping and the two queued ones; the one turned away did not reach ntfy.
  EXPECT_EQ(ntfy.publishCount(), 3u);
  // Once the queue has room again, a ping goes through.
  EXPECT_EQ(server.postEmpty("/v1/notification-settings/test").status, 200);
}

}  // namespace
}  // namespace elvane::server::testing
