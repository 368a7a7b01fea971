// SyncEngine: keeps an EntityStore equal to the server's data.
//
// It pulls the server's change feed page by page from the store's cursor,
// applies each page to the store as one batch, and keeps the live stream open;
// the stream's "change" and "ready" events only announce that something
// changed and make it pull again. It owns the store's `status`, `error` and
// `cursor`:
//
//   "idle"     before the first run
//   "syncing"  while a run is in progress (error cleared)
//   "live"     after a run completed
//   "offline"  after a run failed (error: the failure's text, e.g.
//              "sync failed: 500") or after a stream error (no text)
//
// A sync run: set "syncing"; GET /v1/sync with `since` (the store's cursor,
// left out when there is none) and limit 500; on 410 the cursor has expired:
// reset the store, remove "elvane.cursor" and ask again from the start of the
// feed within the same run (a 410 to a request that had no `since` fails the
// run with "sync failed: 410" instead of asking forever); apply the page's
// changes, set the cursor to `next_cursor` and write it under "elvane.cursor"
// (never read back: every engine starts from the store's cursor); go on while
// `has_more`; then "live". Pages applied before a failure stay applied.
//
// A page of more than kMaxChangesPerPage changes (ten times the 500 asked for)
// fails the run unread ("sync failed: the server sent more changes in one page
// than it was asked for"): filing it would hold the UI thread too long.
// A run also fails, rather than spin, when a page says more follows but names
// as `next_cursor` a cursor this run has already asked with ("sync failed: the
// server's change feed does not move on"); that page is not applied. A request
// that gets no answer fails the run after the HTTP client's idle time-out
// (http_client.h), like any network failure.
//
// Runs never overlap: requests that arrive during a run (any number of them)
// cause exactly one more run after it. A failed run drops such a request. The
// stream is opened once, when the first run ends (also when it failed), unless
// the engine was stopped meanwhile; it reconnects by itself and the engine never
// reopens it (a stream that goes quiet for good is dropped and made again by
// the stream's idle rule, sse_client.h). A run that fails while the stream is
// open is tried again after a pause (2 s, doubling with every failure in a row
// up to a minute), since no stream event may come to start one: the engine
// comes back by itself once the server answers again. Every next try that is
// set up — such a pause, or the stream's wait before it connects again — is
// told to the onNextTry listener with its wait and the failure it follows.
//
//   SyncEngine sync(api, store, &storage);
//   sync.start();             // the first run starts at once
//   ...
//   sync.stop();              // no further runs; the stream closes
//
// stop() lets a run in progress finish (no repeat follows it). Destroying the
// engine stops it and also cancels the request in flight. The api and store
// must outlive the engine; storage may be null (the cursor is then not
// persisted). UI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "client/core/api_client.h"
#include "client/core/key_value_store.h"
#include "client/core/lifetime_guard.h"
#include "client/core/sse_client.h"
#include "client/core/store.h"

namespace elvane {

class SyncEngine {
 public:
  // The key the cursor of the last applied page is written under.
  static constexpr const char* kCursorKey = "elvane.cursor";

  SyncEngine(ApiClient& api, EntityStore& store, KeyValueStore* storage, SseOptions streamOptions = {});
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;
  ~SyncEngine();

  // Requests the first run. Call once.
  void start();

  // Marks the engine stopped and closes the stream. A run in progress finishes
  // without a repeat; later requests are ignored.
  void stop();

  // Requests a run: starts one now, or, while one is in progress, one more
  // after it.
  void requestRun();

  // The next try set up after a failure: in how long, and what failed.
  struct NextTry {
    std::chrono::milliseconds in;
    std::string reason;  // "sync failed: 500", curl's "Couldn't connect to server", …
    bool noAnswer = false;  // the server did not answer at all (the reason is curl's)
  };
  void onNextTry(std::function<void(const NextTry&)> listener) { onNextTry_ = std::move(listener); }

  static constexpr std::size_t kMaxChangesPerPage = 5000;
  // The pause before a failed run is tried again, the first time and at most.
  static constexpr std::chrono::milliseconds kFirstRetry{2000};
  static constexpr std::chrono::milliseconds kMaxRetry{60000};

  bool running() const { return running_; }
  bool stopped() const { return stopped_; }
  // True once the live stream has been opened (until stop()).
  bool streamOpened() const { return stream_ != nullptr; }

 private:
  void startRun();
  void requestPage(std::optional<std::string> since);
  void onPage(SyncAnswer& answer, bool hadSince);
  void runSucceeded();
  void runFailed(std::string failure, bool noAnswer = false);
  void runnerFinished();
  void scheduleRetry();
  void cancelRetry();
  void openStream();
  void persistCursor(const std::optional<std::string>& cursor);

  ApiClient& api_;
  EntityStore& store_;
  KeyValueStore* storage_;
  SseOptions streamOptions_;

  bool running_ = false;
  bool again_ = false;
  bool stopped_ = false;
  bool firstRunEnded_ = false;
  std::set<std::string> cursorsAsked_;  // the cursors this run has asked with
  int failuresInARow_ = 0;
  TimerId retryTimer_ = 0;
  std::string lastFailure_;
  bool lastFailureNoAnswer_ = false;
  std::function<void(const NextTry&)> onNextTry_;
  std::unique_ptr<SseClient> stream_;
  ScopedRequest request_;
  LifetimeGuard guard_;  // watched while the store notifies, which may destroy this
};

}  // namespace elvane
