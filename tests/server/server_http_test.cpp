// The server's HTTP layer over real sockets: many live streams at once,
// pipelining, request lengths and limits, slow senders, the Host check and
// the slowing of wrong tokens.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "server/http/host_check.h"
#include "server/http/token_throttle.h"
#include "tests/server/raw_connection.h"
#include "tests/server/server_fixture.h"

namespace elvane::server::testing {
namespace {

using namespace std::chrono_literals;

// An empty host or token leaves its header out altogether, which is how a request without a token
// is made. Each line in headers must bring its own CRLF, since the CRLF added last is the blank
// line that ends the head.
std::string requestText(const std::string& method, const std::string& path, const std::string& token,
                        const std::string& headers = "", const std::string& host = "localhost") {
  std::string text = method + " " + path + " HTTP/1.1\r\n";
  if (!host.empty()) text += "Host: " + host + "\r\n";
  if (!token.empty()) text += "Authorization: Bearer " + token + "\r\n";
  return text + headers + "\r\n";
}

// Content-Length is the body's size in bytes, so texts made here can be joined end to end and the
// server can still tell where each one stops.
std::string postText(const std::string& path, const std::string& token, const std::string& body) {
  return requestText(
             "POST", path, token,
             "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
         body;
}

// Opens a live stream on its own connection and waits for its "ready".
std::unique_ptr<RawConnection> openStream(const ServerFixture& server) {
  auto stream = std::make_unique<RawConnection>(server.port, 10s);
  stream->send(requestText("GET", "/v1/stream", server.token));
  // Waiting for "ready" means the server has taken the stream on before the caller counts it. Null
  // tells the caller that it never came.
  if (!stream->readUntil("event: ready\n")) return nullptr;
  return stream;
}

TEST(ServerHttpTest, ManyOpenLiveStreamsLeaveTheServerFreeToAnswer) {
  ServerFixture server;
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 100; ++i) {
    streams.push_back(openStream(server));
    ASSERT_NE(streams.back(), nullptr) << "stream " << i << " got no \"ready\"";
  }
  // The count can be exact because each stream has already had its "ready".
  EXPECT_EQ(server.api().liveStreamCount(), 100u);

  RawConnection client(server.port, 20s);
  client.send(requestText("GET", "/v1/me", server.token));
  EXPECT_EQ(client.read().status, 200);
  // The new task is the change that every open stream must be told of. The streams are read one
  // after another below, and an event that came early waits in its socket.
  client.send(postText("/v1/tasks", server.token, R"({"id":"t1","title":"Water the plants"})"));
  EXPECT_EQ(client.read().status, 201);
  for (std::size_t i = 0; i < streams.size(); ++i)
    EXPECT_TRUE(streams[i]->readUntil("event: change\ndata: {}\n\n")) << "stream " << i;
}

TEST(ServerHttpTest, AStreamItsClientClosesIsFreedAtOnce) {
  // The heartbeat is far off: the server notices the hang-up by reading, not by a failed write.
  HttpOptions http;
  http.heartbeat = 10min;
  ServerFixture server({}, http);
  // Streams left over from one round would push the next round's count above 60.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (int i = 0; i < 60; ++i) {
      streams.push_back(openStream(server));
      ASSERT_NE(streams.back(), nullptr) << "round " << round << ", stream " << i;
    }
    EXPECT_EQ(server.api().liveStreamCount(), 60u);
    // Destroying the connections is the hang-up that the server has to notice.
    streams.clear();
    // The server frees the streams in its own time, so the count is polled every 5 ms. The
    // deadline turns a stream that is never freed into a failed check instead of an endless loop.
    auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (server.api().liveStreamCount() > 0 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server.api().liveStreamCount(), 0u) << "round " << round;
  }
  RawConnection client(server.port);
  client.send(requestText("GET", "/v1/me", server.token));
  EXPECT_EQ(client.read().status, 200);
}

