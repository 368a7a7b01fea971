/*
 * Runs HttpClient against a loopback server and checks what reaches the caller: answers,
 * redirects, failures, cancelled requests, streams, idle time-outs and size limits. The transfer
 * runs on a network thread, which posts its results to an EventLoop; the tests pump that loop
 * themselves, so a callback waits until they do. TestLoop has a clock that advance() moves by
 * hand, so 30 s of silence cost no real time. CountingLoop wraps it to let a test act between the
 * posting of a completion and its run. sendAndWait() serves the tests that need nothing but the
 * final result.
 */
#include "client/core/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/loopback_server.h"
#include "tests/support/test_loop.h"

namespace elvane {
namespace {

using testing::LoopbackServer;

// A loop that counts what the network thread posts, so a test can wait until
// a completion is queued without running it.
class CountingLoop final : public EventLoop {
 public:
  // Called on the network thread while the test thread reads the counter, which is why `posted` is
  // atomic.
  void post(std::function<void()> fn) override {
    ++posted;
    inner.post(std::move(fn));
  }
  TimerId startTimer(std::chrono::milliseconds d, std::function<void()> fn) override {
    return inner.startTimer(d, std::move(fn));
  }
  void cancelTimer(TimerId id) override { inner.cancelTimer(id); }

  // Sleeps instead of pumping the loop, because pumping would run the very completion the caller
  // wants to find still queued. It gives up after 10000 sleeps of 1 ms, about 10 s, and returns
  // false.
  bool waitForPosts(int n) {
    for (int i = 0; i < 10000 && posted.load() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return posted.load() >= n;
  }

  std::atomic<int> posted{0};
  TestLoop inner;
};

// A loopback port with nothing listening on it.
int closedPort() {
  // The server is started to be given a port and then stopped, so a connection to that port finds
  // no listener.
  LoopbackServer server;
  int port = server.port();
  server.stop();
  return port;
}

// Sends a request and pumps the loop until its completion has run. The callback writes to a local
// variable by reference, so the wait has to come before the return. By then the handle must have
// turned inactive by itself, without a cancel.
HttpResult sendAndWait(TestLoop& loop, HttpClient& http, HttpRequest request) {
  std::optional<HttpResult> result;
  RequestHandle handle = http.send(std::move(request), [&](HttpResult r) { result = std::move(r); });
  EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(handle.active());
  // With no completion, a result with a failure text goes back, so the caller's own check reports
  // it instead of reading an empty optional.
  return result.value_or(HttpResult{std::nullopt, "no completion"});
}

TEST(HttpClientTest, ReturnsStatusHeadersAndBody) {
  LoopbackServer server;
  server.answer("GET", "/hello", {201, R"({"a":1})", "application/json", {{"X-Extra", "yes"}}});
  TestLoop loop;
  HttpClient http(loop);

  HttpResult result = sendAndWait(loop, http, {"GET", server.baseUrl() + "/hello", {{"X-Asked", "1"}}, {}});
  ASSERT_TRUE(result.response) << result.failure;
  EXPECT_EQ(result.response->status, 201);
  EXPECT_EQ(result.response->body, R"({"a":1})");
  // Asked for in lower case although the server sent "X-Extra": header names are matched without
  // regard to case.
  EXPECT_EQ(result.response->header("x-extra"), "yes");
  EXPECT_EQ(result.response->header("Content-Type"), "application/json");
  EXPECT_EQ(server.requests().at(0).header("X-Asked"), "1");
  EXPECT_EQ(server.requests().at(0).header("Accept-Encoding"), "gzip") << "only an encoding cheap to make";
}

TEST(HttpClientTest, FollowsRedirectsAndReportsTheFinalAnswer) {
  LoopbackServer server;
  // The Location is relative, so it has to be resolved against the address of the first request.
  server.answer("GET", "/old", {302, "", "text/plain", {{"Location", "/new"}}});
  server.answer("GET", "/new", {200, "here", "text/plain", {}});
  TestLoop loop;
  HttpClient http(loop);

  HttpResult result = sendAndWait(loop, http, {"GET", server.baseUrl() + "/old", {}, {}});
  ASSERT_TRUE(result.response) << result.failure;
  EXPECT_EQ(result.response->status, 200);
  EXPECT_EQ(result.response->body, "here");
  EXPECT_EQ(result.response->header("Location"), std::nullopt) << "headers of the redirect leaked";
  EXPECT_EQ(server.requestCount(), 2u);
}

// A request made over https never follows a redirect down to plain http.
TEST(HttpClientTest, RedirectsOfHttpsStayOnHttps) {
  struct Row {
    const char* url;
    const char* protocols;
  };
  // The scheme is compared without regard to case, so "HTTPS:" is held to https as well. A URL
  // that does not start with https, the empty one included, may go to either protocol.
  const Row rows[] = {
      {"https://elvane.example.com/v1/me", "https"},
      {"HTTPS://elvane.example.com/v1/me", "https"},
      {"http://127.0.0.1:8787/v1/me", "http,https"},
      {"", "http,https"},
  };
  for (const Row& row : rows) EXPECT_STREQ(redirectProtocols(row.url), row.protocols) << row.url;
}

TEST(HttpClientTest, AFailureToConnectHasNoResponseButCurlsDescription) {
  TestLoop loop;
  HttpClient http(loop);
  // The wording of the failure comes from curl, so the test asks for some text and not for a
  // particular one.
  HttpResult result =
      sendAndWait(loop, http, {"GET", "http://127.0.0.1:" + std::to_string(closedPort()) + "/", {}, {}});
  EXPECT_FALSE(result.response.has_value());
  EXPECT_FALSE(result.failure.empty());
}

TEST(HttpClientTest, ABrokenTransferIsANetworkFailure) {
  LoopbackServer server;
  // The chunked body stops after 11 bytes without its closing chunk. Status 200 and part of the
  // body did arrive, yet the caller must not get them as a response, or it would take half a JSON
  // text for the answer.
  server.handle("GET", "/broken", [](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    res.setChunkedContentProvider("application/json", [](size_t, LoopbackServer::Sink& sink) {
      sink.write("{\"partial\":", 11);
      return false;  // drop the connection mid-body
    });
  });
  TestLoop loop;
  HttpClient http(loop);
  HttpResult result = sendAndWait(loop, http, {"GET", server.baseUrl() + "/broken", {}, {}});
  EXPECT_FALSE(result.response.has_value());
  EXPECT_FALSE(result.failure.empty());
}

TEST(HttpClientTest, SendsBodiesWithOnlyTheGivenHeaders) {
  LoopbackServer server;
  server.answer("POST", "/with", {200, "{}"});
  server.answer("POST", "/without", {200, "{}"});
  server.answer("PATCH", "/patch", {200, "{}"});
  server.answer("DELETE", "/gone", {204, ""});
  TestLoop loop;
  HttpClient http(loop);

  std::string big(5000, 'x');  // large enough that curl would otherwise send "Expect: 100-continue"
  // sendAndWait() returns after each completion, so the requests reach the server one by one and
  // can be checked by index below.
  sendAndWait(loop, http, {"POST", server.baseUrl() + "/with", {{"Content-Type", "application/json"}}, big});
  sendAndWait(loop, http, {"POST", server.baseUrl() + "/without", {}, std::nullopt});
  sendAndWait(loop, http, {"PATCH", server.baseUrl() + "/patch", {}, std::string("{\"a\":1}")});
  HttpResult gone = sendAndWait(loop, http, {"DELETE", server.baseUrl() + "/gone", {}, std::nullopt});

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].body, big);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].hasHeader("Expect"));
  EXPECT_EQ(requests[1].body, "");
  // For a POST, curl adds a form Content-Type of its own unless told not to; a request without
  // that header has to arrive without it.
  EXPECT_FALSE(requests[1].hasHeader("Content-Type"));
  EXPECT_EQ(requests[2].method, "PATCH");
  EXPECT_EQ(requests[2].body, "{\"a\":1}");
  EXPECT_FALSE(requests[2].hasHeader("Content-Type"));
  EXPECT_EQ(requests[3].method, "DELETE");
  EXPECT_EQ(requests[3].body, "");
  ASSERT_TRUE(gone.response);
  EXPECT_EQ(gone.response->status, 204);
}

