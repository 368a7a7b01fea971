// LoopbackServer: a real HTTP server on 127.0.0.1 for tests.
//
// Listens on a free loopback port (Boost.Beast), serves from construction
// until destruction, answers every request from a script of answers per
// method and path, and records every request it receives. Each connection has
// a thread of its own, so a handler may take its time (a slow or stuck server
// is what many tests play) without holding up other connections.
//
//   LoopbackServer server;
//   server.answer("GET", "/v1/me", {200, R"({"user":{},"scopes":["write"]})"});
//   server.answerSequence("GET", "/v1/sync", {{200, page1}, {200, page2}});   // the last one repeats
//   server.handle("GET", "/v1/stream", [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
//     res.setChunkedContentProvider("text/event-stream", [&](std::size_t, LoopbackServer::Sink& sink) {
//       sink.write("event: ready\ndata: {}\n\n", 23);
//       while (server.keepStreaming()) {}
//       return false;   // false: the connection drops; sink.done() ends the body properly
//     });
//   });
//   ApiClient api(http, server.baseUrl(), "token");
//   ...
//   ASSERT_TRUE(server.waitForRequests(2));
//   EXPECT_EQ(server.requests()[0].target, "/v1/sync?limit=500");
//
// A request with no scripted answer gets 404 with an empty JSON object.
// Handlers run on the connections' threads; a handler that streams should
// loop with keepStreaming() so that destruction does not wait on it.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_http_client.h"

namespace elvane::testing {

class LoopbackServer {
 public:
  struct Answer {
    Answer(int status = 200, std::string body = {}, std::string contentType = "application/json",
           std::vector<std::pair<std::string, std::string>> headers = {})
        : status(status),
          body(std::move(body)),
          contentType(std::move(contentType)),
          headers(std::move(headers)) {}

    int status;
    std::string body;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
  };

  using Headers = HttpHeaders;

  struct Request {
    std::string method;
    std::string path;    // without the query, as sent (not decoded)
    std::string target;  // path and query exactly as sent
    std::string query;   // the raw query text after "?" ("" when none)
    std::string body;
    Headers headers;

    bool hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
    // The first value of a query parameter, decoded ("" when absent).
    std::string param(const std::string& name) const {
      std::size_t at = 0;
      while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        std::string entry = query.substr(at, end - at);
        std::size_t eq = entry.find('=');
        if (decoded(entry.substr(0, eq)) == name)
          return eq == std::string::npos ? std::string() : decoded(entry.substr(eq + 1));
        at = end + 1;
      }
      return {};
    }
  };

  // Where a streaming handler writes its body.
  class Sink {
   public:
    // Sends the bytes (a chunk, for a chunked body); false once the client is gone.
    bool write(const char* data, std::size_t size) {
      if (!writable_ || size == 0) return writable_;
      boost::system::error_code ec;
      if (chunked_) {
        char head[24];
        int n = std::snprintf(head, sizeof head, "%zx\r\n", size);
        boost::asio::write(socket_, boost::asio::buffer(head, static_cast<std::size_t>(n)), ec);
      }
      if (!ec) boost::asio::write(socket_, boost::asio::buffer(data, size), ec);
      if (!ec && chunked_) boost::asio::write(socket_, boost::asio::buffer("\r\n", 2), ec);
      if (ec) writable_ = false;
      written_ += size;
      return writable_;
    }
    // Ends the body.
    void done() { done_ = true; }
    bool isWritable() const { return writable_; }

   private:
    friend class LoopbackServer;
    Sink(boost::asio::ip::tcp::socket& socket, bool chunked) : socket_(socket), chunked_(chunked) {}
    boost::asio::ip::tcp::socket& socket_;
    bool chunked_;
    bool writable_ = true;
    bool done_ = false;
    std::size_t written_ = 0;
  };

  // offset: the bytes of the body written so far.
  using ChunkedProvider = std::function<bool(std::size_t offset, Sink& sink)>;
  // length: the bytes still to write.
  using FixedProvider = std::function<bool(std::size_t offset, std::size_t length, Sink& sink)>;

  struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    void setHeader(std::string name, std::string value) {
      headers.emplace_back(std::move(name), std::move(value));
    }
    void setContent(std::string text, std::string contentType) {
      body = std::move(text);
      type = std::move(contentType);
    }
    // A chunked body from provider, called again until it calls sink.done() (the
    // body ends) or returns false (the connection drops without ending it).
    void setChunkedContentProvider(std::string contentType, ChunkedProvider provider) {
      type = std::move(contentType);
      chunked = std::move(provider);
    }
    // A body of length bytes (Content-Length) from provider, the same way.
    void setContentProvider(std::size_t length, std::string contentType, FixedProvider provider) {
      type = std::move(contentType);
      fixedLength = length;
      fixed = std::move(provider);
    }

