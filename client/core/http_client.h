// HttpClient: HTTP over libcurl on one network worker thread.
//
// One HttpClient exists per program (the API client and the live stream share
// it). Requests are made on the UI thread; the transfers run on the client's
// own thread (one curl multi handle) and every completion is posted back to
// the EventLoop, so callbacks always run on the UI thread. Redirects are
// followed (http and https only; a request made over https follows only
// redirects that stay on https, so its body and the stream's token never
// fall back to plain text). There is no time-out of our own: a request
// waits as long as the server takes. A failure to connect or a broken transfer
// completes without a response, carrying curl's description of the failure.
//
//   HttpClient http(loop);
//   RequestHandle h = http.send({"GET", "http://127.0.0.1:8787/v1/me", {{"Authorization", "Bearer t"}}},
//                               [](HttpResult result) {
//                                 if (!result.response) return showOffline(result.failure);
//                                 use(result.response->status, result.response->body);
//                               });
//   h.cancel();            // the callback will not run
//
// Cancellation: RequestHandle::cancel() (UI thread) guarantees the request's
// callbacks never run afterwards, even when its completion is already queued
// on the loop. A ScopedRequest cancels when it is destroyed, so an owner that
// keeps one per request in flight can never be called after its destruction.
// Dropping a plain RequestHandle does not cancel. Destroying the HttpClient
// cancels every request and joins the thread: no callback runs afterwards,
// not even one whose completion was already queued on the loop. The EventLoop
// must outlive the HttpClient.
//
// Bodies: a request with a body is sent with exactly the headers given (curl
// adds no Content-Type and no "Expect"); a POST or PATCH without one sends an
// empty body and no Content-Type.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/event_loop.h"

namespace elvane {

struct HttpHeader {
  std::string name;
  std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

// The protocols a redirect of a request to url may lead to, as curl names
// them: "https" for an https URL, else "http,https".
const char* redirectProtocols(std::string_view url);

// The value of the first header called name (compared without regard to
// case), or nothing.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
  std::string method = "GET";  // "GET", "POST", "PATCH", "DELETE", ...
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> body;
};

// The final answer (after redirects).
struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final answer, in arrival order
  std::string body;     // empty for a streamed request

  std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

// How a request ended: with an answer (any status), or with none at all.
struct HttpResult {
  std::optional<HttpResponse> response;  // none: network failure
  std::string failure;                   // curl's description when there is no response
};

// Callbacks of a streamed request, in this order on the UI thread: onResponse
// once when the final answer's headers are in, onData for every piece of body
// as it arrives, then onEnd once. onEnd gets nothing when the server ended the
// body, or the failure's description (connection refused, connection dropped
// mid-body). A failure before any answer calls onEnd without onResponse.
struct HttpStreamHandlers {
  std::function<void(const HttpResponse& head)> onResponse;
  std::function<void(std::string_view data)> onData;
  std::function<void(std::optional<std::string> failure)> onEnd;
};

namespace internal {
struct HttpTransfer;
}

// Refers to one request in flight. Copyable; all copies refer to the same
// request. A default-made handle refers to none.
class RequestHandle {
 public:
  RequestHandle() = default;

  // Stops the request: its callbacks never run after this returns. UI thread
  // only. Harmless when the request has finished or the handle is empty.
  void cancel();

  // True until the request's final callback has run or it was cancelled.
  bool active() const;

 private:
  friend class HttpClient;
  explicit RequestHandle(std::shared_ptr<internal::HttpTransfer> transfer) : transfer_(std::move(transfer)) {}
  std::shared_ptr<internal::HttpTransfer> transfer_;
};

// Owns one request: cancels it when destroyed or replaced.
class ScopedRequest {
 public:
  ScopedRequest() = default;
  ScopedRequest(RequestHandle handle) : handle_(std::move(handle)) {}  // NOLINT: implicit on purpose
  ScopedRequest(ScopedRequest&& other) noexcept : handle_(std::move(other.handle_)) { other.handle_ = {}; }
  ScopedRequest& operator=(ScopedRequest&& other) noexcept {
    if (this != &other) {
      handle_.cancel();
      handle_ = std::move(other.handle_);
      other.handle_ = {};
    }
    return *this;
  }
  ScopedRequest(const ScopedRequest&) = delete;
  ScopedRequest& operator=(const ScopedRequest&) = delete;
  ~ScopedRequest() { handle_.cancel(); }

  void cancel() { handle_.cancel(); }
  bool active() const { return handle_.active(); }

 private:
  RequestHandle handle_;
};

class HttpClient {
 public:
  // Starts the network thread. Completions are posted to loop.
  explicit HttpClient(EventLoop& loop);
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  // Cancels everything in flight and joins the network thread.
  ~HttpClient();

  // Sends request; done runs once on the UI thread with the whole answer, or
  // with the failure when there was none.
  RequestHandle send(HttpRequest request, std::function<void(HttpResult)> done);

  // Sends request and hands the answer's body over piece by piece as it
  // arrives (for the live stream).
  RequestHandle stream(HttpRequest request, HttpStreamHandlers handlers);

  EventLoop& loop() const { return loop_; }

 private:
  friend class RequestHandle;
  struct Worker;
  EventLoop& loop_;
  std::shared_ptr<Worker> worker_;
};

}  // namespace elvane
