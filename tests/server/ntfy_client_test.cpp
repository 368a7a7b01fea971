/*
 * Publishes messages to a receiver started by the test and checks both sides: the request that
 * arrives and the outcome the client reports. The receiver is told before the call how to answer,
 * or to stay silent, and afterwards hands back what it recorded. Failures fall into classes that
 * decide whether a retry makes sense, and error texts are searched for the token because it must
 * not appear there.
 */
#include "server/jobs/ntfy_client.h"

#include <gtest/gtest.h>

#include "tests/support/ntfy_receiver.h"

namespace elvane::server {
namespace {

using elvane::testing::NtfyReceiver;
using Mode = NtfyReceiver::Mode;

NtfyMessage slides() {
  return NtfyMessage{"Prepare slides", "Due today at 15:00", 3, "alarm_clock", "elvane://task/t1"};
}

TEST(NtfyClientTest, PublishesTheExactRequest) {
  NtfyReceiver ntfy("my-topic");
  ntfy.expectToken("tk_secret");
  // The base URL ends in a slash here, and the target must still be `/my-topic`, not `//my-topic`.
  NtfyOutcome sent = publishToNtfy({ntfy.baseUrl() + "/", "my-topic", "tk_secret"}, slides());
  EXPECT_TRUE(sent.ok()) << sent.message;
  EXPECT_EQ(sent.status, 200);
  ASSERT_EQ(ntfy.publishCount(), 1u);
  auto r = ntfy.publishes()[0];
  EXPECT_EQ(ntfy.problems(r), "");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/my-topic");
  EXPECT_EQ(r.header("Title"), "Prepare slides");
  EXPECT_EQ(r.header("Priority"), "3");
  EXPECT_EQ(r.header("Tags"), "alarm_clock");
  EXPECT_EQ(r.header("Click"), "elvane://task/t1");
  EXPECT_EQ(r.header("Authorization"), "Bearer tk_secret");
  EXPECT_EQ(r.body, "Due today at 15:00");
}

TEST(NtfyClientTest, WithoutATokenNoAuthorization) {
  NtfyReceiver ntfy;
  // Empty tags and an empty click link mean no such header, not a header with an empty value.
  NtfyMessage bare{"Hello", "Body", 4, "", ""};
  EXPECT_TRUE(publishToNtfy({ntfy.baseUrl(), ntfy.topic(), std::nullopt}, bare).ok());
  auto r = ntfy.publishes().at(0);
  EXPECT_EQ(ntfy.problems(r), "");
  EXPECT_FALSE(r.hasHeader("Authorization"));
  EXPECT_FALSE(r.hasHeader("Tags"));
  EXPECT_FALSE(r.hasHeader("Click"));
  EXPECT_EQ(r.header("Priority"), "4");
}

TEST(NtfyClientTest, HeaderValuesStayOneLineOfAscii) {
  struct Case {
    const char* name;
    std::string title;
    std::string header;
  } cases[] = {
      {"plain", "Pay rent", "Pay rent"},
      {"line breaks cannot add headers", "Pay rent\r\nX-Evil: 1", "Pay rent X-Evil: 1"},
      {"UTF-8 as an encoded word", "Café ☕", "=?UTF-8?B?Q2Fmw6kg4piV?="},
  };
  // The nine UTF-8 bytes of `Café ☕` give twelve Base64 characters, without padding, inside the
  // encoded word. A CR LF pair becomes one space, so the title can't start a header of its own.
  for (const auto& c : cases) {
    NtfyReceiver ntfy;
    ASSERT_TRUE(publishToNtfy({ntfy.baseUrl(), ntfy.topic(), {}}, NtfyMessage{c.title, "x", 3, "", ""}).ok()) << c.name;
    auto r = ntfy.publishes().at(0);
    EXPECT_EQ(r.header("Title"), c.header) << c.name;
    EXPECT_FALSE(r.hasHeader("X-Evil")) << c.name;
    EXPECT_EQ(ntfy.problems(r), "") << c.name;
  }
}

TEST(NtfyClientTest, Refusals) {
  struct Case {
    const char* name;
    Mode mode;
    NtfyFailure failure;
    int status;
    // In milliseconds: the receiver's 7 seconds come back as 7000. The other answers leave it
    // empty.
    std::optional<Millis> retryAfter;
    const char* message;
  } cases[] = {
      {"429 with Retry-After", Mode::TooManyRequests, NtfyFailure::Busy, 429, 7000,
       "limit reached: too many requests (429)"},
      {"500", Mode::ServerError, NtfyFailure::Busy, 500, std::nullopt, "internal server error (500)"},
      {"401", Mode::Unauthorized, NtfyFailure::Auth, 401, std::nullopt, "unauthorized (401)"},
      {"403", Mode::Forbidden, NtfyFailure::Auth, 403, std::nullopt, "forbidden (403)"},
  };
  for (const auto& c : cases) {
    NtfyReceiver ntfy;
    ntfy.answerWith(c.mode, 7);
    NtfyOutcome sent = publishToNtfy({ntfy.baseUrl(), ntfy.topic(), "tk_secret"}, slides());
    EXPECT_EQ(sent.failure, c.failure) << c.name;
    EXPECT_EQ(sent.status, c.status) << c.name;
    EXPECT_EQ(sent.retryAfter, c.retryAfter) << c.name;
    EXPECT_EQ(sent.message, c.message) << c.name;
    EXPECT_EQ(sent.message.find("tk_secret"), std::string::npos) << c.name;
    // Of the refusals in this table only Busy is worth a retry; the NoAnswer test expects the same
    // of Network.
    EXPECT_EQ(sent.worthRetrying(), c.failure == NtfyFailure::Busy) << c.name;
  }
}

TEST(NtfyClientTest, NoAnswer) {
  NtfyReceiver hanging;
  hanging.answerWith(Mode::Never);
  NtfyTarget target{hanging.baseUrl(), hanging.topic(), "tk_secret", 1};
  NtfyOutcome sent = publishToNtfy(target, slides());
  EXPECT_EQ(sent.failure, NtfyFailure::Network);
  EXPECT_TRUE(sent.worthRetrying());
  EXPECT_EQ(sent.status, 0);

  // A request given up while it waits (a server stopping) ends at once, whatever its time-out.
  std::atomic<bool> abandon{false};
  NtfyTarget patient{hanging.baseUrl(), hanging.topic(), std::nullopt, 600, &abandon};
  // Sets the flag 200 ms into the wait. The thread refers to the local `abandon`, so it must be
  // joined before that goes out of scope.
  std::thread giveUp([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    abandon = true;
  });
  EXPECT_EQ(publishToNtfy(patient, slides()).failure, NtfyFailure::Network);
  giveUp.join();

  // Keeps the address of a receiver that is destroyed at the end of the inner block, so that
  // nothing listens there when the client connects.
  std::string closed;
  {
    NtfyReceiver gone;
    closed = gone.baseUrl();
  }
  sent = publishToNtfy({closed, "t", "tk_secret", 2}, slides());
  EXPECT_EQ(sent.failure, NtfyFailure::Network);
  EXPECT_NE(sent.message.find("couldn't reach the ntfy server"), std::string::npos) << sent.message;
  EXPECT_EQ(sent.message.find("tk_secret"), std::string::npos);
}

}  // namespace
}  // namespace elvane::server
