// RequestHandle: a handle on one HTTP request in flight, to cancel it; and
// ScopedRequest, which owns one and cancels it when destroyed or replaced.
//
// HttpClient::send and everything built on it (the API client, runQuery)
// answer with a RequestHandle; code that only keeps or cancels requests needs
// this header, not the client's.
//
//   RequestHandle h = http.send(request, done);
//   h.cancel();                          // done will not run
//   ScopedRequest load_ = http.send(request, done);
//   load_ = http.send(newer, done);      // the older request is cancelled
#pragma once

#include <memory>
#include <utility>

namespace elvane {

class HttpClient;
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

}  // namespace elvane
