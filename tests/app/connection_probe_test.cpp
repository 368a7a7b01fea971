/*
 * Runs probeConnection against a loopback server and checks what it reports for an address and a
 * token. The table test covers each message and the normalised address; the others cover the
 * request that is sent, the time limit and cancelling. Answers arrive through a callback on the
 * test loop, so each test turns the loop, or moves its clock by hand, before it reads the result.
 */
#include "client/app/connection_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/loopback_server.h"
#include "tests/support/test_loop.h"

namespace elvane::app {
namespace {

using elvane::testing::LoopbackServer;

LoopbackServer::Answer reply(int status, std::string body) {
  LoopbackServer::Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

// A port on 127.0.0.1 where nothing listens (bound once, then closed).
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then reads back. listen is never
  // called, so a connection to it is refused.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The port is held in network byte order. On a little-endian machine 8787 (0x2253) would read as
  // 21282 (0x5322) without ntohs.
  return ntohs(addr.sin_port);
}

// One server plays every kind of answer: the token in a row selects the reply, so rows differ only
// in their input and what they expect.
TEST(ConnectionProbeTest, MessagesTable) {
  LoopbackServer server;
  server.handle("GET", "/v1/me", [](const LoopbackServer::Request& req, LoopbackServer::Response& res) {
    std::string auth = req.header("Authorization");
    // Hides the reply function above: this one fills res in place and returns nothing, which lets
    // the handler write "return reply(...)".
    auto reply = [&](int status, const std::string& body, const char* type = "application/json") {
      res.status = status;
      res.setContent(body, type);
    };
    if (auth == "Bearer elvane_revoked") return reply(401, R"({"code":"unauthorized"})");
    if (auth == "Bearer elvane_forbidden") return reply(403, R"({"code":"forbidden"})");
    if (auth == "Bearer elvane_noscopes") return reply(200, R"({"user":{"display_name":"Ada"}})");
    if (auth == "Bearer elvane_html") return reply(200, "<html>hello</html>", "text/html");
    if (auth == "Bearer elvane_reader")
      return reply(200, R"({"user":{"display_name":"Rea"},"scopes":["read"]})");
    if (auth == "Bearer elvane_admin")
      return reply(200, R"({"user":{"display_name":"Ad"},"scopes":["admin"]})");
    if (auth == "Bearer elvane_writer") {
      return reply(200, R"({"user":{"display_name":"Ada","timezone":"UTC"},"scopes":["read","write"]})");
    }
    // A token not listed above lands here; the "500" row uses elvane_other for that.
    reply(500, "{}");
  });
  std::string host = server.baseUrl().substr(std::string("http://").size());  // 127.0.0.1:PORT
  std::string address = server.baseUrl();
  std::string unreachable = "http://127.0.0.1:" + std::to_string(closedPort());

  // expected holds either a failure or the server found, as name, write access and address. Write
  // access is false for the scope "read" alone and true for "admin" or for "read" with "write".
  // reachesServer is false for input refused on the spot, and also for the closed port, where this
  // server sees nothing.
  struct Case {
    const char* name;
    std::string address;
    std::string token;
    bool reachesServer;
    screens::ProbeResult expected;
  } cases[] = {
      {"empty address", "  / ", "elvane_writer", false, {fail("no-address", "Enter your server address.")}},
      {"blank token",
       address,
       "   ",
       false,
       {fail("no-token", "Paste your API token. The server printed it the first time it started.")}},
      {"wrong prefix",
       address,
       "ghp_123",
       false,
       {fail("not-a-token", "That doesn't look like an Elvane token (they start with elvane_).")}},
      {"unreachable",
       unreachable + "/",
       "elvane_writer",
       false,
       {fail("unreachable", "Can't reach " + unreachable +
                                ". Check the address, your network, and that the server is running.")}},
      {"401",
       address,
       "elvane_revoked",
       true,
       {fail("token-refused", "The server didn't accept that token. It may be revoked or mistyped.")}},
      {"403",
       address,
       "elvane_forbidden",
       true,
       {fail("not-elvane", "The server answered 403. Is " + address + " an Elvane server?")}},
      {"500",
       address,
       "elvane_other",
       true,
       {fail("not-elvane", "The server answered 500. Is " + address + " an Elvane server?")}},
      {"200 without scopes",
       address,
       "elvane_noscopes",
       true,
       {fail("not-elvane", address + " answered, but not like an Elvane server.")}},
      {"200 not JSON",
       address,
       "elvane_html",
       true,
       {fail("not-elvane", address + " answered, but not like an Elvane server.")}},
      {"read-only token", address, "elvane_reader", true, {screens::ProbedServer{"Rea", false, address}}},
      {"admin token", address, "elvane_admin", true, {screens::ProbedServer{"Ad", true, address}}},
      {"success with canWrite, address normalised, token trimmed",
       host + "//",
       "  elvane_writer\t",
       true,
       {screens::ProbedServer{"Ada", true, address}}},
  };

  TestLoop loop;
  HttpClient http(loop);
  for (const Case& c : cases) {
    // The server is shared by the rows, so each one compares with the count just before its own
    // probe.
    std::size_t before = server.requestCount();
    std::optional<screens::ProbeResult> result;
    probeConnection(http, c.address, c.token, [&](const screens::ProbeResult& r) { result = r; });
    // Holds for input refused without a request too: the callback must not run inside
    // probeConnection, so a caller can finish its own setup first.
    EXPECT_FALSE(result) << c.name << ": answered before a loop turn";
    // Must stop the test on failure, since the next lines read through the optional.
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); })) << c.name;
    EXPECT_EQ(*result, c.expected) << c.name << ": "
                                   << (*result ? "found a server" : result->error().message);
    EXPECT_EQ(server.requestCount() > before, c.reachesServer) << c.name;
  }
  // "localhost" gets http:// (127.0.0.1 is checked above through the table).
  std::optional<screens::ProbeResult> local;
  probeConnection(http, "localhost:" + std::to_string(server.port()), "elvane_writer",
                  [&](const screens::ProbeResult& r) { local = r; });
  ASSERT_TRUE(loop.runUntil([&] { return local.has_value(); }));
  ASSERT_TRUE(*local) << local->error().message;
  // The typed host name is kept, not replaced by 127.0.0.1.
  EXPECT_EQ((*local)->baseUrl, "http://localhost:" + std::to_string(server.port()));
}