TEST(ServerHttpTest, PipelinedRequestsAreAllAnsweredInTheOrderSent) {
  ServerFixture server;
  const std::string& t = server.token;
  // The three lists run in parallel: answer i must have statuses[i] and contain pieces[i].
  struct Case {
    std::string name;
    std::vector<std::string> requests;
    std::vector<int> statuses;
    std::vector<std::string> pieces;  // a piece of each answer's body
  };
  // In the last case the refused body must still be consumed by its length of 9 bytes. If it were
  // not, "{not json" would be taken for the start of the GET that follows.
  const std::vector<Case> cases = {
      {"three GETs",
       {requestText("GET", "/v1/me", t), requestText("GET", "/v1/accounts", t),
        requestText("GET", "/v1/notification-settings", t)},
       {200, 200, 200},
       {"\"scopes\"", "\"On this server\"", "\"digest\""}},
      {"two POSTs",
       {postText("/v1/tasks", t, R"({"id":"p1","title":"First"})"),
        postText("/v1/tasks", t, R"({"id":"p2","title":"Second"})")},
       {201, 201},
       {"\"First\"", "\"Second\""}},
      {"a POST, a refused POST and a GET",
       {postText("/v1/tasks", t, R"({"id":"p3","title":"Third"})"), postText("/v1/tasks", t, "{not json"),
        requestText("GET", "/v1/me", t)},
       {201, 400, 200},
       {"\"Third\"", "invalid_json", "\"scopes\""}},
  };
  for (const Case& c : cases) {
    RawConnection connection(server.port);
    std::string all;
    // Everything goes out in one send before any answer is read, so the server has several
    // requests waiting on the connection at once.
    for (const std::string& r : c.requests) all += r;
    ASSERT_TRUE(connection.send(all)) << c.name;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      RawConnection::Answer answer = connection.read();
      EXPECT_EQ(answer.status, c.statuses[i]) << c.name << ", answer " << i;
      EXPECT_NE(answer.body.find(c.pieces[i]), std::string::npos)
          << c.name << ", answer " << i << ": " << answer.body;
    }
  }
  // The cases share one server, so the change feed holds the tasks of all of them. The refused
  // POST must have added none, and the order must be that of sending.
  Json ids = Json::array();
  for (const Json& change : server.allChanges())
    if (change["entity_type"] == "task") ids.push_back(change["id"]);
  EXPECT_EQ(ids, (Json{"p1", "p2", "p3"}));
}

TEST(ServerHttpTest, ARequestWithNeitherLengthNorChunksHasAnEmptyBody) {
  ServerFixture server;
  // What the answer says does not matter here: the same request with an explicit length of 0 sets
  // the status and body to expect.
  for (const char* path : {"/v1/tasks", "/v1/quick-add", "/v1/tasks/none/complete"}) {
    RawConnection withLength(server.port);
    withLength.send(requestText("POST", path, server.token, "Content-Length: 0\r\n"));
    RawConnection::Answer expected = withLength.read();
    // Without this check two requests that both went unanswered would compare as equal and pass.
    ASSERT_NE(expected.status, 0) << path;

    // Without the wait for a body that will never come: the answer is there before a slow client is cut off.
    RawConnection bare(server.port, 3s);
    bare.send(requestText("POST", path, server.token));
    RawConnection::Answer answer = bare.read();
    EXPECT_EQ(answer.status, expected.status) << path;
    EXPECT_EQ(answer.body, expected.body) << path;
  }
}

