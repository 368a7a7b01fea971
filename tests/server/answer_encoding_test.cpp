#include "server/http/answer_encoding.h"

#include <gtest/gtest.h>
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
    bool gzip;
    bool gzipOnLoopback = false;  // the server's measuring switch
  };
  const Case cases[] = {
      {"loopback, every encoding offered", "127.0.0.1", "br, gzip, deflate", false},
      {"loopback v6", "::1", "gzip", false},
      {"v4 loopback written as v6", "::ffff:127.0.0.1", "gzip", false},
      {"another host, gzip", "192.168.1.20", "gzip", true},
      {"another host, gzip among others", "10.0.0.2", "br;q=1.0, GZIP;q=0.5", true},
      {"another host, gzip refused", "10.0.0.2", "gzip;q=0, br", false},
      {"another host, brotli only", "10.0.0.2", "br", false},
      {"another host, nothing offered", "10.0.0.2", "", false},
      {"an address that only starts like loopback", "1270.0.0.1", "gzip", true},
      {"loopback, gzip on loopback switched on", "127.0.0.1", "gzip", true, true},
      {"loopback, switched on, gzip not offered", "::1", "br", false, true},
      {"another host, switched on", "10.0.0.2", "gzip", true, true},
  };
  std::string text(20000, 'x');
  for (const Case& c : cases) {
    HttpResponseMessage res;
    setJsonAnswer(res, text, c.address, c.acceptEncoding, c.gzipOnLoopback);
    namespace http = boost::beast::http;
    EXPECT_EQ(res[http::field::content_type], "application/json; charset=utf-8") << c.name;
    EXPECT_EQ(res.count(http::field::content_type), 1u) << c.name;
    EXPECT_EQ(res[http::field::content_encoding], c.gzip ? "gzip" : "") << c.name;
    EXPECT_EQ(res[http::field::vary], c.gzip ? "Accept-Encoding" : "") << c.name;
    EXPECT_EQ(c.gzip ? gunzip(res.body()) : res.body(), text) << c.name;
    if (c.gzip) {
      EXPECT_LT(res.body().size(), text.size() / 10) << c.name;
    }
  }
}

// A sync page asked for with every encoding on offer comes back plain over loopback.
TEST(AnswerEncodingTest, TheServerAnswersPlainOverLoopback) {
  testing::ServerFixture server;
  elvane::testing::TestHttpClient client(server.port);
  elvane::testing::TestHttpClient::Headers headers = {{"Authorization", "Bearer " + server.token},
                                                       {"Accept-Encoding", "br, gzip, deflate"}};
  elvane::testing::TestHttpClient::Reply result = client.send("GET", "/v1/sync?limit=500", headers);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.status, 200);
  EXPECT_FALSE(result.hasHeader("Content-Encoding"));
  EXPECT_FALSE(Json::parse(result.body, nullptr, false).is_discarded());
}

}  // namespace
}  // namespace elvane::server