   private:
    friend class LoopbackServer;
    std::string type;
    ChunkedProvider chunked;
    FixedProvider fixed;
    std::size_t fixedLength = 0;
  };

  using Handler = std::function<void(const Request&, Response&)>;

  LoopbackServer() : acceptor_(io_) {
    // A client that hangs up mid-stream must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    boost::system::error_code ec;
    boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("LoopbackServer: cannot bind 127.0.0.1");
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { acceptLoop(); });
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  ~LoopbackServer() { stop(); }

  // Stops listening, drops the connections and waits for their threads. Called by the destructor.
  void stop() {
    if (stopping_.exchange(true)) return;
    changed_.notify_all();
    // Wakes the blocked accept and every blocked read; the handlers see stopping().
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    std::list<Connection> connections;
    {
      std::lock_guard lock(mutex_);
      for (Connection& c : connections_) ::shutdown(c.socket->native_handle(), SHUT_RDWR);
      connections.swap(connections_);
    }
    for (Connection& c : connections) c.thread.join();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // From now on, answers method + path (without query) with answer.
  void answer(const std::string& method, const std::string& path, Answer answer) {
    answerSequence(method, path, {std::move(answer)});
  }

  // Answers the next requests with these answers in turn; the last repeats.
  void answerSequence(const std::string& method, const std::string& path, std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    Route& r = routes_[{method, path}];
    r.handler = nullptr;
    r.answers.assign(answers.begin(), answers.end());
  }

  // Answers method + path with a handler of its own (run on the connection's thread).
  void handle(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    Route& r = routes_[{method, path}];
    r.answers.clear();
    r.handler = std::move(handler);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  std::vector<Request> requestsTo(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const Request& r : requests_) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  std::size_t requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

  // Waits (in real time, up to limit) until at least n requests have arrived.
  bool waitForRequests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= n || stopping_; }) &&
           requests_.size() >= n;
  }

  // For streaming handlers: waits up to d, returning false once the server is
  // stopping (so the handler should end its stream).
  bool keepStreaming(std::chrono::milliseconds d = std::chrono::milliseconds(20)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, d, [&] { return stopping_.load(); });
    return !stopping_;
  }

  bool stopping() const { return stopping_; }

 private:
  struct Route {
    std::deque<Answer> answers;
    Handler handler;
  };
  struct Connection {
    std::shared_ptr<boost::asio::ip::tcp::socket> socket;
    std::thread thread;
  };

  static std::string decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out.push_back(' ');
      } else if (text[i] == '%' && i + 2 < text.size()) {
        out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        out.push_back(text[i]);
      }
    }
    return out;
  }

  void acceptLoop() {
    for (;;) {
      auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
      boost::system::error_code ec;
      acceptor_.accept(*socket, ec);
      if (ec || stopping_) return;
      socket->set_option(boost::asio::ip::tcp::no_delay(true), ec);
      std::lock_guard lock(mutex_);
      connections_.push_back(Connection{socket, std::thread([this, socket] { serve(*socket); })});
    }
  }

  void serve(boost::asio::ip::tcp::socket& socket) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buffer;
    while (!stopping_) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(64 * 1024 * 1024);
      boost::system::error_code ec;
      http::read(socket, buffer, parser, ec);
      if (ec) break;
      http::request<http::string_body> message = parser.release();
      Request recorded;
      recorded.method = std::string(message.method_string());
      recorded.target = std::string(message.target());
      auto q = recorded.target.find('?');
      recorded.path = recorded.target.substr(0, q);
      recorded.query = q == std::string::npos ? std::string() : recorded.target.substr(q + 1);
      recorded.body = message.body();
      for (const auto& field : message)
        recorded.headers.emplace(std::string(field.name_string()), std::string(field.value()));
      Response response = respond(recorded);
      if (!send(socket, message, response)) break;
      if (!message.keep_alive()) break;
    }
    // Closed with the server: until then its descriptor stays this connection's.
    boost::system::error_code ignored;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  }

  Response respond(const Request& recorded) {
    Handler handler;
    Answer answer{404, "{}", "application/json", {}};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
      auto it = routes_.find({recorded.method, recorded.path});
      if (it != routes_.end()) {
        Route& r = it->second;
        if (r.handler) {
          handler = r.handler;
        } else if (!r.answers.empty()) {
          answer = r.answers.front();
          if (r.answers.size() > 1) r.answers.pop_front();
        }
      }
    }
    changed_.notify_all();

    Response res;
    if (handler) {
      handler(recorded, res);
      return res;
    }
    res.status = answer.status;
    res.headers = answer.headers;
    if (!answer.body.empty() || answer.status != 204) res.setContent(answer.body, answer.contentType);
    return res;
  }

  // False when the connection must end (the client left, or a provider dropped it).
  static bool send(boost::asio::ip::tcp::socket& socket,
                   const boost::beast::http::request<boost::beast::http::string_body>& request,
                   Response& res) {
    namespace http = boost::beast::http;
    boost::system::error_code ec;
    auto head = [&](auto& message) {
      message.version(request.version());
      message.result(static_cast<unsigned>(res.status));
      message.keep_alive(request.keep_alive());
      for (const auto& [name, value] : res.headers) message.set(name, value);
      if (!res.type.empty()) message.set(http::field::content_type, res.type);
    };
    if (!res.chunked && !res.fixed) {
      http::response<http::string_body> message;
      head(message);
      // An answer of these statuses has no body, whatever the script says.
      bool bodyless = res.status == 204 || res.status == 304 || res.status < 200;
      if (!bodyless) message.body() = res.body;
      message.prepare_payload();
      http::write(socket, message, ec);
      return !ec;
    }
    http::response<http::empty_body> message;
    head(message);
    if (res.chunked)
      message.chunked(true);
    else
      message.content_length(res.fixedLength);
    http::response_serializer<http::empty_body> serializer(message);
    http::write_header(socket, serializer, ec);
    if (ec) return false;
    Sink sink(socket, static_cast<bool>(res.chunked));
    while (!sink.done_) {
      bool more = res.chunked ? res.chunked(sink.written_, sink)
                              : res.fixed(sink.written_,
                                          res.fixedLength - std::min(res.fixedLength, sink.written_), sink);
      if (!more || !sink.writable_) return false;
      if (res.fixed && sink.written_ >= res.fixedLength) break;
    }
    if (res.chunked) boost::asio::write(socket, boost::asio::buffer("0\r\n\r\n", 5), ec);
    return !ec;
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::vector<Request> requests_;
  std::list<Connection> connections_;
};

}  // namespace elvane::testing