TEST(ServerHttpTest, ABodyWhoseLengthIsGivenTwoWaysIsRefused) {
  ServerFixture server;
  // Read as chunks, this is one chunk of 5 bytes, {"a":, and the closing chunk. Read by a length
  // of 5, the body would end after the chunk's first two bytes, and the rest would pass for the
  // next request.
  const std::string body = "5\r\n{\"a\":\r\n0\r\n\r\n";
  // Length and chunked come in both orders, so that neither wins by standing first. With gzip
  // last, the chunks no longer mark the end of the body.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"length, then chunked", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n"},
      {"chunked, then length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n"},
      {"two different lengths", "Content-Length: 5\r\nContent-Length: 6\r\n"},
      {"an encoding other than chunked last", "Transfer-Encoding: chunked, gzip\r\n"},
  };
  for (const auto& [name, headers] : cases) {
    RawConnection connection(server.port);
    connection.send(requestText("POST", "/v1/tasks", server.token, headers) + body);
    RawConnection::Answer answer = connection.read();
    EXPECT_EQ(answer.status, 400) << name;
    EXPECT_EQ(Json::parse(answer.body, nullptr, false).value("code", ""), "bad_request") << name;
    // Once the length is in doubt nobody can say where a next request would start, so the
    // connection must not be kept.
    EXPECT_TRUE(connection.waitUntilClosed()) << name;
  }
  EXPECT_TRUE(server.allChanges().empty() || server.allChanges().back()["entity_type"] != "task");
}

TEST(ServerHttpTest, AMethodTheApiDoesNotKnowIsNotImplemented) {
  ServerFixture server;
  for (const char* method : {"PROPFIND", "REPORT", "MKCALENDAR"}) {
    RawConnection connection(server.port);
    // No token is sent, so the unknown method has to be answered before a missing token is.
    connection.send(requestText(method, "/", ""));
    RawConnection::Answer answer = connection.read();
    EXPECT_EQ(answer.status, 501) << method;
    EXPECT_EQ(Json::parse(answer.body, nullptr, false).value("code", ""), "not_implemented") << method;
  }
}

TEST(ServerHttpTest, ARequestIsHeldToItsLimits) {
  ServerFixture server;
  const std::string& t = server.token;
  // The JSON around the title takes 12 bytes, so the body comes out at exactly bodyBytes: 1048576
  // gives 1048564 letters. Below 12 the subtraction would wrap around.
  auto sized = [&](std::size_t bodyBytes) {
    std::string body = R"({"title":")" + std::string(bodyBytes - 12, 'a') + R"("})";
    return postText("/v1/quick-add", t, body);
  };
  // Each chunk is hex 1000, or 4096 bytes, and sizes round up to whole chunks: 1 MB + 4096 makes
  // 257 of them. No total is announced, so the server can only find the excess by counting as it
  // reads.
  auto chunked = [&](std::size_t bodyBytes) {
    std::string text = requestText("POST", "/v1/quick-add", t, "Transfer-Encoding: chunked\r\n");
    for (std::size_t sent = 0; sent < bodyBytes; sent += 4096)
      text += "1000\r\n" + std::string(4096, ' ') + "\r\n";
    return text + "0\r\n\r\n";
  };
  struct Case {
    std::string name;
    std::string request;
    int status;  // 0: anything but a refusal of size
  };
  // Sizes sit on both sides of a limit. The body goes from 1048576 bytes to one more; the address
  // is 8004 bytes, then 8196, against 8192.
  const std::vector<Case> cases = {
      {"a body of 1 MB", sized(1024 * 1024), 0},
      {"a body over 1 MB", sized(1024 * 1024 + 1), 413},
      {"a chunked body over 1 MB", chunked(1024 * 1024 + 4096), 413},
      {"a long address", requestText("GET", "/v1/" + std::string(8000, 'a'), t), 0},
      {"an address over 8 KB", requestText("GET", "/v1/" + std::string(8192, 'a'), t), 414},
      {"many headers", requestText("GET", "/v1/me", t, std::string(600, 'x').insert(0, "X-Long: ") + "\r\n"),
       0},
      {"headers over 64 KB",
       requestText("GET", "/v1/me", t, "X-Long: " + std::string(65 * 1024, 'x') + "\r\n"), 431},
  };
  for (const Case& c : cases) {
    RawConnection connection(server.port);
    // The result of the send is left unchecked, as a server that refuses early may stop reading
    // before the whole request is written.
    connection.send(c.request);
    RawConnection::Answer answer = connection.read();
    // An unanswered request would otherwise pass the cases that only rule out 413, 414 and 431.
    ASSERT_NE(answer.status, 0) << c.name;
    if (c.status == 0) {
      EXPECT_NE(answer.status, 413) << c.name;
      EXPECT_NE(answer.status, 414) << c.name;
      EXPECT_NE(answer.status, 431) << c.name;
      continue;
    }
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_FALSE(Json::parse(answer.body, nullptr, false).value("detail", "").empty()) << c.name;
  }
}

