// TestHttpClient: blocking HTTP/1.1 requests for tests and benches (Boost.Beast),
// over one connection kept alive between requests and opened again when the
// server closed it.
//
//   TestHttpClient client(port);                                  // 127.0.0.1
//   TestHttpClient::Reply r = client.send("GET", "/v1/me", {{"Authorization", "Bearer " + token}});
//   if (r.ok()) use(r.status, r.body, r.header("Content-Type"));
//   client.send("POST", "/v1/tasks", headers, body, "application/json");
//   client.stream("GET", "/v1/stream", headers,
//                 [](const TestHttpClient::Reply& head) { return head.status == 200; },   // false: stop
//                 [](std::string_view bytes) { return keepReading; });
//
// A reply's status is 0 when no answer came (error then says why); a body
// comes as sent (a gzip body stays gzip).
#pragma once

#include <poll.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace elvane::testing {

// Header names compare without regard to case.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  }
};
using HttpHeaders = std::multimap<std::string, std::string, HeaderNameLess>;

// The value of an Authorization header for HTTP Basic sign-in.
inline std::string basicAuthorization(const std::string& user, const std::string& password) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text = user + ":" + password;
  std::string out = "Basic ";
  for (std::size_t i = 0; i < text.size(); i += 3) {
    unsigned n = static_cast<unsigned>(static_cast<unsigned char>(text[i])) << 16;
    if (i + 1 < text.size()) n |= static_cast<unsigned>(static_cast<unsigned char>(text[i + 1])) << 8;
    if (i + 2 < text.size()) n |= static_cast<unsigned char>(text[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < text.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < text.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// A socket's reads for Beast, each given up after the wait (Asio waits again
// past a socket's own receive timeout, so that cannot bound a read).
struct TimedReads {
  boost::asio::ip::tcp::socket& socket;
  int waitMillis;

  template <typename Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    pollfd ready{socket.native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, waitMillis) <= 0) {
      ec = boost::asio::error::timed_out;
      return 0;
    }
    return socket.read_some(buffers, ec);
  }
  template <typename Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
};

class TestHttpClient {
 public:
  using Headers = HttpHeaders;

  struct Reply {
    int status = 0;
    std::string body;
    Headers headers;
    std::string error;  // when status is 0

    bool ok() const { return status != 0; }
    bool hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
  };

  explicit TestHttpClient(int port, std::chrono::milliseconds wait = std::chrono::seconds(30),
                          std::string host = "127.0.0.1")
      : host_(std::move(host)), port_(port), socket_(io_), waitMillis_(static_cast<int>(wait.count())) {}

  Reply send(const std::string& method, const std::string& target, const Headers& headers = {},
             const std::string& body = {}, const std::string& contentType = {}) {
    return exchange(method, target, headers, body, contentType, nullptr, nullptr);
  }

  // Sends the request and hands over the answer as it comes: its head first
  // (onHead returning false ends the exchange), then its body's bytes piece by
  // piece (onData returning false ends it). The connection is not used again.
  Reply stream(const std::string& method, const std::string& target, const Headers& headers,
               std::function<bool(const Reply& head)> onHead,
               std::function<bool(std::string_view bytes)> onData) {
    return exchange(method, target, headers, {}, {}, std::move(onHead), std::move(onData));
  }

 private:
  bool connect(Reply& reply) {
    boost::system::error_code ec;
    socket_.close(ec);
    buffer_.clear();
    boost::asio::ip::tcp::resolver resolver(io_);
    auto endpoints = resolver.resolve(host_, std::to_string(port_), ec);
    if (!ec) boost::asio::connect(socket_, endpoints, ec);
    if (ec) {
      reply.error = "cannot connect: " + ec.message();
      return false;
    }
    socket_.set_option(boost::asio::ip::tcp::no_delay(true), ec);
    return true;
  }

  Reply exchange(const std::string& method, const std::string& target, const Headers& headers,
                 const std::string& body, const std::string& contentType,
                 std::function<bool(const Reply&)> onHead, std::function<bool(std::string_view)> onData) {
    namespace http = boost::beast::http;
    http::request<http::string_body> request;
    request.method_string(method);
    request.target(target);
    request.version(11);
    request.set(http::field::host, host_ + ":" + std::to_string(port_));
    for (const auto& [name, value] : headers) request.set(name, value);
    if (!contentType.empty()) request.set(http::field::content_type, contentType);
    request.body() = body;
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") request.prepare_payload();

    Reply reply;
    // A kept-alive connection the server has closed meanwhile fails at once: then once more afresh.
    for (int attempt = 0; attempt < 2; ++attempt) {
      bool fresh = !socket_.is_open();
      if (fresh && !connect(reply)) return reply;
      boost::system::error_code ec;
      http::write(socket_, request, ec);
      TimedReads timed{socket_, waitMillis_};
      http::response_parser<http::string_body> parser;
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      if (!ec) http::read_header(timed, buffer_, parser, ec);
      if (ec) {
        socket_.close(ec);
        if (!fresh) continue;
        reply.error = "no answer: " + ec.message();
        return reply;
      }
      reply.status = static_cast<int>(parser.get().result_int());
      for (const auto& field : parser.get())
        reply.headers.emplace(std::string(field.name_string()), std::string(field.value()));
      if (onHead) return streamBody(parser, reply, onHead, onData);
      http::read(timed, buffer_, parser, ec);
      if (ec) {
        reply.status = 0;
        reply.error = "the answer broke off: " + ec.message();
        socket_.close(ec);
        return reply;
      }
      reply.body = parser.get().body();
      if (!parser.get().keep_alive()) socket_.close(ec);
      return reply;
    }
    return reply;
  }

  template <typename Parser>
  Reply streamBody(Parser& parser, Reply& reply, const std::function<bool(const Reply&)>& onHead,
                   const std::function<bool(std::string_view)>& onData) {
    boost::system::error_code ec;
    if (onHead(reply)) {
      TimedReads timed{socket_, waitMillis_};
      std::size_t seen = 0;
      while (!parser.is_done()) {
        boost::beast::http::read_some(timed, buffer_, parser, ec);
        if (ec) break;
        const std::string& sofar = parser.get().body();
        if (sofar.size() > seen && !onData(std::string_view(sofar).substr(seen))) break;
        seen = sofar.size();
      }
      reply.body = parser.get().body();
    }
    socket_.close(ec);
    return reply;
  }

  std::string host_;
  int port_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  int waitMillis_;
};

}  // namespace elvane::testing
