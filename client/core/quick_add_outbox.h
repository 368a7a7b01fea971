// QuickAddOutbox: quick-add lines on their way to the server, none lost on the way.
//
// The shell commits every quick-add line through one outbox; the answer to a
// line decides what becomes of it:
//   1. a success (2xx): the line is created; onOutcome gets Added with the
//      answer's task record;
//   2. no answer at all (no connection) or a server failure (5xx): the line
//      waits, keeping its Idempotency-Key; onOutcome gets Waiting;
//   3. a refusal (any other status): the line leaves the outbox; onOutcome gets
//      Refused with the ready-to-show message (requestError, api_error.h).
// sendWaiting() sends every waiting line once more under its own key (the
// shell calls it when sync is live again), so a line reaches the server once
// however often it is sent; a line whose request is still out is not sent
// twice. Lines live as long as the outbox (one signed-in shell).
//
//   QuickAddOutbox outbox({.api = &api_, .onOutcome = [this](const QuickAddOutcome& o) { … }});
//   outbox.commit("call plumber tomorrow", "Europe/Berlin");
//   outbox.waiting();         // 1 while the server cannot be reached
//   outbox.sendWaiting();     // once sync is live again
//
// UI thread only; answers that come after the outbox is gone are dropped.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "client/core/api_client.h"
#include "client/core/json.h"
#include "client/core/lifetime_guard.h"

namespace elvane {

struct QuickAddOutcome {
  enum class Kind { Added, Waiting, Refused };
  Kind kind;
  std::string text;     // the line as committed
  Json task;            // Added: the created task record (null when the answer had none)
  std::string message;  // Refused: why, ready to show
};

class QuickAddOutbox {
 public:
  struct Options {
    ApiClient* api = nullptr;
    std::function<void(const QuickAddOutcome&)> onOutcome;
    // The Idempotency-Key of a new line; newUuid7 when not set.
    std::function<std::string()> newKey = nullptr;
  };

  explicit QuickAddOutbox(Options options);
  QuickAddOutbox(const QuickAddOutbox&) = delete;
  QuickAddOutbox& operator=(const QuickAddOutbox&) = delete;

  // Sends the line now under a fresh key, read in the zone.
  void commit(std::string text, std::string timezone);
  // Sends each waiting line that is not out already, under its own key.
  void sendWaiting();
  // Lines that failed for want of the server and are not created yet.
  std::size_t waiting() const;

 private:
  struct Line {
    std::string text;
    std::string timezone;
    std::string key;
    bool sending = false;
    bool failedOnce = false;
  };
  void send(Line& line);
  void settle(const std::string& key, const ApiResponse& response);

  Options options_;
  std::vector<Line> lines_;
  LifetimeGuard guard_;
};

}  // namespace elvane
