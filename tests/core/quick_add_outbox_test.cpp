/*
 * Commits lines to a quick-add outbox, lets it talk HTTP to a loopback server, and checks what
 * becomes of each line. The answer comes back through the loop as an outcome: 201 adds the line,
 * 422 refuses it, and 503 or a missing connection leaves it counted in waiting(). A waiting line
 * goes out again on sendWaiting(), under the key it had at first. Outcomes arrive later than the
 * commit, so each test waits for a number of them before it reads any.
 */
#include "client/core/quick_add_outbox.h"

#include <gtest/gtest.h>

#include "client/core/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_loop.h"

namespace elvane {
namespace {

using elvane::testing::LoopbackServer;
using Kind = QuickAddOutcome::Kind;

// One outbox against a server, with every outcome kept.
struct OutboxRun {
  explicit OutboxRun(const std::string& baseUrl) : api(http, baseUrl, "secret") {}

  // Waits until n outcomes have come.
  bool outcomes(std::size_t n) {
    // False when the loop gives up before n have come. Callers assert on it, because they index
    // seen right after.
    return loop.runUntil([&] { return seen.size() >= n; });
  }

  // Built from top to bottom and destroyed in reverse: http needs loop, api needs http, and the
  // outbox points at api and appends to seen, so it comes last and goes first.
  TestLoop loop;
  HttpClient http{loop};
  ApiClient api;
  std::vector<QuickAddOutcome> seen;
  // The callback captures this, so a run has to stay where it was built.
  QuickAddOutbox outbox{{.api = &api, .onOutcome = [this](const QuickAddOutcome& o) { seen.push_back(o); }}};
};

TEST(QuickAddOutboxTest, EachAnswerDecidesWhatBecomesOfTheLine) {
  struct Case {
    const char* name;
    LoopbackServer::Answer answer;
    Kind kind;
    std::size_t waiting;
    const char* detail;  // Added: the task's title; Refused: the message
  } cases[] = {
      {"created", {201, R"({"task":{"id":"t1","title":"dentist"},"dependencies":[]})"}, Kind::Added, 0, "dentist"},
      {"the server failing", {503, R"({"code":"quick_add_unavailable","detail":"Try again soon."})"}, Kind::Waiting, 1,
       ""},
      {"refused", {422, R"({"code":"validation_failed","detail":"Type what to add."})"}, Kind::Refused, 0,
       "Type what to add. (validation_failed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    server.answer("POST", "/v1/quick-add", c.answer);
    OutboxRun run(server.baseUrl());
    run.outbox.commit("dentist tue 3pm", "Europe/Berlin");
    ASSERT_TRUE(run.outcomes(1));
    EXPECT_EQ(run.seen[0].kind, c.kind);
    EXPECT_EQ(run.seen[0].text, "dentist tue 3pm");
    EXPECT_EQ(run.outbox.waiting(), c.waiting);
    // A waiting line has neither task nor message, so its detail stays empty, as in the table.
    std::string detail = c.kind == Kind::Added     ? run.seen[0].task.value("title", "")
                         : c.kind == Kind::Refused ? run.seen[0].message
                                                   : "";
    EXPECT_EQ(detail, c.detail);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(Json::parse(server.requests()[0].body),
              (Json{{"text", "dentist tue 3pm"}, {"commit", true}, {"timezone", "Europe/Berlin"}}));
    EXPECT_FALSE(server.requests()[0].header("Idempotency-Key").empty());
  }
}

TEST(QuickAddOutboxTest, AWaitingLineIsSentAgainUnderItsOwnKey) {
  LoopbackServer server;
  // The 503 carries plain text instead of the usual JSON, and the line still has to wait rather
  // than be refused.
  server.answerSequence("POST", "/v1/quick-add",
                        {{503, "busy", "text/plain"}, {201, R"({"task":{"title":"call plumber"}})"}});
  OutboxRun run(server.baseUrl());
  run.outbox.commit("call plumber tomorrow", "UTC");
  ASSERT_TRUE(run.outcomes(1));
  EXPECT_EQ(run.seen[0].kind, Kind::Waiting);
  EXPECT_EQ(run.outbox.waiting(), 1u);
  run.outbox.sendWaiting();
  ASSERT_TRUE(run.outcomes(2));
  EXPECT_EQ(run.seen[1].kind, Kind::Added);
  EXPECT_EQ(run.outbox.waiting(), 0u);
  ASSERT_EQ(server.requests().size(), 2u);
  // The shared key is what lets a server recognise the second request as a repeat and not add the
  // task twice.
  EXPECT_EQ(server.requests()[0].header("Idempotency-Key"), server.requests()[1].header("Idempotency-Key"));
  // Nothing is left to send.
  run.outbox.sendWaiting();
  // A stray third request gets 100 ms to show up; false means that none did.
  EXPECT_FALSE(run.loop.runUntil([&] { return server.requests().size() > 2; }, std::chrono::milliseconds(100)));
}

TEST(QuickAddOutboxTest, WithoutAConnectionTheLineWaits) {
  // The server lives only long enough to yield a port number. Once the block ends nothing listens
  // there, so connecting fails.
  int port = 0;
  {
    LoopbackServer closed;
    port = closed.port();
  }
  OutboxRun run("http://127.0.0.1:" + std::to_string(port));
  run.outbox.commit("call plumber tomorrow", "UTC");
  run.outbox.commit("water plants", "UTC");
  ASSERT_TRUE(run.outcomes(2));
  EXPECT_EQ(run.seen[0].kind, Kind::Waiting);
  EXPECT_EQ(run.seen[1].kind, Kind::Waiting);
  EXPECT_EQ(run.outbox.waiting(), 2u);
}

}  // namespace
}  // namespace elvane
