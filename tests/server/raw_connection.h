// RawConnection: a test's own TCP connection to a server on loopback, to send
// bytes exactly as written (pipelined requests, broken lengths, slow senders)
// and read the answers one at a time.
//
//   RawConnection c(server.port);
//   c.send("GET /v1/me HTTP/1.1\r\nHost: localhost\r\n\r\nGET /v1/me HTTP/1.1\r\n...");
//   RawConnection::Answer first = c.read(), second = c.read();
//   EXPECT_TRUE(c.waitUntilClosed());
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <string>
#include <string_view>

#include "tests/support/test_http_client.h"

namespace elvane::server::testing {

class RawConnection {
 public:
  struct Answer {
    int status = 0;  // 0: no answer came (closed, or the wait ran out)
    std::string body;
    boost::beast::http::response<boost::beast::http::string_body> message;
    std::string header(std::string_view name) const {
      auto it = message.find(name);
      return it == message.end() ? std::string() : std::string(it->value());
    }
  };

  // Connects from `from` (any 127.x.x.x address is this machine); every read waits at most `wait` for bytes.
  explicit RawConnection(int port, std::chrono::milliseconds wait = std::chrono::seconds(20),
                         const char* from = "127.0.0.1")
      : socket_(io_), timed_{socket_, static_cast<int>(wait.count())} {
    boost::system::error_code ec;
    socket_.open(boost::asio::ip::tcp::v4(), ec);
    socket_.bind({boost::asio::ip::make_address(from), 0}, ec);
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    connected_ = !ec;
    timeval tv{static_cast<time_t>(wait.count() / 1000),
               static_cast<suseconds_t>((wait.count() % 1000) * 1000)};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  bool connected() const { return connected_; }

  bool send(std::string_view bytes) {
    boost::system::error_code ec;
    boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }

  // The next whole answer (a HEAD's answer has no body to wait for: pass head).
  Answer read(bool head = false) {
    Answer answer;
    boost::beast::http::response_parser<boost::beast::http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    parser.skip(head);
    boost::system::error_code ec;
    boost::beast::http::read(timed_, buffer_, parser, ec);
    if (ec) return answer;
    answer.message = parser.release();
    answer.status = static_cast<int>(answer.message.result_int());
    answer.body = answer.message.body();
    return answer;
  }

  // Reads raw bytes until `piece` has come (true) or the connection ends or the wait runs out.
  bool readUntil(std::string_view piece) {
    while (text_.find(piece) == std::string::npos) {
      char chunk[4096];
      boost::system::error_code ec;
      std::size_t n = timed_.read_some(boost::asio::buffer(chunk), ec);
      if (ec) return false;
      text_.append(chunk, n);
    }
    return true;
  }
  const std::string& text() const { return text_; }

  // True once the server has closed the connection (before the wait ran out).
  bool waitUntilClosed() {
    for (;;) {
      char chunk[4096];
      boost::system::error_code ec;
      timed_.read_some(boost::asio::buffer(chunk), ec);
      if (ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset) return true;
      if (ec) return false;
    }
  }

  void close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  elvane::testing::TimedReads timed_;
  boost::beast::flat_buffer buffer_;
  std::string text_;
  bool connected_ = false;
};

}  // namespace elvane::server::testing
