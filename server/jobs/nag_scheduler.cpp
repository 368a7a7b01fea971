/*
 * Runs one thread that alternates between a round of sending and a sleep whose length the round
 * returns. The mutex guards only the woken_ and stopping_ flags; it is released during a round, so
 * wake() never waits for a send. The back-off state is touched by the scheduler's thread alone.
 */
#include "server/jobs/nag_scheduler.h"

#include <algorithm>

namespace elvane::server {

NagScheduler::NagScheduler(Service& service, Options options, Publish publish)
    : service_(service), options_(options), publish_(std::move(publish)) {
  subscription_ = service_.subscribe([this](const Service::Commit&) { wake(); });
  thread_ = std::thread([this] { run(); });
}

NagScheduler::~NagScheduler() {
  // Unsubscribing comes first so that later commits do not call wake(); abandon_ is set before the
  // join so that a send under way ends early.
  service_.unsubscribe(subscription_);
  abandon_ = true;
  {
    std::scoped_lock guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void NagScheduler::wake() {
  if (std::this_thread::get_id() == self_.load()) return;
  {
    std::scoped_lock guard(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

void NagScheduler::run() {
  self_ = std::this_thread::get_id();
  std::unique_lock guard(mutex_);
  while (!stopping_) {
    // Cleared before the round, not after: a change that comes during the round sets it again, and
    // the wait below then returns at once.
    woken_ = false;
    guard.unlock();
    std::chrono::milliseconds sleep = round();
    guard.lock();
    changed_.wait_for(guard, sleep, [&] { return stopping_ || woken_; });
  }
}

std::chrono::milliseconds NagScheduler::round() {
  using std::chrono::milliseconds;
  // A commit can wake the thread in the middle of a back-off; this sends it back to sleep for the
  // rest of it.
  if (Clock::now() < retryAt_) return std::chrono::duration_cast<milliseconds>(retryAt_ - Clock::now());
  NagRound due = service_.dueNags();
  for (const DueNag& nag : due.due) {
    NtfyTarget target = *due.target;
    target.abandon = &abandon_;
    NtfyOutcome outcome = publish_(target, nag.message);
    // Given up for stopping: not a failure of ntfy's; it goes again after a restart.
    if (abandon_ && !outcome.ok()) return options_.maxSleep;
    service_.recordNag(nag, outcome);
    if (outcome.ok() || outcome.failure == NtfyFailure::Refused) {  // 4.
      failures_ = 0;
      continue;
    }
    if (outcome.failure == NtfyFailure::Auth) return options_.maxSleep;  // 3.
    // 1. and 2.
    ++failures_;
    // With the defaults the delays are 30 s, 60 s, 120 s, 240 s and 480 s; the sixth, 960 s, is
    // cut to 15 minutes. The exponent stops at 20 so that a long outage cannot overflow the shift.
    milliseconds backOff = options_.firstRetry * (1LL << std::min(failures_ - 1, 20));
    milliseconds delay = outcome.retryAfter ? std::min(milliseconds(*outcome.retryAfter), options_.maxRetryAfter)
                                            : std::min(backOff, options_.maxRetry);
    retryAt_ = Clock::now() + delay;
    return delay;
  }
  if (!due.nextAt) return options_.maxSleep;
  return std::clamp(milliseconds(*due.nextAt - service_.now()), milliseconds(0), options_.maxSleep);
}

}  // namespace elvane::server