TEST(ServerHttpTest, SlowSendersAndIdleConnectionsAreCutOff) {
  HttpOptions http;
  // The waits are short so that each block below sees its cut-off soon.
  http.firstRequestWait = 200ms;
  http.keepAliveWait = 200ms;
  http.requestTimeout = 300ms;
  ServerFixture server({}, http);
  {
    RawConnection silent(server.port);
    EXPECT_TRUE(silent.waitUntilClosed()) << "a connection that sends nothing";
  }
  {
    RawConnection slow(server.port);
    slow.send("GET /v1/me HTTP/1.1\r\nHost: loc");
    EXPECT_TRUE(slow.waitUntilClosed()) << "a header that never ends";
  }
  {
    RawConnection slow(server.port);
    // The header promises 100 bytes and only 9 follow.
    slow.send(requestText("POST", "/v1/tasks", server.token, "Content-Length: 100\r\n") + "{\"title\":");
    EXPECT_TRUE(slow.waitUntilClosed()) << "a body that never ends";
  }
  {
    RawConnection idle(server.port);
    idle.send(requestText("GET", "/v1/me", server.token));
    // The answer shows that the connection was in good order, so the close that follows is due to
    // idleness alone.
    EXPECT_EQ(idle.read().status, 200);
    EXPECT_TRUE(idle.waitUntilClosed()) << "an idle kept-alive connection";
  }
}

TEST(ServerHttpTest, OnLoopbackOnlyRequestsNamingThisMachineAreServed) {
  ServerFixture server;
  std::string port = std::to_string(server.port);
  struct Case {
    std::string host;
    int status;
  };
  // Served are the local name in any case, with a port or a final dot, any 127.x.x.x address and
  // the bracketed IPv6 loopback. Refused are names that merely begin with one of these, and other
  // addresses.
  std::vector<Case> cases = {
      {"localhost", 200},
      {"localhost:" + port, 200},
      {"LocalHost:" + port, 200},
      {"localhost.:" + port, 200},
      {"127.0.0.1:" + port, 200},
      {"127.1.2.3", 200},
      {"[::1]:" + port, 200},
      {"evil.example", 421},
      {"evil.example:" + port, 421},
      {"localhost.evil.example", 421},
      {"127.0.0.1.evil.example", 421},
      {"localhost@evil.example", 421},
      {"192.168.1.20:" + port, 421},
      {"[::2]", 421},
  };
  // An unknown machine name is skipped, as it would leave a host of nothing but the port.
  if (std::string name = machineHostName(); !name.empty()) cases.push_back({name + ":" + port, 200});
  for (const Case& c : cases) {
    RawConnection connection(server.port);
    // Every connection goes to the same port with a valid token, so only the Host header can
    // change the outcome.
    connection.send(requestText("GET", "/v1/me", server.token, "", c.host));
    RawConnection::Answer answer = connection.read();
    EXPECT_EQ(answer.status, c.status) << c.host;
    if (c.status == 421) {
      EXPECT_EQ(Json::parse(answer.body, nullptr, false).value("code", ""), "misdirected_request") << c.host;
    }
  }
  // HTTP/1.0 has no Host header to check.
  RawConnection old(server.port);
  // Written out by hand because requestText always says HTTP/1.1.
  old.send("GET /v1/me HTTP/1.0\r\nAuthorization: Bearer " + server.token + "\r\n\r\n");
  EXPECT_EQ(old.read().status, 200);
}

