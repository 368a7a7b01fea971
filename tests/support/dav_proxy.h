// DavProxy: a reverse proxy on a free loopback port in front of a test's
// calendar server, that logs every exchange and can stand in for an outage.
//
//   RadicaleServer dav(...);
//   dav.start();
//   DavProxy proxy(dav.port());
//   proxy.refuse(503, 2, {{"Retry-After", "1"}});   // the next two requests: 503, not passed on
//   proxy.requireBasic("alice", "secret");          // answers 401 itself to other credentials
//   proxy.hold();  ...  proxy.waitForHeld(1);  ...  proxy.release();   // a server that is slow to answer
//   ... link the account at proxy.baseUrl() ...
//   for (const DavProxy::Exchange& e : proxy.log()) ...   // method, target, status, bytes
//   proxy.clearLog();
//
// Any method passes (PROPFIND, REPORT …); requests and answers are read and
// written whole by Boost.Beast, so the log's byte counts are the messages'
// sizes on the wire as the proxy sent them. Each client connection has its own
// thread and its own connection to the server behind.
#pragma once

#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_http_client.h"

namespace elvane::testing {

class DavProxy {
 public:
  struct Exchange {
    std::string method;
    std::string target;
    int status = 0;
    bool passed = false;         // reached the server behind
    bool authorization = false;  // the request carried credentials
    std::string authScheme;      // "Basic", "Digest" … of those credentials
    std::size_t requestBytes = 0;
    std::size_t answerBytes = 0;
    std::string requestBody;
  };

  explicit DavProxy(int upstreamPort) : upstreamPort_(upstreamPort), acceptor_(io_) {
    namespace ip = boost::asio::ip;
    ip::tcp::endpoint at(ip::make_address("127.0.0.1"), 0);
    acceptor_.open(at.protocol());
    acceptor_.set_option(ip::tcp::acceptor::reuse_address(true));
    acceptor_.bind(at);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    acceptThread_ = std::thread([this] { acceptLoop(); });
  }

  ~DavProxy() {
    {
      std::scoped_lock guard(mutex_);
      stopping_ = true;
      for (int fd : openSockets_) ::shutdown(fd, SHUT_RDWR);
    }
    heldChanged_.notify_all();
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    acceptThread_.join();
    for (std::thread& t : connections_) t.join();
  }
  DavProxy(const DavProxy&) = delete;
  DavProxy& operator=(const DavProxy&) = delete;

  int port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The next `times` requests are answered with `status` by the proxy (times < 0: until passThrough()).
  void refuse(int status, int times, std::vector<std::pair<std::string, std::string>> headers = {}) {
    std::scoped_lock guard(mutex_);
    refuseStatus_ = status;
    refuseLeft_ = times;
    refuseHeaders_ = std::move(headers);
  }
  void passThrough() { refuse(0, 0); }

  // Requests without these Basic credentials are answered 401 by the proxy (for a server without sign-in).
  void requireBasic(const std::string& user, const std::string& password) {
    std::scoped_lock guard(mutex_);
    expectedAuthorization_ = basicAuthorization(user, password);
  }

  // Requests read from now on wait, unanswered and not passed on, until release() (or the
  // proxy's end).
  void hold() {
    std::scoped_lock guard(mutex_);
    holding_ = true;
  }
  void release() {
    {
      std::scoped_lock guard(mutex_);
      holding_ = false;
    }
    heldChanged_.notify_all();
  }
  // Waits until n requests are held, at most `limit`; whether they are.
  bool waitForHeld(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return heldChanged_.wait_for(lock, limit, [&] { return held_ >= n; });
  }

  std::vector<Exchange> log() const {
    std::scoped_lock guard(mutex_);
    return log_;
  }
  void clearLog() {
    std::scoped_lock guard(mutex_);
    log_.clear();
  }

 private:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Answer = boost::beast::http::response<boost::beast::http::string_body>;
  using Socket = boost::asio::ip::tcp::socket;

  void acceptLoop() {
    for (;;) {
      Socket client(io_);
      boost::system::error_code ec;
      acceptor_.accept(client, ec);
      std::scoped_lock guard(mutex_);
      if (ec || stopping_) return;
      openSockets_.push_back(client.native_handle());
      connections_.emplace_back([this, c = std::move(client)]() mutable { serve(std::move(c)); });
    }
  }

