// SseClient: a server-sent-events connection that reconnects by itself.
//
// Opens a GET with "Accept: text/event-stream" as soon as it is made and hands
// every event of the body to onEvent (parsed by EventStreamParser). When the
// connection cannot be made, breaks, goes quiet, or the server ends the body,
// it reports onError with reconnecting true and connects again after the delay
// the server announced with `retry` (never less than minRetry, whatever the
// server asks), or the default of SseOptions, sending the last event id as
// "Last-Event-ID". Attempts in a row that bring no event double the delay each
// time, up to maxRetry (never below the server's announced delay); the first
// event a connection brings resets the back-off. It gives up for good,
// reporting onError with reconnecting false, when the server answers with a
// status other than 200 or a content type other than text/event-stream.
//
// A connection is dropped (and made again, as above) when the server sends no
// byte at all for idleTimeout (set well over the server's heartbeat
// interval: the connection is then dead, however open it looks), or a line or
// an event over the parser's limits (event_stream_parser.h).
//
//   SseClient stream(http, api.streamUrl(), {
//       .onOpen = [] {},
//       .onEvent = [this](const ServerSentEvent& e) { if (e.type == "ready") requestRun(); },
//       .onError = [this](const SseError&) { store.setStatus("offline"); },
//   });
//   stream.stop();      // at any time; nothing is called afterwards
//
// UI thread only. Reconnection and the idle rule wait on EventLoop timers
// (TestLoop's virtual clock in tests). stop() may be called from inside a
// handler; destroying the client stops it (also from inside one of its own
// handlers), and no handler runs after stop() or destruction. The HttpClient
// (and its EventLoop) must outlive the SseClient.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/event_stream_parser.h"
#include "client/core/http_client.h"
#include "client/core/lifetime_guard.h"

namespace elvane {

struct SseError {
  bool reconnecting = true;  // false: the client gave up for good
  // curl's description, "stream ended", "status 500", "content type text/html",
  // the parser's limit that was broken, or the idle rule's "no data from the server for 45 s"
  std::string message;
  // The connection failed or broke before the server answered (curl's failure).
  bool noAnswer = false;
  // While reconnecting: the wait before the next connection.
  std::chrono::milliseconds retryIn{0};
};

struct SseHandlers {
  std::function<void()> onOpen;  // the server answered 200 with an event stream
  std::function<void(const ServerSentEvent&)> onEvent;
  std::function<void(const SseError&)> onError;
};

struct SseOptions {
  std::chrono::milliseconds defaultRetry{3000};
  std::chrono::milliseconds maxRetry{60000};
  std::chrono::milliseconds minRetry{1000};      // the floor under the server's `retry`
  std::chrono::milliseconds idleTimeout{45000};  // three heartbeats of the Elvane server
  HttpHeaders headers;  // sent with every connection attempt
};

class SseClient {
 public:
  enum class State { Connecting, Open, Closed };

  SseClient(HttpClient& http, std::string url, SseHandlers handlers, SseOptions options = {});
  SseClient(const SseClient&) = delete;
  SseClient& operator=(const SseClient&) = delete;
  ~SseClient();

  // Closes the connection and cancels any pending reconnection; no handler
  // runs afterwards.
  void stop();

  State state() const { return state_; }
  // The delay the next reconnection will wait (the server's `retry` or the
  // default, before backing off).
  std::chrono::milliseconds retryDelay() const { return retry_; }
  const std::string& lastEventId() const { return lastEventId_; }

 private:
  void connect();
  void onResponse(const HttpResponse& head);
  void onData(std::string_view data);
  void onEnd(std::optional<std::string> failure);
  void scheduleReconnect(std::string message, bool noAnswer = false);
  void giveUp(std::string message);

  HttpClient& http_;
  std::string url_;
  SseHandlers handlers_;
  SseOptions options_;

  State state_ = State::Connecting;
  std::chrono::milliseconds retry_;
  int failedAttempts_ = 0;
  std::string lastEventId_;
  std::unique_ptr<EventStreamParser> parser_;
  std::vector<ServerSentEvent> parsed_;  // events of the piece being read, not yet handed over
  ScopedRequest request_;
  TimerId reconnectTimer_ = 0;
  LifetimeGuard guard_;  // watched while handlers run, which may destroy this
};

}  // namespace elvane
