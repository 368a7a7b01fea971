#include "client/core/sync_engine.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "client/core/records.h"
#include "client/core/sync_page.h"

namespace elvane {

SyncEngine::SyncEngine(ApiClient& api, EntityStore& store, KeyValueStore* storage, SseOptions streamOptions)
    : api_(api), store_(store), storage_(storage), streamOptions_(std::move(streamOptions)) {}

SyncEngine::~SyncEngine() {
  guard_.revoke();
  stop();
  request_.cancel();
}

void SyncEngine::start() { requestRun(); }

void SyncEngine::stop() {
  stopped_ = true;
  cancelRetry();
  if (stream_) stream_->stop();
}

// The coalescing runner: one run at a time; requests during a run ask for one more.
void SyncEngine::requestRun() {
  if (stopped_) return;
  if (running_) {
    again_ = true;
    return;
  }
  running_ = true;
  startRun();
}

void SyncEngine::startRun() {
  again_ = false;
  cancelRetry();
  cursorsAsked_.clear();
  auto watch = guard_.watch();
  store_.setStatus("syncing");
  if (!watch.alive()) return;
  requestPage(store_.getState().cursor);
}

void SyncEngine::requestPage(std::optional<std::string> since) {
  bool hadSince = since.has_value();
  if (since) cursorsAsked_.insert(*since);
  request_ = api_.getSync(std::move(since),
                          [this, hadSince](SyncAnswer& answer) { onPage(answer, hadSince); });
}

void SyncEngine::onPage(SyncAnswer& answer, bool hadSince) {
  const ApiResponse& response = answer.response;
  if (response.failed) return runFailed(response.failure, true);

  // The cursor has expired: start again from nothing. Without a cursor there is
  // nothing to restart from, so a 410 then is a failure, not a loop.
  if (response.status == 410 && hadSince) {
    auto watch = guard_.watch();
    store_.reset();
    if (!watch.alive()) return;
    if (storage_) storage_->remove(kCursorKey);
    return requestPage(std::nullopt);
  }

  if (!response.ok() || !answer.page) return runFailed("sync failed: " + std::to_string(response.status));

  // The page was read on the network thread; its changes are moved, never copied.
  if (!*answer.page) return runFailed(std::move(answer.page->error().message));
  SyncPage& page = **answer.page;
  // A page far past the size asked for would hold the UI thread for as long as
  // it takes to file (300,000 changes: most of a second).
  if (page.changes.size() > kMaxChangesPerPage)
    return runFailed("sync failed: the server sent more changes in one page than it was asked for");
  // A feed that hands back a cursor already asked with would be asked again without end.
  if (page.hasMore && cursorsAsked_.count(*page.nextCursor))
    return runFailed("sync failed: the server's change feed does not move on");

  auto watch = guard_.watch();
  store_.applyChanges(std::move(page.changes));
  if (!watch.alive()) return;
  store_.setCursor(page.nextCursor);
  if (!watch.alive()) return;
  persistCursor(page.nextCursor);

  if (page.hasMore) return requestPage(page.nextCursor);
  runSucceeded();
}

void SyncEngine::persistCursor(const std::optional<std::string>& cursor) {
  if (!storage_) return;
  // A store that refuses the write only means the cursor is not remembered.
  if (cursor) {
    storage_->set(kCursorKey, *cursor);
    return;
  }
  storage_->remove(kCursorKey);
}

void SyncEngine::runSucceeded() {
  failuresInARow_ = 0;
  auto watch = guard_.watch();
  store_.setStatus("live");
  if (!watch.alive()) return;
  if (again_ && !stopped_) return startRun();
  runnerFinished();
}

void SyncEngine::runFailed(std::string failure, bool noAnswer) {
  // A request that arrived during the failed run is dropped with it.
  again_ = false;
  auto watch = guard_.watch();
  lastFailure_ = failure;
  lastFailureNoAnswer_ = noAnswer;
  store_.setStatus("offline", std::move(failure));
  if (!watch.alive()) return;
  ++failuresInARow_;
  runnerFinished();
  scheduleRetry();
}

// Only while the stream is open: a stream that is down starts a run itself
// with the "ready" of its next connection.
void SyncEngine::scheduleRetry() {
  if (stopped_ || running_ || !stream_ || stream_->state() != SseClient::State::Open) return;
  cancelRetry();
  std::chrono::milliseconds delay = kFirstRetry;
  for (int i = 1; i < failuresInARow_ && delay < kMaxRetry; ++i) delay *= 2;
  delay = std::min(delay, kMaxRetry);
  retryTimer_ = api_.http().loop().startTimer(delay, [this] {
    retryTimer_ = 0;
    requestRun();
  });
  if (onNextTry_) onNextTry_({delay, lastFailure_, lastFailureNoAnswer_});
}

void SyncEngine::cancelRetry() {
  if (retryTimer_ == 0) return;
  api_.http().loop().cancelTimer(retryTimer_);
  retryTimer_ = 0;
}

void SyncEngine::runnerFinished() {
  running_ = false;
  if (firstRunEnded_) return;
  firstRunEnded_ = true;
  if (!stopped_) openStream();
}

void SyncEngine::openStream() {
  SseHandlers handlers;
  handlers.onEvent = [this](const ServerSentEvent& event) {
    if (event.type == "change" || event.type == "ready") requestRun();
  };
  handlers.onError = [this](const SseError& error) {
    auto watch = guard_.watch();
    store_.setStatus("offline");
    if (watch.alive() && error.reconnecting && onNextTry_) onNextTry_({error.retryIn, error.message, error.noAnswer});
  };
  stream_ = api_.openStream(std::move(handlers), streamOptions_);
}

}  // namespace elvane
