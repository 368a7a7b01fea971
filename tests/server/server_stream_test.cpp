// The live stream over real HTTP: "ready" on connect, "change" after a commit, heartbeats.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "tests/server/server_fixture.h"

namespace elvane::server::testing {
namespace {

// Reads a text/event-stream on its own thread and hands over what arrives.
class StreamReader {
 public:
  // Reading starts at once. The thread captures copies of the path and headers, since the caller's
  // temporaries may be gone before it uses them.
  StreamReader(int port, const std::string& path, elvane::testing::TestHttpClient::Headers headers = {}) {
    thread_ = std::thread([this, port, path, headers] {
      // Short waits, so that a closed reader notices soon; the stream's heartbeats keep it reading.
      elvane::testing::TestHttpClient client(port, std::chrono::seconds(2));
      auto result = client.stream(
          "GET", path, headers,
          [this](const elvane::testing::TestHttpClient::Reply& response) {
            // The status and the content type are set under one lock, so a test woken by the
            // status also sees the type.
            std::scoped_lock guard(lock_);
            status_ = response.status;
            contentType_ = response.header("Content-Type");
            wake_.notify_all();
            return response.status == 200;
          },
          [this](std::string_view bytes) {
            std::scoped_lock guard(lock_);
            text_.append(bytes);
            wake_.notify_all();
            // closing_ is looked at only when bytes arrive, so frequent heartbeats make closing
            // quick.
            return !closing_;
          });
      std::scoped_lock guard(lock_);
      // -1 means that no answer came at all. A status already received stays, even if the stream
      // later broke off.
      if (!result.ok() && status_ == 0) status_ = -1;
      // Releases waiters whose piece will never come; they have no time limit of their own.
      finished_ = true;
      wake_.notify_all();
    });
  }
  ~StreamReader() {
    {
      // The lock is let go before join(), because the thread needs it to finish; holding it here
      // would deadlock.
      std::scoped_lock guard(lock_);
      closing_ = true;
    }
    thread_.join();
  }

  // Waits until the text read so far holds the piece (or the stream ended).
  bool waitFor(const std::string& piece, size_t from = 0) {
    std::unique_lock guard(lock_);
    // Searches the collected text, not the latest bytes, so a piece split over two reads is still
    // found.
    wake_.wait(guard, [&] { return text_.find(piece, from) != std::string::npos || finished_; });
    // Looks again to tell a found piece from a stream that ended without it.
    return text_.find(piece, from) != std::string::npos;
  }
  int waitForStatus() {
    std::unique_lock guard(lock_);
    wake_.wait(guard, [&] { return status_ != 0 || finished_; });
    return status_;
  }
  std::string text() {
    std::scoped_lock guard(lock_);
    return text_;
  }
  std::string contentType() {
    std::scoped_lock guard(lock_);
    return contentType_;
  }
  void close() {
    std::scoped_lock guard(lock_);
    closing_ = true;
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::string text_;
  std::string contentType_;
  int status_ = 0;
  bool finished_ = false;
  bool closing_ = false;
  std::thread thread_;
};

HttpOptions quickHeartbeat() {
  HttpOptions options;
  // A short beat keeps the tests fast, as they wait for heartbeats and close their readers on
  // them.
  options.heartbeat = std::chrono::milliseconds(20);
  return options;
}

TEST(ServerStreamTest, AnnouncesReadyThenChangeAfterAWriteFromAnotherClient) {
  ServerFixture server({}, quickHeartbeat());
  StreamReader stream(server.port, "/v1/stream?access_token=" + encode(server.token));
  ASSERT_EQ(stream.waitForStatus(), 200);
  // rfind with position 0 tests the beginning only, so a charset after the type is allowed.
  EXPECT_EQ(stream.contentType().rfind("text/event-stream", 0), 0u);
  ASSERT_TRUE(stream.waitFor("event: ready\n"));
  EXPECT_NE(stream.text().find("retry: 3000\n"), std::string::npos);
  EXPECT_EQ(stream.text().find("event: change"), std::string::npos);
  ASSERT_TRUE(stream.waitFor(": heartbeat\n"));

  // The search for the change starts here, so only text that arrived after this point counts.
  size_t before = stream.text().size();
  ASSERT_EQ(server.post("/v1/tasks", Json{{"id", "t1"}, {"title", "Buy bread"}}).status, 201);
  EXPECT_TRUE(stream.waitFor("event: change\ndata: {}\n\n", before));
  stream.close();
}

TEST(ServerStreamTest, ReadsNothingWithoutAToken) {
  ServerFixture server({}, quickHeartbeat());
  {
    StreamReader refused(server.port, "/v1/stream?access_token=elvane_nope");
    EXPECT_EQ(refused.waitForStatus(), 401);
  }
  {
    StreamReader bare(server.port, "/v1/stream");
    EXPECT_EQ(bare.waitForStatus(), 401);
  }
  // The third way in: the token in a header instead of the query.
  elvane::testing::TestHttpClient::Headers headers{{"Authorization", "Bearer " + server.token}};
  StreamReader withHeader(server.port, "/v1/stream", headers);
  EXPECT_TRUE(withHeader.waitFor("event: ready\n"));
  withHeader.close();
}

TEST(ServerStreamTest, ARefusedWriteAnnouncesNothing) {
  ServerFixture server({}, quickHeartbeat());
  StreamReader stream(server.port, "/v1/stream?access_token=" + encode(server.token));
  ASSERT_TRUE(stream.waitFor("event: ready\n"));
  EXPECT_EQ(server.post("/v1/tasks", Json{{"title", "x"}, {"priority", 7}}).status, 422);
  // Taken after the refusal was answered, so the heartbeats waited for are read later than any
  // announcement the write might have caused beforehand.
  size_t before = stream.text().size();
  // Two heartbeats later there is still no change.
  ASSERT_TRUE(stream.waitFor(": heartbeat\n", before));
  // The size is taken anew, so the first heartbeat cannot be counted twice.
  ASSERT_TRUE(stream.waitFor(": heartbeat\n", stream.text().size()));
  EXPECT_EQ(stream.text().find("event: change"), std::string::npos);
  stream.close();
}

}  // namespace
}  // namespace elvane::server::testing
