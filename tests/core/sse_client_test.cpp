/*
 * Runs an event stream client against a loopback server that ends, drops, floods or silences the
 * stream on purpose. The client reports opens, events and errors through handlers, and each error
 * says whether it will reconnect. A broken, ended, silent or overfull stream is tried again after
 * a delay, while a wrong status or content type closes the client for good. Timers run on the test
 * loop's clock, which advance() moves by hand, while network traffic takes real time and is
 * awaited with runUntil(). So a test first waits for an error, then advances the clock, then waits
 * for the traffic that follows.
 */
#include "client/core/sse_client.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/loopback_server.h"
#include "tests/support/test_loop.h"

namespace elvane {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackServer;

enum class Then { End, Drop, HoldOpen, HoldQuiet };

// Writes the pieces as an event stream, then ends the body, drops the
// connection mid-body, keeps it open (with comment lines) until the client
// hangs up, or keeps it open without a byte more.
LoopbackServer::Handler eventStream(LoopbackServer& server, std::vector<std::string> pieces, Then then) {
  // The pieces and the ending are copied, because the handler is called long after eventStream()
  // has returned. The server is held by reference and must outlive the handler.
  return [&server, pieces, then](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    res.setChunkedContentProvider("text/event-stream",
                                     [&server, pieces, then](size_t, LoopbackServer::Sink& sink) {
                                       for (const std::string& p : pieces) {
                                         if (!sink.write(p.data(), p.size())) return false;
                                       }
                                       // done() completes the chunked body, which the client sees
                                       // as a proper end. Returning false without it breaks the
                                       // connection off in the middle.
                                       if (then == Then::End) {
                                         sink.done();
                                         return true;
                                       }
                                       // Lines that start with a colon are comments in an event
                                       // stream: they keep bytes flowing without making an event.
                                       // A failed write means that the client has hung up.
                                       while (then == Then::HoldOpen && server.keepStreaming()) {
                                         if (!sink.write(": ping\n", 7)) return false;
                                       }
                                       while (then == Then::HoldQuiet && server.keepStreaming()) {
                                       }
                                       // Drop gets here straight away, the two holding modes only
                                       // once their loop is over.
                                       return false;
                                     });
  };
}

struct Recorder {
  int opens = 0;
  std::vector<std::string> events;  // "type:data"
  std::vector<SseError> errors;