TEST(ServerHttpTest, WrongTokensFromOnePeerAreSlowedButNotAValidOne) {
  HttpOptions http;
  http.tokenGuesses = {5, 0.001};  // five wrong tokens, then (all but) none
  ServerFixture server({}, http);
  std::string second = server.service().createToken("second", {"write"});
  RawConnection client(server.port);
  // This success has to come before the wrong tokens: it is what lets the same token through
  // later, when the bucket is empty.
  client.send(requestText("GET", "/v1/me", server.token));
  ASSERT_EQ(client.read().status, 200);

  std::vector<int> statuses;
  for (int i = 0; i < 8; ++i) {
    // Each guess is a different token on the same connection, so the count must go by peer and not
    // by token.
    client.send(requestText("GET", "/v1/me", "elvane_wrong" + std::to_string(i)));
    RawConnection::Answer answer = client.read();
    statuses.push_back(answer.status);
    if (answer.status == 429) {
      EXPECT_GE(std::stoi(answer.header("Retry-After")), 1);
      EXPECT_EQ(Json::parse(answer.body, nullptr, false).value("code", ""), "too_many_requests");
    }
  }
  // The refill of 0.001 a second gives one guess back in 1000 seconds, so none returns while the
  // test runs.
  EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401, 401, 401, 429, 429, 429}));

  // The token that has worked before still works at once; one that has not waits like any guess.
  client.send(requestText("GET", "/v1/me", server.token));
  EXPECT_EQ(client.read().status, 200);
  // This token is valid but has never been used, and the server must not reveal that while the
  // peer is out of guesses.
  client.send(requestText("GET", "/v1/me", second));
  EXPECT_EQ(client.read().status, 429);
  // Another peer has a bucket of its own.
  RawConnection other(server.port, 20s, "127.0.0.2");
  other.send(requestText("GET", "/v1/me", "elvane_wrong"));
  EXPECT_EQ(other.read().status, 401);
  // One wrong guess leaves this peer four of its five, so the unproven token is looked at and
  // accepted.
  other.send(requestText("GET", "/v1/me", second));
  EXPECT_EQ(other.read().status, 200);
}

TEST(TokenThrottleTest, ABucketOfGuessesPerPeerRefilledOverTime) {
  // Three guesses, with one given back each second.
  TokenThrottle throttle({3, 1});
  // The time is passed in by the caller, so the refill is tested without sleeping.
  auto t0 = TokenThrottle::Clock::time_point{} + 1h;
  // Asking for a refusal costs nothing; only failed() takes a guess from the bucket.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(throttle.refusal("10.0.0.1", "guess", t0)) << i;
    throttle.failed("10.0.0.1", t0);
  }
  // A refusal carries the seconds to wait: at one guess a second, an empty bucket has the next one
  // in 1.
  EXPECT_EQ(throttle.refusal("10.0.0.1", "guess", t0), 1);
  EXPECT_FALSE(throttle.refusal("10.0.0.2", "guess", t0));
  EXPECT_FALSE(throttle.refusal("10.0.0.1", "guess", t0 + 1s));
  // Success is recorded for the token and not for a peer. The failure after it uses up the one
  // guess that had come back, so the last two checks differ only in the token.
  throttle.succeeded("proven");
  throttle.failed("10.0.0.1", t0 + 1s);
  EXPECT_TRUE(throttle.refusal("10.0.0.1", "guess", t0 + 1s));
  EXPECT_FALSE(throttle.refusal("10.0.0.1", "proven", t0 + 1s));
}

}  // namespace
}  // namespace elvane::server::testing
