/*
 * Queues work until run(), then runs it directly.
 */
#include "host/late_start.h"

#include <utility>

namespace elvane::host {

void LateStart::add(std::function<void()> work) {
  if (started_) {
    work();
    return;
  }
  waiting_.push_back(std::move(work));
}

void LateStart::run() {
  if (started_) return;
  // Set before the loop, so work added meanwhile is not left in the queue.
  started_ = true;
  std::vector<std::function<void()>> waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& work : waiting) work();
}

}  // namespace elvane::host
