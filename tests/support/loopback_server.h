// LoopbackServer: a real HTTP server on 127.0.0.1 for tests.
//
// Listens on a free loopback port (cpp-httplib), serves on its own thread from
// construction until destruction, answers every request from a script of
// answers per method and path, and records every request it receives.
//
//   LoopbackServer server;
//   server.answer("GET", "/v1/me", {200, R"({"user":{},"scopes":["write"]})"});
//   server.answerSequence("GET", "/v1/sync", {{200, page1}, {200, page2}});   // the last one repeats
//   server.handle("GET", "/v1/stream", [&](const httplib::Request&, httplib::Response& res) { ... });
//   ApiClient api(http, server.baseUrl(), "token");
//   ...
//   ASSERT_TRUE(server.waitForRequests(2));
//   EXPECT_EQ(server.requests()[0].target, "/v1/sync?limit=500");
//
// A request with no scripted answer gets 404 with an empty JSON object.
// Handlers run on the server's threads; a handler that streams should loop
// with keepStreaming() so that destruction does not wait on it.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

  struct Request {
    std::string method;
    std::string path;    // without the query, as sent (not decoded)
    std::string target;  // path and query exactly as sent
    std::string query;   // the raw query text after "?" ("" when none)
    std::string body;
    httplib::Headers headers;

    bool hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::string header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? std::string() : it->second;
    }
  };

  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  LoopbackServer() {
    // A client that hangs up mid-stream must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    server_.set_keep_alive_max_count(100);
    server_.set_tcp_nodelay(true);
    auto route = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    const char* any = R"(.*)";
    server_.Get(any, route);
    server_.Post(any, route);
    server_.Patch(any, route);
    server_.Put(any, route);
    server_.Delete(any, route);
    server_.Options(any, route);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("LoopbackServer: cannot bind 127.0.0.1");
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      listenEnded_ = true;
    });
    // The server only hears stop() once it runs (connections queue meanwhile),
    // so wait for that, or for the listener to have ended on its own (then
    // there is nothing left to stop and the join cannot block).
    while (!server_.is_running() && !listenEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  ~LoopbackServer() { stop(); }

  // Stops listening and waits for the server's thread. Called by the destructor.
  void stop() {
    stopping_ = true;
    changed_.notify_all();
    // The constructor returned only once the listener ran (or had ended), so
    // this one stop() is heard: it closes the listening socket.
    server_.stop();
    if (thread_.joinable()) thread_.join();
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

  // Answers method + path with a handler of its own (run on a server thread).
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

  httplib::Server& server() { return server_; }

 private:
  struct Route {
    std::deque<Answer> answers;
    Handler handler;
  };

  void dispatch(const httplib::Request& req, httplib::Response& res) {
    Request recorded;
    recorded.method = req.method;
    recorded.target = req.target;
    auto q = req.target.find('?');
    recorded.path = req.target.substr(0, q);
    recorded.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    recorded.body = req.body;
    recorded.headers = req.headers;

    Handler handler;
    Answer answer{404, "{}", "application/json", {}};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
      auto it = routes_.find({req.method, recorded.path});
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

    if (handler) {
      handler(req, res);
      return;
    }
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    if (!answer.body.empty() || answer.status != 204) res.set_content(answer.body, answer.contentType);
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listenEnded_{false};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::vector<Request> requests_;
};

}  // namespace elvane::testing
