#include "server/http/answer_encoding.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <string>

#include "tests/server/server_fixture.h"

namespace elvane::server {
namespace {

std::string gunzip(const std::string& packed) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "(no inflate)";
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return result == Z_STREAM_END ? out : "(broken gzip)";
}

TEST(AnswerEncodingTest, PlainOnThisMachineFastGzipElsewhereForClientsThatTakeIt) {
  struct Case {
    const char* name;
    const char* address;
    const char* acceptEncoding;
    const char* contentType;
    bool gzip;
    bool gzipOnLoopback = false;  // the server's measuring switch
  };
  const Case cases[] = {
      {"loopback, every encoding offered", "127.0.0.1", "br, gzip, deflate", "application/json", false},
      {"loopback v6", "::1", "gzip", "application/json", false},
      {"v4 loopback written as v6", "::ffff:127.0.0.1", "gzip", "application/json", false},
      {"another host, gzip", "192.168.1.20", "gzip", "application/json", true},
      {"another host, gzip among others", "10.0.0.2", "br;q=1.0, GZIP;q=0.5", "application/json", true},
      {"another host, gzip refused", "10.0.0.2", "gzip;q=0, br", "application/json", false},
      {"another host, brotli only", "10.0.0.2", "br", "application/json", false},
      {"another host, nothing offered", "10.0.0.2", "", "application/json", false},
      {"an address that only starts like loopback", "1270.0.0.1", "gzip", "application/json", true},
      {"not JSON", "10.0.0.2", "gzip", "text/event-stream", false},
      {"loopback, gzip on loopback switched on", "127.0.0.1", "gzip", "application/json", true, true},
      {"loopback, switched on, gzip not offered", "::1", "br", "application/json", false, true},
      {"another host, switched on", "10.0.0.2", "gzip", "application/json", true, true},
  };
  std::string text(20000, 'x');
  for (const Case& c : cases) {
    httplib::Response res;
    res.set_content(text, c.contentType);
    encodeJsonAnswer(c.address, c.acceptEncoding, res, c.gzipOnLoopback);
    bool json = std::string(c.contentType) == "application/json";
    EXPECT_EQ(res.get_header_value("Content-Type"), json ? "application/json; charset=utf-8" : c.contentType)
        << c.name;
    EXPECT_EQ(res.get_header_value_count("Content-Type"), 1u) << c.name;
    EXPECT_EQ(res.get_header_value("Content-Encoding"), c.gzip ? "gzip" : "") << c.name;
    EXPECT_EQ(c.gzip ? gunzip(res.body) : res.body, text) << c.name;
    if (c.gzip) {
      EXPECT_LT(res.body.size(), text.size() / 10) << c.name;
    }
  }
}

// The library compresses nothing of ours: a sync page asked for with every
// encoding on offer comes back plain over loopback.
TEST(AnswerEncodingTest, TheServerAnswersPlainOverLoopback) {
  testing::ServerFixture server;
  httplib::Client client("127.0.0.1", server.port);
  client.set_decompress(false);
  httplib::Headers headers = {{"Authorization", "Bearer " + server.token}, {"Accept-Encoding", "br, gzip, deflate"}};
  httplib::Result result = client.Get("/v1/sync?limit=500", headers);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_FALSE(result->has_header("Content-Encoding"));
  EXPECT_FALSE(Json::parse(result->body, nullptr, false).is_discarded());
}

}  // namespace
}  // namespace elvane::server
