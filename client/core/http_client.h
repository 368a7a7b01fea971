// HttpClient: HTTP over libcurl on one network worker thread.
//
// One HttpClient exists per program (the API client and the live stream share
// it). Requests are made on the UI thread; the transfers run on the client's
// own thread (one curl multi handle) and every completion is posted back to
// the EventLoop, so callbacks always run on the UI thread. Redirects are
// followed (http and https only; a request made over https follows only
// redirects that stay on https, so its body and the stream's token never
// fall back to plain text). A failure to connect or a broken transfer
// completes without a response, carrying curl's description of the failure.
//
// Limits: no request can hang, flood or grow without bound. Every request has
// a connect time-out and an idle time-out: when the server sends no byte for
// a whole idleTimeout (timed on the EventLoop, so on TestLoop's virtual clock
// in tests), the request ends without a response ("the server sent nothing
// for 30 s"); a quiet spell ends it after between one and two idleTimeouts.
// A whole answer's body may hold at most maxBodyBytes (after decoding); a
// larger one ends the request without a response ("the server's answer is
// larger than 32 MB"). A streamed body is handed over piece by piece instead,
// and the network thread reads ahead of the UI thread by at most about 1 MB:
// past that the transfer waits until the UI thread has taken what is queued.
// Each piece is copied once, into the one delivery queued per stream.
//
// Decoding: send() with a decode function runs it on the network thread on
// the finished result and hands what it made to the callback, so a large
// answer is parsed without blocking the UI thread (ApiClient parses JSON so).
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
// Encodings: requests accept gzip only (cheap for a server to produce); an
// answer's body is handed over decoded.
//
// Bodies: a request with a body is sent with exactly the headers given (curl
// adds no Content-Type and no "Expect"); a POST or PATCH without one sends an
// empty body and no Content-Type.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/event_loop.h"
#include "client/core/request_handle.h"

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

  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds idleTimeout{30'000};  // 0: none (only for a request the caller ends itself)
  std::size_t maxBodyBytes = 32 * 1024 * 1024;    // of a whole answer; a streamed body has no limit here
};

// Bytes of spare capacity every answer's body keeps past its end.
inline constexpr std::size_t kBodyPadding = 64;

// The final answer (after redirects).
struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final answer, in arrival order
  std::string body;     // empty for a streamed request; kBodyPadding spare bytes of capacity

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
// What a decode function made, type-erased between the two threads.
using Decoded = std::shared_ptr<void>;
}

class HttpClient {
 public:
  // Completions are posted to loop. libcurl is loaded and the network thread
  // started by the first request (a program starts without waiting for
  // either); when libcurl cannot be loaded, every request fails saying so.
  explicit HttpClient(EventLoop& loop);
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  // Cancels everything in flight and joins the network thread.
  ~HttpClient();

  // Sends request; done runs once on the UI thread with the whole answer, or
  // with the failure when there was none.
  RequestHandle send(HttpRequest request, std::function<void(HttpResult)> done);

  // Sends request; decode turns the result into a T on the network thread
  // (or on the UI thread, for a request that ended there: an idle time-out),
  // then done gets the T on the UI thread. decode is a plain function: it must
  // touch nothing the UI thread owns.
  template <class T>
  RequestHandle send(HttpRequest request, T (*decode)(const HttpResult&), std::function<void(T)> done) {
    return sendDecoded(
        std::move(request),
        [decode](HttpResult&& result) -> internal::Decoded { return std::make_shared<T>(decode(result)); },
        [done = std::move(done)](internal::Decoded decoded) {
          if (done) done(std::move(*static_cast<T*>(decoded.get())));
        });
  }

  // Sends request and hands the answer's body over piece by piece as it
  // arrives (for the live stream).
  RequestHandle stream(HttpRequest request, HttpStreamHandlers handlers);

  EventLoop& loop() const { return loop_; }

 private:
  friend class RequestHandle;
  struct Worker;
  RequestHandle sendDecoded(HttpRequest request, std::function<internal::Decoded(HttpResult&&)> decode,
                            std::function<void(internal::Decoded)> done);
  RequestHandle submit(std::shared_ptr<internal::HttpTransfer> transfer);
  EventLoop& loop_;
  std::shared_ptr<Worker> worker_;
};

}  // namespace elvane
