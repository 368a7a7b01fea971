/*
 * Keeps a server-sent event stream open over HttpClient. Received bytes pass through onData() to
 * the parser, whose events collect in parsed_ and then go to the handler one by one. A stream that
 * ends or breaks the parser's limits leads to scheduleReconnect(), whose timer calls connect()
 * again; a wrong status or content type closes the client instead. Handlers may stop or destroy
 * the client, so code that goes on after calling one checks guard_ and state_ first.
 */
#include "client/core/sse_client.h"

#include <algorithm>
#include <cctype>

namespace elvane {

namespace {

// The MIME type's essence: before any ";", trimmed, lower case.
std::string mimeEssence(std::string_view contentType) {
  // "Text/Event-Stream; charset=utf-8" becomes "text/event-stream"; without a ";" the whole text
  // is kept.
  contentType = contentType.substr(0, contentType.find(';'));
  while (!contentType.empty() && std::isspace(static_cast<unsigned char>(contentType.front())))
    contentType.remove_prefix(1);
  while (!contentType.empty() && std::isspace(static_cast<unsigned char>(contentType.back())))
    contentType.remove_suffix(1);
  std::string essence(contentType);
  for (char& c : essence) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return essence;
}

}  // namespace

SseClient::SseClient(HttpClient& http, std::string url, SseHandlers handlers, SseOptions options)
    : http_(http),
      url_(std::move(url)),
      handlers_(std::move(handlers)),
      options_(std::move(options)),
      retry_(options_.defaultRetry) {
  connect();
}

SseClient::~SseClient() {
  // Cancels the request and the timer, whose callbacks hold `this`. Revoking the guard then tells
  // an onData() or scheduleReconnect() still on the stack that the client is gone.
  stop();
  guard_.revoke();
}

void SseClient::stop() {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  request_.cancel();
  if (reconnectTimer_ != 0) {
    http_.loop().cancelTimer(reconnectTimer_);
    reconnectTimer_ = 0;
  }
}

void SseClient::connect() {
  state_ = State::Connecting;
  parsed_.clear();
  // A new parser for each connection drops a half-received event but carries the last event id
  // over.
  parser_ = std::make_unique<EventStreamParser>(lastEventId_);
  // Events are queued so that no handler runs inside feed(), where destroying the client would
  // destroy the parser in use.
  parser_->onEvent = [this](const ServerSentEvent& event) { parsed_.push_back(event); };
  // The server's delay outlives this connection, since connect() does not reset retry_.
  parser_->onRetry = [this](std::chrono::milliseconds delay) { retry_ = std::max(delay, options_.minRetry); };

  HttpRequest request{"GET", url_, options_.headers, std::nullopt};
  request.idleTimeout = options_.idleTimeout;
  request.headers.push_back({"Accept", "text/event-stream"});
  request.headers.push_back({"Cache-Control", "no-cache"});
  if (!lastEventId_.empty()) request.headers.push_back({"Last-Event-ID", lastEventId_});

  // The callbacks may use `this`: request_ cancels them when this client stops.
  request_ =
      http_.stream(std::move(request),
                   {
                       .onResponse = [this](const HttpResponse& head) { onResponse(head); },
                       .onData = [this](std::string_view data) { onData(data); },
                       .onEnd = [this](std::optional<std::string> failure) { onEnd(std::move(failure)); },
                   });
}

void SseClient::onResponse(const HttpResponse& head) {
  if (state_ != State::Connecting) return;
  if (head.status != 200) return giveUp("status " + std::to_string(head.status));
  std::string essence = mimeEssence(head.header("Content-Type").value_or(""));
  if (essence != "text/event-stream") return giveUp("content type " + (essence.empty() ? "none" : essence));

  state_ = State::Open;
  if (handlers_.onOpen) handlers_.onOpen();
}

void SseClient::onData(std::string_view data) {
  if (state_ != State::Open) return;
  bool withinLimits = parser_->feed(data);
  // Saved before any handler runs, so a reconnect resumes from here.
  lastEventId_ = parser_->lastEventId();

  std::vector<ServerSentEvent> events;
  // The batch moves to a local, so the loop does not depend on a member that a handler may
  // destroy.
  events.swap(parsed_);
  // Only an event resets the back-off; a connection that opens and brings none still counts as
  // failed.
  if (!events.empty()) failedAttempts_ = 0;
  auto watch = guard_.watch();
  for (const ServerSentEvent& event : events) {
    if (!handlers_.onEvent) break;
    handlers_.onEvent(event);
    // The handler may have stopped or destroyed this client.
    if (!watch.alive() || state_ != State::Open) return;
  }
  // Events parsed before the limit was hit have been delivered by now.
  if (!withinLimits) scheduleReconnect(parser_->error());
}

void SseClient::onEnd(std::optional<std::string> failure) {
  if (state_ == State::Closed) return;
  bool noAnswer = failure.has_value();
  scheduleReconnect(failure ? std::move(*failure) : std::string("stream ended"), noAnswer);
}

// Drops the connection, waits the server's delay (or the default), doubled for
// every attempt in a row that brought no event, then connects again.
void SseClient::scheduleReconnect(std::string message, bool noAnswer) {
  state_ = State::Connecting;
  // Cancels the old request, so none of its callbacks arrive during the wait.
  request_ = ScopedRequest();

  // A server delay above maxRetry raises the cap. With a retry_ of 3 s and a cap of 10 s the waits
  // are 3, 6, 10 and 10 s; the loop stops doubling once the cap is reached, so delay cannot
  // overflow.
  std::chrono::milliseconds cap = std::max(retry_, options_.maxRetry);
  std::chrono::milliseconds delay = retry_;
  for (int i = 0; i < failedAttempts_ && delay < cap; ++i) delay *= 2;
  delay = std::min(delay, cap);
  ++failedAttempts_;

  if (handlers_.onError) {
    auto watch = guard_.watch();
    handlers_.onError({.reconnecting = true, .message = std::move(message), .noAnswer = noAnswer, .retryIn = delay});
    if (!watch.alive() || state_ == State::Closed) return;
  }
  reconnectTimer_ = http_.loop().startTimer(delay, [this] {
    // The timer has fired, so stop() must not cancel its old number.
    reconnectTimer_ = 0;
    connect();
  });
}

void SseClient::giveUp(std::string message) {
  // Closed before the handler runs, so a stop() called from it returns at once.
  state_ = State::Closed;
  request_.cancel();
  if (handlers_.onError) handlers_.onError({.reconnecting = false, .message = std::move(message)});
}

}  // namespace elvane
