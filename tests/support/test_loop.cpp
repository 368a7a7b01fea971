/*
 * Keeps posted work in a queue under a mutex, so other threads may post, while the timers and the
 * virtual clock have no lock and belong to the test's own thread. Both runUntil() and the advance
 * calls drain the queue through runPending().
 */
#include "tests/support/test_loop.h"

#include <utility>

namespace elvane {

void TestLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
  }
  wake_.notify_all();
}

TimerId TestLoop::startTimer(std::chrono::milliseconds delay, std::function<void()> fn) {
  TimerId id = nextId_++;
  if (delay.count() < 0) delay = std::chrono::milliseconds(0);
  timers_.emplace(now_ + delay, Timer{id, std::move(fn)});
  return id;
}

void TestLoop::cancelTimer(TimerId id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.id == id) {
      timers_.erase(it);
      return;
    }
  }
}

int TestLoop::runPending() {
  int ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return ran;
      // Moved out here and run after the lock is released, since fn may itself call post(), which
      // takes the same mutex.
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    fn();
    ++ran;
  }
}

bool TestLoop::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    runPending();
    if (pred()) return true;
    std::unique_lock lock(mutex_);
    if (!posted_.empty()) continue;
    if (wake_.wait_until(lock, deadline) == std::cv_status::timeout && posted_.empty()) {
      lock.unlock();
      runPending();
      return pred();
    }
  }
}

void TestLoop::advance(std::chrono::milliseconds d) {
  auto until = now_ + d;
  runPending();
  while (!timers_.empty() && timers_.begin()->first <= until) {
    auto it = timers_.begin();
    // The clock stands at the due time while the timer fires, so from 0 a 3 ms timer that restarts
    // itself fires at 3, 6 and 9 within advance(10).
    now_ = it->first;
    auto fn = std::move(it->second.fn);
    timers_.erase(it);
    fn();
    runPending();
  }
  now_ = until;
}

bool TestLoop::advanceToNextTimer() {
  runPending();
  if (timers_.empty()) return false;
  advance(timers_.begin()->first - now_);
  return true;
}

}  // namespace elvane
