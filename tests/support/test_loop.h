// TestLoop: a deterministic EventLoop for tests.
//
// Posted work runs only inside runPending()/runUntil(); timers fire only when the
// virtual clock is moved with advance() or advanceToNextTimer(). Work posted from
// other threads (the network thread) wakes runUntil(), which waits in real time.
//
//   TestLoop loop;
//   engine.start();
//   ASSERT_TRUE(loop.runUntil([&] { return engine.status() == "live"; }));
//   loop.advance(std::chrono::seconds(3));           // fires the reconnect timer
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "client/core/event_loop.h"

namespace elvane {

class TestLoop final : public EventLoop {
 public:
  void post(std::function<void()> fn) override;
  TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancelTimer(TimerId id) override;

  // Runs everything posted so far, and what that work posts in turn, until the
  // queue is empty. Returns the number of functions run.
  int runPending();

  // Runs posted work as it arrives until pred() holds or the real-time limit
  // passes. Timers do not fire. Returns pred()'s final value.
  bool runUntil(const std::function<bool()>& pred,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Moves the virtual clock forward by d, firing due timers in time order and
  // running posted work after each.
  void advance(std::chrono::milliseconds d);

  // Jumps the clock to the earliest timer and fires it. Returns false when there is none.
  bool advanceToNextTimer();

  std::chrono::milliseconds now() const { return now_; }
  std::size_t pendingTimers() const { return timers_.size(); }

 private:
  struct Timer {
    TimerId id;
    std::function<void()> fn;
  };

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> posted_;

  std::chrono::milliseconds now_{0};
  TimerId nextId_ = 1;
  std::multimap<std::chrono::milliseconds, Timer> timers_;  // by due time, then start order
};

}  // namespace elvane
