// DisarmTimer: puts an armed confirmation ("Confirm disconnect", "Confirm
// delete") back after a few seconds, so a second click long after the first
// never confirms by surprise.
//
//   DisarmTimer timer(loop, [this] { view_.disarm(); shell_.changed(); });
//   timer.start();    // the view armed: disarm in kAfter, restarting any earlier wait
//   timer.cancel();   // disarmed some other way (Escape, leaving the view)
//
// Destroying it cancels the wait. UI thread only.
#pragma once

#include <chrono>
#include <functional>

#include "client/core/event_loop.h"

namespace elvane::app {

class DisarmTimer {
 public:
  static constexpr std::chrono::seconds kAfter{5};

  DisarmTimer(EventLoop& loop, std::function<void()> disarm) : loop_(loop), disarm_(std::move(disarm)) {}
  DisarmTimer(const DisarmTimer&) = delete;
  DisarmTimer& operator=(const DisarmTimer&) = delete;
  ~DisarmTimer() { cancel(); }

  void start() {
    cancel();
    timer_ = loop_.startTimer(kAfter, [this] {
      timer_ = 0;
      if (disarm_) disarm_();
    });
  }

  void cancel() {
    if (timer_ != 0) loop_.cancelTimer(timer_);
    timer_ = 0;
  }

 private:
  EventLoop& loop_;
  std::function<void()> disarm_;
  TimerId timer_ = 0;
};

}  // namespace elvane::app