  // The handlers capture this, so a Recorder must outlive its client. The tests declare it before
  // the stream, which is then destroyed first.
  SseHandlers handlers() {
    return {.onOpen = [this] { ++opens; },
            .onEvent = [this](const ServerSentEvent& e) { events.push_back(e.type + ":" + e.data); },
            .onError = [this](const SseError& e) { errors.push_back(e); }};
  }
};

TEST(SseClientTest, ReconnectsAfterTheServerDropsTheConnectionHonouringRetry) {
  LoopbackServer server;
  std::atomic<int> connections{0};
  // No blank line follows the id, so both pieces form a single event, and the retry and id have to
  // be kept across the drop.
  auto first = eventStream(server, {"retry: 1500\nid: 7\n", "event: ready\ndata: 1\n\n"}, Then::Drop);
  auto second = eventStream(server, {"event: change\ndata: 2\n\n"}, Then::HoldOpen);
  server.handle("GET", "/v1/stream", [&](const LoopbackServer::Request& req, LoopbackServer::Response& res) {
    (++connections == 1 ? first : second)(req, res);
  });
  TestLoop loop;
  HttpClient http(loop);
  Recorder seen;
  SseClient stream(http, server.baseUrl() + "/v1/stream", seen.handlers());

  ASSERT_TRUE(loop.runUntil([&] { return seen.errors.size() == 1; }));
  EXPECT_EQ(seen.opens, 1);
  EXPECT_EQ(seen.events, std::vector<std::string>{"ready:1"});
  EXPECT_TRUE(seen.errors[0].reconnecting);
  EXPECT_NE(seen.errors[0].message, "stream ended") << "the drop read as a clean end";
  EXPECT_EQ(stream.state(), SseClient::State::Connecting);
  // The delay the server sent has replaced the default one.
  EXPECT_EQ(stream.retryDelay(), milliseconds(1500));

  // The server asked for 1.5 s: nothing happens a millisecond before.
  loop.advance(milliseconds(1499));
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(loop.pendingTimers(), 1u);
  // The last millisecond fires the timer. The new request then needs real time, hence the wait on
  // the loop.
  loop.advance(milliseconds(1));
  ASSERT_TRUE(loop.runUntil([&] { return seen.events.size() == 2; }));
  EXPECT_EQ(seen.events[1], "change:2");
  EXPECT_EQ(seen.opens, 2);
  EXPECT_EQ(stream.state(), SseClient::State::Open);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Accept"), "text/event-stream");
  // No id had been received before the first request. The second one sends back the 7, so that the
  // server can tell where the client left off.
  EXPECT_FALSE(requests[0].hasHeader("Last-Event-ID"));
  EXPECT_EQ(requests[1].header("Last-Event-ID"), "7");

  stream.stop();
  EXPECT_EQ(stream.state(), SseClient::State::Closed);
}

TEST(SseClientTest, GivesUpForGoodOnAStatusOtherThan200) {
  struct Row {
    int status;
    const char* message;
  };
  // Success codes such as 201 and 204 are final too: only 200 opens a stream.
  const Row rows[] = {{500, "status 500"}, {204, "status 204"}, {201, "status 201"}, {404, "status 404"}};
  for (const Row& row : rows) {
    LoopbackServer server;
    // The body is a well-formed event with the right content type, so only the status can keep it
    // from being delivered.
    server.answer("GET", "/v1/stream", {row.status, "data: x\n\n", "text/event-stream"});
    TestLoop loop;
    HttpClient http(loop);
    Recorder seen;
    SseClient stream(http, server.baseUrl() + "/v1/stream", seen.handlers());

    ASSERT_TRUE(loop.runUntil([&] { return !seen.errors.empty(); })) << row.status;
    EXPECT_FALSE(seen.errors[0].reconnecting) << row.status;
    EXPECT_EQ(seen.errors[0].message, row.message);
    EXPECT_EQ(stream.state(), SseClient::State::Closed) << row.status;
    EXPECT_EQ(loop.pendingTimers(), 0u) << row.status << ": a reconnection was planned";
    EXPECT_EQ(seen.opens, 0) << row.status;
    EXPECT_TRUE(seen.events.empty()) << row.status;
  }
}

TEST(SseClientTest, FollowsARedirectToTheStream) {
  LoopbackServer server;
  // The redirect itself counts neither as an open nor as an error: onOpen comes once, for the
  // stream it leads to.
  server.answer("GET", "/v1/stream", {307, "", "text/plain", {{"Location", "/v1/stream-here"}}});
  server.handle("GET", "/v1/stream-here", eventStream(server, {"event: ready\ndata: 1\n\n"}, Then::HoldOpen));
  TestLoop loop;
  HttpClient http(loop);
  Recorder seen;
  SseClient stream(http, server.baseUrl() + "/v1/stream", seen.handlers());
  ASSERT_TRUE(loop.runUntil([&] { return !seen.events.empty() || !seen.errors.empty(); }));
  EXPECT_EQ(seen.events, std::vector<std::string>{"ready:1"});
  EXPECT_TRUE(seen.errors.empty());
  EXPECT_EQ(seen.opens, 1);
  stream.stop();
}

TEST(SseClientTest, GivesUpForGoodOnAnotherContentType) {
  LoopbackServer server;
  // The page contains a line ending and a blank line like those of a stream, but the type is
  // judged before any of it is read as events. The message names the type without its charset.
  server.answer("GET", "/v1/stream", {200, "<html>data: x\n\n</html>", "text/html; charset=utf-8"});
  TestLoop loop;
  HttpClient http(loop);
  Recorder seen;
  SseClient stream(http, server.baseUrl() + "/v1/stream", seen.handlers());

  ASSERT_TRUE(loop.runUntil([&] { return !seen.errors.empty(); }));
  EXPECT_FALSE(seen.errors[0].reconnecting);
  EXPECT_EQ(seen.errors[0].message, "content type text/html");
  EXPECT_TRUE(seen.events.empty());
  EXPECT_EQ(stream.state(), SseClient::State::Closed);
  EXPECT_EQ(loop.pendingTimers(), 0u);
  // Ten minutes on the loop's clock bring no second request, so the client has really given up.
  loop.advance(milliseconds(600000));
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST(SseClientTest, AcceptsTheContentTypeWithParameters) {
  LoopbackServer server;
  server.handle("GET", "/v1/stream", [](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    // The type is matched without regard to case or parameters. The body ends after one event,
    // which is why the test can wait for an error.
    res.setContent("event: ready\ndata: x\n\n", "Text/Event-Stream; charset=utf-8");
  });
  TestLoop loop;
  HttpClient http(loop);
  Recorder seen;
  SseClient stream(http, server.baseUrl() + "/v1/stream", seen.handlers());
  ASSERT_TRUE(loop.runUntil([&] { return !seen.errors.empty(); }));
  EXPECT_EQ(seen.events, std::vector<std::string>{"ready:x"});
  EXPECT_TRUE(seen.errors[0].reconnecting) << "an ended body reconnects";
}

TEST(SseClientTest, BacksOffWhileTheServerStaysUnreachableUpToTheCap) {
  // As the server is gone after the block, its port refuses connections and each attempt fails.
  int port = 0;
  {
    LoopbackServer probe;
    port = probe.port();
  }
  TestLoop loop;
  HttpClient http(loop);
  Recorder seen;
  SseOptions options;
  options.defaultRetry = milliseconds(100);
  options.maxRetry = milliseconds(300);
  SseClient stream(http, "http://127.0.0.1:" + std::to_string(port) + "/v1/stream", seen.handlers(), options);

  ASSERT_TRUE(loop.runUntil([&] { return seen.errors.size() == 1; }));
  EXPECT_TRUE(seen.errors[0].reconnecting);
  EXPECT_FALSE(seen.errors[0].message.empty());
  // Waits of 100, 200, 300, 300 ms: one millisecond short of each, nothing
  // has been tried yet; at the full wait the next attempt fails again.
  for (int wait : {100, 200, 300, 300}) {
    std::size_t before = seen.errors.size();
    loop.advance(milliseconds(wait - 1));
    EXPECT_EQ(seen.errors.size(), before) << "wait " << wait;
    loop.advance(milliseconds(1));
    ASSERT_TRUE(loop.runUntil([&] { return seen.errors.size() == before + 1; })) << "wait " << wait;
  }
}

TEST(SseClientTest, StopCancelsAPendingReconnection) {
  LoopbackServer server;
  server.handle("GET", "/v1/stream", eventStream(server, {"data: x\n\n"}, Then::End));
  TestLoop loop;
  HttpClient http(loop);
  Recorder seen;
  SseClient stream(http, server.baseUrl() + "/v1/stream", seen.handlers());
  ASSERT_TRUE(loop.runUntil([&] { return seen.errors.size() == 1; }));
  // A clean end plans a reconnection as well, and that is the one timer left: no idle timer stays
  // behind from the ended connection.
  EXPECT_EQ(loop.pendingTimers(), 1u);
  stream.stop();
  EXPECT_EQ(loop.pendingTimers(), 0u);
  loop.advance(milliseconds(60000));
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST(SseClientTest, CanBeDestroyedFromItsOwnEventHandler) {
  LoopbackServer server;
  server.handle("GET", "/v1/stream",
                eventStream(server, {"event: ready\ndata: 1\n\nevent: change\ndata: 2\n\n"}, Then::HoldOpen));
  TestLoop loop;
  HttpClient http(loop);
  std::vector<std::string> events;
  bool errored = false;
  // Declared before the client is made, because the handler refers to it in order to destroy the
  // client.
  std::unique_ptr<SseClient> stream;
  stream = std::make_unique<SseClient>(http, server.baseUrl() + "/v1/stream",
                                       SseHandlers{.onOpen = {},
                                                   .onEvent =
                                                       [&](const ServerSentEvent& e) {
                                                         events.push_back(e.type);
                                                         // The client is destroyed while it is still calling
                                                         // this handler, so it must not touch its own members
                                                         // once the call returns.
                                                         stream.reset();
                                                       },
                                                   .onError = [&](const SseError&) { errored = true; }});
  ASSERT_TRUE(loop.runUntil([&] { return !events.empty(); }));
  // The condition never holds, so the loop just runs for 50 ms, giving a late event or error the
  // chance to appear.
  loop.runUntil([] { return false; }, milliseconds(50));
  EXPECT_EQ(events, std::vector<std::string>{"ready"});
  EXPECT_FALSE(errored);
}

TEST(SseClientTest, StopFromAnErrorHandlerPlansNoReconnection) {
  LoopbackServer server;
  server.handle("GET", "/v1/stream", eventStream(server, {"data: x\n\n"}, Then::End));
  TestLoop loop;
  HttpClient http(loop);
  int errors = 0;
  std::unique_ptr<SseClient> stream;
  stream =
      std::make_unique<SseClient>(http, server.baseUrl() + "/v1/stream",
                                  SseHandlers{.onOpen = {}, .onEvent = {}, .onError = [&](const SseError&) {
                                                ++errors;
                                                // The error announces a reconnection, but stopping
                                                // inside the handler must win over it, so no timer
                                                // may be left afterwards.
                                                stream->stop();
                                              }});
  ASSERT_TRUE(loop.runUntil([&] { return errors == 1; }));
  EXPECT_EQ(loop.pendingTimers(), 0u);
  EXPECT_EQ(stream->state(), SseClient::State::Closed);
}

TEST(SseClientTest, TheServersRetryNeverGoesBelowTheFloor) {
  struct Row {
    const char* retry;
    long long expected;
  };
  // Anything below 1000 ms is raised to 1000, and 1500 is taken as it is. Without the floor, a
  // retry of 0 would have the client reconnect without pause.
  const Row rows[] = {{"0", 1000}, {"1", 1000}, {"999", 1000}, {"1500", 1500}};
  for (const Row& row : rows) {
    LoopbackServer server;
    // The blank line after retry closes a block without data. That makes no event, but the delay
    // still counts.
    server.handle("GET", "/v1/stream",
                  eventStream(server, {std::string("retry: ") + row.retry + "\n\nevent: ready\ndata: x\n\n"},
                              Then::End));
    TestLoop loop;
    HttpClient http(loop);
    Recorder seen;
    SseClient stream(http, server.baseUrl() + "/v1/stream", seen.handlers());
    ASSERT_TRUE(loop.runUntil([&] { return seen.errors.size() == 1; })) << row.retry;
    EXPECT_EQ(stream.retryDelay(), milliseconds(row.expected)) << row.retry;
    loop.advance(milliseconds(row.expected - 1));
    // A reconnection made too early needs real time to reach the server, so the loop runs 20 ms
    // before the requests are counted.
    loop.runUntil([] { return false; }, milliseconds(20));
    EXPECT_EQ(server.requestCount(), 1u) << row.retry << ": reconnected before the floor";
    loop.advance(milliseconds(1));
    EXPECT_TRUE(server.waitForRequests(2)) << row.retry;
  }
}

TEST(SseClientTest, AConnectionThatGoesQuietIsDroppedAndMadeAgain) {
  LoopbackServer server;
  // Atomic because the server's handler counts while the test reads the number from its own
  // thread.
  std::atomic<int> connections{0};
  // Unlike HoldOpen this sends no comment lines, which would count as a sign of life.
  auto quiet = eventStream(server, {"event: ready\ndata: 1\n\n"}, Then::HoldQuiet);
  server.handle("GET", "/v1/stream", [&](const LoopbackServer::Request& req, LoopbackServer::Response& res) {
    ++connections;
    quiet(req, res);
  });
  TestLoop loop;
  HttpClient http(loop);
  Recorder seen;
  SseClient stream(http, server.baseUrl() + "/v1/stream", seen.handlers());
  ASSERT_TRUE(loop.runUntil([&] { return seen.events.size() == 1; }));

  // The idle rule looks every 45 s: the first look saw the "ready", the
  // second sees nothing new.
  loop.advance(milliseconds(45'000));
  // The clock now stands at 89,999 ms, one short of the second look. Since a look only asks
  // whether anything came since the last one, a silent connection lasts between 45 and 90 s.
  loop.advance(milliseconds(44'999));
  EXPECT_TRUE(seen.errors.empty()) << "dropped before a whole quiet period";
  loop.advance(milliseconds(1));
  // No wait on the loop is needed: the error comes from the timer itself, within advance().
  ASSERT_EQ(seen.errors.size(), 1u);
  EXPECT_TRUE(seen.errors[0].reconnecting);
  EXPECT_EQ(seen.errors[0].message, "the server sent nothing for 45 s");
  // The server sent no retry, so the client's own delay applies, and 3000 ms are enough for it to
  // run out.
  loop.advance(milliseconds(3000));
  ASSERT_TRUE(loop.runUntil([&] { return seen.events.size() == 2; }));
  EXPECT_EQ(connections.load(), 2);
  EXPECT_EQ(seen.opens, 2);
}

TEST(SseClientTest, ALineOrEventPastTheLimitDropsTheConnection) {
  struct Row {
    const char* name;
    std::string flood;
    const char* message;
  };
  std::string lines;
  // Each line has 1031 bytes and stays far below the line limit, but 300 of them without a blank
  // line add up to 307,200 bytes of data in one event, above the 262,144 of 256 KB.
  for (int i = 0; i < 300; ++i) lines += "data: " + std::string(1024, 'd') + "\n";
  const Row rows[] = {
      {"an endless data line", "data: " + std::string(300 * 1024, 'x'), "the server sent a line longer than 256 KB"},
      {"an endless event", lines, "the server sent an event larger than 256 KB"},
  };
  for (const Row& row : rows) {
    LoopbackServer server;
    server.handle("GET", "/v1/stream",
                  eventStream(server, {"event: ready\ndata: 1\n\n", row.flood}, Then::HoldOpen));
    TestLoop loop;
    HttpClient http(loop);
    Recorder seen;
    SseClient stream(http, server.baseUrl() + "/v1/stream", seen.handlers());
    ASSERT_TRUE(loop.runUntil([&] { return !seen.errors.empty(); })) << row.name;
    // The event completed before the flood is delivered, and nothing of the flood is.
    EXPECT_EQ(seen.events, std::vector<std::string>{"ready:1"}) << row.name;
    EXPECT_TRUE(seen.errors[0].reconnecting) << row.name;
    EXPECT_EQ(seen.errors[0].message, row.message) << row.name;
    // Connecting also covers the wait before the next attempt, so the client has not given up.
    EXPECT_EQ(stream.state(), SseClient::State::Connecting) << row.name;
    // The server is asked again after the usual delay.
    loop.advance(milliseconds(3000));
    EXPECT_TRUE(server.waitForRequests(2)) << row.name;
  }
}

}  // namespace
}  // namespace elvane