  void serve(Socket client) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer fromClient;
    Socket upstream(io_);
    boost::beast::flat_buffer fromUpstream;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(64 * 1024 * 1024);
      boost::system::error_code ec;
      http::read(client, fromClient, parser, ec);
      if (ec) return;
      Request request = parser.release();
      Exchange e;
      e.method = std::string(request.method_string());
      e.target = std::string(request.target());
      e.requestBody = request.body();
      e.requestBytes = sizeOf(request);
      auto auth = request.find(http::field::authorization);
      e.authorization = auth != request.end();
      if (e.authorization) {
        std::string value(auth->value());
        e.authScheme = value.substr(0, value.find(' '));
      }
      waitWhileHeld();
      Answer answer = answerOf(request, upstream, fromUpstream, e.passed);
      if (request.method() == http::verb::head) answer.body().clear();
      answer.prepare_payload();
      e.status = static_cast<int>(answer.result_int());
      e.answerBytes = sizeOf(answer);
      bool keepAlive = request.keep_alive() && answer.keep_alive();
      {
        std::scoped_lock guard(mutex_);
        log_.push_back(std::move(e));
      }
      http::write(client, answer, ec);
      if (ec || !keepAlive) return;
    }
  }

  void waitWhileHeld() {
    std::unique_lock lock(mutex_);
    if (!holding_) return;
    ++held_;
    heldChanged_.notify_all();
    heldChanged_.wait(lock, [&] { return !holding_ || stopping_; });
    --held_;
  }

  Answer answerOf(Request& request, Socket& upstream, boost::beast::flat_buffer& buffer, bool& passed) {
    namespace http = boost::beast::http;
    Answer own{http::status::ok, request.version()};
    {
      std::scoped_lock guard(mutex_);
      if (refuseLeft_ != 0) {
        if (refuseLeft_ > 0) --refuseLeft_;
        own.result(static_cast<unsigned>(refuseStatus_));
        for (const auto& [name, value] : refuseHeaders_) own.set(name, value);
        own.set(http::field::content_type, "text/plain");
        own.body() = "Service unavailable for a while.";
        return own;
      }
      auto auth = request.find(http::field::authorization);
      if (!expectedAuthorization_.empty() &&
          (auth == request.end() || std::string(auth->value()) != expectedAuthorization_)) {
        own.result(http::status::unauthorized);
        own.set(http::field::www_authenticate, "Basic realm=\"test\"");
        own.set(http::field::content_type, "text/plain");
        own.body() = "Sign in.";
        return own;
      }
    }
    passed = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
      boost::system::error_code ec;
      if (!upstream.is_open()) {
        upstream.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(upstreamPort_)},
                         ec);
        if (ec) break;
      }
      request.set(http::field::host, "127.0.0.1:" + std::to_string(upstreamPort_));
      request.keep_alive(true);
      http::write(upstream, request, ec);
      http::response_parser<http::string_body> parser;
      parser.body_limit(64 * 1024 * 1024);
      parser.skip(request.method() == http::verb::head);
      if (!ec) http::read(upstream, buffer, parser, ec);
      if (!ec) {
        Answer got = parser.release();
        if (!got.keep_alive()) upstream.close(ec);
        got.keep_alive(true);
        return got;
      }
      // The server behind closed a kept connection: once more on a fresh one.
      boost::system::error_code ignored;
      upstream.close(ignored);
      buffer.clear();
    }
    own.result(http::status::bad_gateway);
    own.body() = "The server behind the proxy did not answer.";
    return own;
  }

  template <class Message>
  static std::size_t sizeOf(const Message& m) {
    std::ostringstream out;
    out << m;
    return out.str().size();
  }

  int upstreamPort_;
  int port_ = 0;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::vector<int> openSockets_;
  std::vector<std::thread> connections_;
  std::vector<Exchange> log_;
  int refuseStatus_ = 0;
  int refuseLeft_ = 0;
  std::vector<std::pair<std::string, std::string>> refuseHeaders_;
  std::string expectedAuthorization_;
  bool holding_ = false;
  std::size_t held_ = 0;
  std::condition_variable heldChanged_;
};

}  // namespace elvane::testing