TEST(HttpClientTest, ACancelledRequestNeverCallsBackEvenWhenItsAnswerIsQueued) {
  LoopbackServer server;
  server.answer("GET", "/x", {200, "{}"});
  CountingLoop loop;
  HttpClient http(loop);

  bool called = false;
  RequestHandle handle =
      http.send({"GET", server.baseUrl() + "/x", {}, {}}, [&](HttpResult) { called = true; });
  ASSERT_TRUE(loop.waitForPosts(1)) << "the completion never arrived";
  // Until its callback has run, a request counts as active, even though the transfer is over and
  // the completion waits in the queue.
  EXPECT_TRUE(handle.active());
  handle.cancel();
  EXPECT_FALSE(handle.active());
  // Runs what was queued. The posted function must notice the cancel at this point, since it can't
  // be taken back out of the loop.
  loop.inner.runPending();
  EXPECT_FALSE(called);
}

TEST(HttpClientTest, AScopedRequestCancelsWhenItsOwnerGoes) {
  LoopbackServer server;
  server.answer("GET", "/x", {200, "{}"});
  CountingLoop loop;
  HttpClient http(loop);
  bool called = false;
  {
    // The owner is the inner block: leaving it destroys `owned`, which cancels the request while
    // the client lives on.
    ScopedRequest owned =
        http.send({"GET", server.baseUrl() + "/x", {}, {}}, [&](HttpResult) { called = true; });
    ASSERT_TRUE(loop.waitForPosts(1));
  }
  loop.inner.runPending();
  EXPECT_FALSE(called);
}