TEST(ConnectionProbeTest, SendsTheTrimmedTokenAsBearerToMe) {
  LoopbackServer server;
  server.answer("GET", "/v1/me", reply(200, R"({"user":{"display_name":"Ada"},"scopes":[]})"));
  TestLoop loop;
  HttpClient http(loop);
  bool done = false;
  probeConnection(http, server.baseUrl() + "/", " elvane_abc ",
                  [&](const screens::ProbeResult&) { done = true; });
  ASSERT_TRUE(loop.runUntil([&] { return done; }));
  auto requests = server.requestsTo("/v1/me");
  // The address ends in a slash, so this also shows that the slash is not doubled: the target is
  // /v1/me, not //v1/me.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/me");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer elvane_abc");
}

TEST(ConnectionProbeTest, AServerThatNeverAnswersCountsAsUnreachable) {
  LoopbackServer server;
  server.handle("GET", "/v1/me", [&server](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    // Holds the request open with the waiting done in the condition. The status below is set only
    // after keepStreaming returns false, too late for the probe.
    while (server.keepStreaming()) {
    }
    res.status = 200;
  });
  TestLoop loop;
  HttpClient http(loop);
  std::optional<screens::ProbeResult> result;
  probeConnection(http, server.baseUrl(), "elvane_abc", [&](const screens::ProbeResult& r) { result = r; });
  // Makes sure the request has reached the server before the clock moves, so the limit runs out on
  // a probe that is really in flight.
  ASSERT_TRUE(server.waitForRequests(1));
  loop.runPending();
  // The two steps pin the limit exactly: one millisecond short of kProbePatience there is no
  // answer, and at kProbePatience there is one.
  loop.advance(kProbePatience - std::chrono::milliseconds(1));
  EXPECT_FALSE(result);
  loop.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(result);
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().message,
            "Can't reach " + server.baseUrl() +
                ". Check the address, your network, and that the server is running.");
}

// Covers both ways an answer can come about: from the check of the token alone, and from the
// server's reply.
TEST(ConnectionProbeTest, ACancelledProbeNeverAnswers) {
  LoopbackServer server;
  server.answer("GET", "/v1/me", reply(200, R"({"user":{"display_name":"Ada"},"scopes":[]})"));
  TestLoop loop;
  HttpClient http(loop);
  struct Case {
    const char* name;
    std::string token;
  } cases[] = {{"refused before any request", "ghp_1"}, {"sent to the server", "elvane_abc"}};
  for (const Case& c : cases) {
    bool answered = false;
    ProbeHandle probe = probeConnection(http, server.baseUrl(), c.token,
                                        [&](const screens::ProbeResult&) { answered = true; });
    // Cancelled before the loop has turned, so neither kind of answer can have been delivered yet.
    probe.cancel();
    loop.runPending();
    // Moves past the time limit as well, so a timer left running by the cancelled probe would show
    // up as an answer.
    loop.advance(kProbePatience);
    // A probe sent afterwards still answers, so every earlier answer has landed too.
    bool later = false;
    // The returned handle is dropped and the probe must still answer, so letting go of a handle
    // does not cancel it.
    probeConnection(http, server.baseUrl(), "elvane_abc", [&](const screens::ProbeResult&) { later = true; });
    ASSERT_TRUE(loop.runUntil([&] { return later; })) << c.name;
    EXPECT_FALSE(answered) << c.name;
  }
}

}  // namespace
}  // namespace elvane::app
