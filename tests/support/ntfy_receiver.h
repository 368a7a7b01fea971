// NtfyReceiver: an ntfy server for tests, on loopback.
//
// Takes ntfy's publish call for one topic (POST /<topic>), records every
// request and checks each against ntfy's documented publish format: the
// method, a topic path, a Priority of 1-5 or its names, Title, Tags and Click
// as single-line header values, a Bearer token when one is expected, and a body
// within ntfy's message limit. It answers as ntfy does, or as told:
//
//   NtfyReceiver ntfy("elvane-test");
//   ntfy.expectToken("tk_secret");
//   ntfy.answerWith(NtfyReceiver::Mode::TooManyRequests, 2);   // 429, Retry-After: 2
//   ... publish to ntfy.baseUrl() ...
//   ASSERT_TRUE(ntfy.waitForPublishes(1));
//   EXPECT_EQ(ntfy.publishes()[0].header("Title"), "Prepare slides");
//   EXPECT_EQ(ntfy.problems(ntfy.publishes()[0]), "");
//
// Mode::Never accepts connections and never answers (a listening socket that
// is never read), for a server that hangs. holdAnswers() reads each publish and
// answers it only once releaseAnswers() is called, for a server that is slow to
// answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"
#include "tests/support/server_gate.h"

namespace elvane::testing {

class NtfyReceiver {
 public:
  enum class Mode { Ok, TooManyRequests, ServerError, Unauthorized, Forbidden, Never };

  explicit NtfyReceiver(std::string topic = "elvane-test") : topic_(std::move(topic)) {
    answerWith(Mode::Ok);
    hanging_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (hanging_ < 0 || ::bind(hanging_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(hanging_, 16) != 0 ||
        ::getsockname(hanging_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("NtfyReceiver: cannot listen on 127.0.0.1");
    hangingPort_ = ntohs(address.sin_port);
  }
  ~NtfyReceiver() { ::close(hanging_); }

  NtfyReceiver(const NtfyReceiver&) = delete;
  NtfyReceiver& operator=(const NtfyReceiver&) = delete;

  const std::string& topic() const { return topic_; }
  // The server's address, to be set as the ntfy base URL (the hanging one in Mode::Never).
  std::string baseUrl() const {
    return mode_ == Mode::Never ? "http://127.0.0.1:" + std::to_string(hangingPort_) : server_.baseUrl();
  }

  // From now on answers every publish this way; retryAfter is the 429's Retry-After in seconds.
  void answerWith(Mode mode, int retryAfter = 1) {
    mode_ = mode;
    server_.answer("POST", "/" + topic_, answerFor(mode, retryAfter));
  }
  // Answers the next publishes in turn (the last repeats); not for Mode::Never.
  void answerInTurn(const std::vector<Mode>& modes, int retryAfter = 1) {
    std::vector<LoopbackServer::Answer> answers;
    for (Mode m : modes) answers.push_back(answerFor(m, retryAfter));
    server_.answerSequence("POST", "/" + topic_, answers);
  }

  // From now on a publish is recorded at once and answered Ok once releaseAnswers() is called
  // (for good: later ones are answered at once).
  void holdAnswers() {
    mode_ = Mode::Ok;
    server_.handle("POST", "/" + topic_, [this](const LoopbackServer::Request&, LoopbackServer::Response& res) {
      held_.wait(server_);
      LoopbackServer::Answer ok = answerFor(Mode::Ok, 0);
      res.status = ok.status;
      res.setContent(ok.body, ok.contentType);
    });
  }
  void releaseAnswers() { held_.open(); }

  void expectToken(std::string token) { token_ = std::move(token); }

  std::vector<LoopbackServer::Request> publishes() const { return server_.requests(); }
  std::size_t publishCount() const { return server_.requestCount(); }
  bool waitForPublishes(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return server_.waitForRequests(n, limit);
  }

  // What in the request breaks ntfy's publish format, one problem a line; "" when nothing does.
  std::string problems(const LoopbackServer::Request& r) const {
    std::string out;
    auto problem = [&](const std::string& text) { out += text + "\n"; };
    if (r.method != "POST" && r.method != "PUT") problem("method " + r.method + " is not a publish");
    if (r.path != "/" + topic_) problem("path " + r.path + " is not /" + topic_);
    static const std::set<std::string> kPriorities = {"1",   "2",       "3",    "4",   "5",     "min",
                                                      "low", "default", "high", "max", "urgent"};
    if (r.hasHeader("Priority") && kPriorities.count(r.header("Priority")) == 0)
      problem("Priority " + r.header("Priority") + " is not 1-5");
    for (const char* name : {"Title", "Tags", "Click", "Priority"}) {
      if (!r.hasHeader(name)) continue;
      std::string value = r.header(name);
      if (value.empty()) problem(std::string(name) + " is empty");
      for (unsigned char c : value)
        if (c < 0x20 || c >= 0x7f) {
          problem(std::string(name) + " is not one line of ASCII (RFC 2047 encodes the rest)");
          break;
        }
    }
    if (r.hasHeader("Click") && r.header("Click").find("://") == std::string::npos)
      problem("Click " + r.header("Click") + " is not an address");
    if (token_.empty() && r.hasHeader("Authorization")) problem("Authorization sent without a token");
    if (!token_.empty() && r.header("Authorization") != "Bearer " + token_)
      problem("Authorization is not Bearer and the token");
    if (r.body.empty()) problem("the message is empty");
    if (r.body.size() > 4096) problem("the message is longer than ntfy's 4096 bytes");
    return out;
  }

 private:
  LoopbackServer::Answer answerFor(Mode mode, int retryAfter) const {
    switch (mode) {
      case Mode::TooManyRequests:
        return {429, R"({"code":42901,"http":429,"error":"limit reached: too many requests"})", "application/json",
                {{"Retry-After", std::to_string(retryAfter)}}};
      case Mode::ServerError:
        return {500, R"({"code":50001,"http":500,"error":"internal server error"})"};
      case Mode::Unauthorized:
        return {401, R"({"code":40101,"http":401,"error":"unauthorized"})"};
      case Mode::Forbidden:
        return {403, R"({"code":40301,"http":403,"error":"forbidden"})"};
      case Mode::Ok:
      case Mode::Never:
        break;
    }
    return {200, R"({"id":"x1","time":1767225600,"event":"message","topic":")" + topic_ + R"("})"};
  }

  std::string topic_;
  std::string token_;
  Mode mode_ = Mode::Ok;
  Gate held_;  // before the server, which its handlers wait on
  LoopbackServer server_;
  int hanging_ = -1;
  int hangingPort_ = 0;
};

}  // namespace elvane::testing