TEST(HttpClientTest, DestroyingTheClientCancelsWhatIsInFlight) {
  LoopbackServer server;
  // The handler holds its answer back for as long as keepStreaming() returns true, so the request
  // is surely in flight when the client is destroyed.
  server.handle("GET", "/slow", [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    while (server.keepStreaming()) {
    }
    res.setContent("{}", "application/json");
  });
  TestLoop loop;
  bool called = false;
  {
    HttpClient http(loop);
    http.send({"GET", server.baseUrl() + "/slow", {}, {}}, [&](HttpResult) { called = true; });
    // Without this wait the client could be gone before the request had left, and the test would
    // say nothing about a running transfer.
    ASSERT_TRUE(server.waitForRequests(1));
  }
  loop.runPending();
  EXPECT_FALSE(called);
}

TEST(HttpClientTest, DestroyingTheClientDropsACompletionAlreadyQueued) {
  LoopbackServer server;
  server.answer("GET", "/x", {200, "{}"});
  CountingLoop loop;
  bool called = false;
  // Declared outside the block so that it outlives the client: asking a handle whether it is
  // active must work after the client is gone.
  RequestHandle handle;
  {
    HttpClient http(loop);
    handle = http.send({"GET", server.baseUrl() + "/x", {}, {}}, [&](HttpResult) { called = true; });
    ASSERT_TRUE(loop.waitForPosts(1)) << "the completion never arrived";
  }
  EXPECT_FALSE(handle.active());
  loop.inner.runPending();
  EXPECT_FALSE(called);
}

TEST(HttpClientTest, StreamsTheBodyPieceByPieceAfterTheHeaders) {
  LoopbackServer server;
  server.handle("GET", "/stream", [](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    res.setChunkedContentProvider("text/event-stream", [](size_t, LoopbackServer::Sink& sink) {
      sink.write("one,", 4);
      sink.write("two", 3);
      sink.done();
      return true;
    });
  });
  TestLoop loop;
  HttpClient http(loop);
  std::vector<std::string> order;
  std::string body;
  bool ended = false;
  // The returned handle is dropped here and the stream still runs to its end. Dropping a plain
  // RequestHandle cancels nothing; that is what ScopedRequest is for.
  http.stream({"GET", server.baseUrl() + "/stream", {}, {}},
              {.onResponse =
                   [&](const HttpResponse& head) {
                     order.push_back("head " + std::to_string(head.status) + " " +
                                     head.header("Content-Type").value_or(""));
                   },
               .onData =
                   [&](std::string_view data) {
                     // The two writes may arrive as one piece or as several, so repeated entries
                     // are folded into one and the text is compared separately. back() needs an
                     // entry to be there, which holds because onResponse comes before the first
                     // data.
                     if (order.back() != "data") order.push_back("data");
                     body += data;
                   },
               .onEnd =
                   [&](std::optional<std::string> failure) {
                     order.push_back(failure ? "failed" : "end");
                     ended = true;
                   }});
  ASSERT_TRUE(loop.runUntil([&] { return ended; }));
  EXPECT_EQ(order, (std::vector<std::string>{"head 200 text/event-stream", "data", "end"}));
  EXPECT_EQ(body, "one,two");
}

// A server that takes a request and never answers: no headers, no byte.
LoopbackServer::Handler neverAnswers(LoopbackServer& server) {
  // The handler keeps a reference to the server it is installed on, since keepStreaming() is what
  // tells it when to stop.
  return [&server](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    while (server.keepStreaming()) {
    }
    res.setContent("{}", "application/json");
  };
}

TEST(HttpClientTest, ARequestTheServerNeverAnswersEndsAfterTheIdleTimeOut) {
  LoopbackServer server;
  server.handle("GET", "/hang", neverAnswers(server));
  TestLoop loop;
  HttpClient http(loop);
  std::optional<HttpResult> result;
  RequestHandle handle =
      http.send({"GET", server.baseUrl() + "/hang", {}, {}}, [&](HttpResult r) { result = std::move(r); });
  // The clock is moved only once the request has reached the server; the silence measured is then
  // the server's and not that of a connection being made.
  ASSERT_TRUE(server.waitForRequests(1));

  // 29999 ms and then 1 ms make 30000, which pins the limit to the millisecond.
  loop.advance(std::chrono::milliseconds(29'999));
  EXPECT_FALSE(result) << "ended before the idle time-out";
  EXPECT_TRUE(handle.active());
  loop.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(result) << "still waiting after 30 s of silence";
  EXPECT_FALSE(result->response);
  EXPECT_EQ(result->failure, "the server sent nothing for 30 s");
  EXPECT_FALSE(handle.active());
  // A timer left behind would fire later for a request that has already ended.
  EXPECT_EQ(loop.pendingTimers(), 0u);
  // The predicate is never true, so this pumps the loop for the full 20 ms and gives a repeated
  // request time to show up at the server.
  loop.runUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_EQ(server.requestCount(), 1u) << "the request was repeated";
}

TEST(HttpClientTest, AStreamThatGoesQuietEndsAfterItsIdleTimeOutAndOneThatTalksDoesNot) {
  for (bool talks : {false, true}) {
    SCOPED_TRACE(talks ? "talks" : "quiet");
    LoopbackServer server;
    server.handle("GET", "/stream", [&, talks](const LoopbackServer::Request&, LoopbackServer::Response& res) {
      res.setChunkedContentProvider("text/event-stream", [&, talks](size_t, LoopbackServer::Sink& sink) {
        sink.write(": open\n", 7);
        while (server.keepStreaming(std::chrono::milliseconds(5))) {
          if (talks && !sink.write(": ping\n", 7)) return false;
        }
        return false;
      });
    });
    TestLoop loop;
    HttpClient http(loop);
    std::optional<std::string> failure;
    bool ended = false;
    int pieces = 0;
    HttpRequest request{"GET", server.baseUrl() + "/stream", {}, {}};
    request.idleTimeout = std::chrono::milliseconds(45'000);
    ScopedRequest stream = http.stream(std::move(request), {.onResponse = {},
                                                            .onData = [&](std::string_view) { ++pieces; },
                                                            .onEnd =
                                                                [&](std::optional<std::string> f) {
                                                                  failure = std::move(f);
                                                                  ended = true;
                                                                }});
    ASSERT_TRUE(loop.runUntil([&] { return pieces > 0; }));
    // The quiet stream gets up to three periods of 45 s in which to end, and the loop stops as
    // soon as it has. The talking one must outlast all three, 135 s on the test clock.
    for (int round = 0; round < 3 && !ended; ++round) {
      // A few pieces later, the talking server has surely been heard since
      // the last look of the idle rule.
      int before = pieces;
      if (talks) {
        ASSERT_TRUE(loop.runUntil([&] { return pieces >= before + 3; }));
      }
      loop.advance(std::chrono::milliseconds(45'000));
    }
    EXPECT_EQ(ended, !talks);
    if (!talks) {
      EXPECT_EQ(failure, "the server sent nothing for 45 s");
    }
  }
}

TEST(HttpClientTest, AnAnswerLargerThanTheLimitEndsWithoutOne) {
  struct Row {
    const char* name;
    bool announced;  // Content-Length given up front, or a chunked body
    std::size_t size;
    bool fits;
  };
  // The limit is 1000 bytes and includes its last byte: 1000 fit, 1001 do not. A chunked body
  // gives no length in advance, so there the excess can show only while the body is being read.
  const Row rows[] = {
      {"announced, at the limit", true, 1000, true},
      {"announced, one byte over", true, 1001, false},
      {"chunked, at the limit", false, 1000, true},
      {"chunked, far over", false, 5'000'000, false},
  };
  for (const Row& row : rows) {
    std::string body(row.size, 'x');  // outlives the server, whose thread may still be sending it
    LoopbackServer server;
    server.handle("GET", "/big", [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
      if (row.announced) return res.setContent(body, "application/json");
      res.setChunkedContentProvider("application/json", [&](size_t, LoopbackServer::Sink& sink) {
        // Writes of up to 4096 bytes, the last one cut to what is left: 1000 bytes go out in one
        // write. A failed write means that the client has hung up, which ends the handler.
        for (std::size_t at = 0; at < body.size(); at += 4096) {
          if (!sink.write(body.data() + at, std::min<std::size_t>(4096, body.size() - at))) return false;
        }
        sink.done();
        return true;
      });
    });
    TestLoop loop;
    HttpClient http(loop);
    HttpRequest request{"GET", server.baseUrl() + "/big", {}, {}};
    request.maxBodyBytes = 1000;
    HttpResult result = sendAndWait(loop, http, std::move(request));
    EXPECT_EQ(result.response.has_value(), row.fits) << row.name;
    if (row.fits && result.response) {
      EXPECT_EQ(result.response->body.size(), row.size) << row.name;
    }
    if (!row.fits) {
      // Ending the transfer early must be reported under its own reason and not as a broken
      // connection.
      EXPECT_EQ(result.failure, "the server's answer is larger than 1000 bytes") << row.name;
    }
  }
}

// Stands in for a decoder: in place of decoding, it returns the thread it was called on.
std::thread::id decodingThread(const HttpResult&) { return std::this_thread::get_id(); }

TEST(HttpClientTest, AnAnswerIsDecodedOffTheUiThread) {
  LoopbackServer server;
  server.answer("GET", "/x", {200, "{}"});
  TestLoop loop;
  HttpClient http(loop);
  std::optional<std::thread::id> decodedOn;
  // The template argument is the type the decoder returns; the callback gets that value instead of
  // an HttpResult. The callback runs while this test pumps the loop, but the decoder must have run
  // elsewhere.
  http.send<std::thread::id>({"GET", server.baseUrl() + "/x", {}, {}}, &decodingThread,
                             [&](std::thread::id id) { decodedOn = id; });
  ASSERT_TRUE(loop.runUntil([&] { return decodedOn.has_value(); }));
  EXPECT_NE(*decodedOn, std::this_thread::get_id());
}

TEST(HttpClientTest, AStreamReadsNoFurtherAheadOfTheUiThreadThanItsBacklog) {
  constexpr std::size_t kTotal = 64 * 1024 * 1024;
  constexpr std::size_t kPiece = 64 * 1024;
  std::atomic<std::size_t> written{0};  // outlives the server, whose threads count into it
  LoopbackServer server;
  server.handle("GET", "/flood", [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    res.setChunkedContentProvider("text/event-stream", [&](size_t, LoopbackServer::Sink& sink) {
      std::string piece(kPiece, 'x');
      for (std::size_t i = 0; i < kTotal / kPiece; ++i) {
        // Stamps the first byte of each of the 1024 pieces with a letter, so the reader can tell a
        // lost, repeated or swapped piece.
        piece[0] = static_cast<char>('a' + i % 26);
        if (!sink.write(piece.data(), piece.size())) return false;
        written += piece.size();
      }
      sink.done();
      return true;
    });
  });
  TestLoop loop;
  HttpClient http(loop);
  std::size_t received = 0;
  bool inOrder = true;
  bool ended = false;
  ScopedRequest flood = http.stream({"GET", server.baseUrl() + "/flood", {}, {}},
                                    {.onResponse = {},
                                     .onData =
                                         [&](std::string_view data) {
                                           // Finds the first stamp in this block, as blocks need
                                           // not start where a piece does. With 100000 bytes
                                           // received, 100000 % 65536 is 34464 and the next stamp
                                           // is 31072 bytes on, at 131072, the start of piece 2,
                                           // so 'c' is expected. The outer remainder gives 0 when
                                           // the block starts on a stamp.
                                           for (std::size_t at = (kPiece - received % kPiece) % kPiece;
                                                at < data.size(); at += kPiece) {
                                             char expected = static_cast<char>('a' + (received + at) / kPiece % 26);
                                             inOrder = inOrder && data[at] == expected;
                                           }
                                           received += data.size();
                                         },
                                     .onEnd = [&](std::optional<std::string>) { ended = true; }});
  // The UI thread takes nothing for a while: the network thread must stop
  // reading once its backlog is full (socket buffers hold a few MB more).
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A quarter of the total is 16 MB, which leaves room for the backlog and the socket buffers and
  // is still far from the 64 MB of a client that reads on without stopping.
  EXPECT_LT(written.load(), kTotal / 4) << "read ahead without bound";
  // Once the loop takes data again, reading has to resume: a pause that did not end would show
  // here as a time-out.
  ASSERT_TRUE(loop.runUntil([&] { return ended; }, std::chrono::seconds(30)));
  EXPECT_EQ(received, kTotal);
  EXPECT_TRUE(inOrder);
}

}  // namespace
}  // namespace elvane
