// NagScheduler: sends the pings and the morning digest when they fall due, on
// a thread of its own.
//
// It sleeps until the next planned ping or digest and is woken by every
// committed change (a task due in a minute is heard at once); it does not poll.
// Its sleep is cut to maxSleep so that a jump of the wall clock (a laptop
// waking from suspend) is noticed. Sending runs outside the service's lock, so
// a slow ntfy server holds up this thread only, never the API; destroying the
// scheduler gives up a send under way at once.
//
// A send that fails is tried again, in this order of rules:
//   1. no answer, or a 5xx: after a back-off from firstRetry, doubling to maxRetry;
//   2. 429: after its Retry-After (at most maxRetryAfter), or the back-off without one;
//   3. 401 or 403: not until the ntfy settings change (the service holds the rounds);
//   4. any other refusal: that message is dropped, the next goes on.
//
//   NagScheduler scheduler(service);       // runs until destroyed
//   scheduler.wake();                      // look again now (a test that moved its clock)
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "server/api/service.h"
#include "server/jobs/ntfy_client.h"

namespace elvane::server {

class NagScheduler {
 public:
  using Publish = std::function<NtfyOutcome(const NtfyTarget&, const NtfyMessage&)>;
  struct Options {
    std::chrono::milliseconds firstRetry = std::chrono::seconds(30);
    std::chrono::milliseconds maxRetry = std::chrono::minutes(15);
    std::chrono::milliseconds maxRetryAfter = std::chrono::hours(1);
    std::chrono::milliseconds maxSleep = std::chrono::minutes(10);
  };

  explicit NagScheduler(Service& service) : NagScheduler(service, Options{}) {}
  NagScheduler(Service& service, Options options, Publish publish = publishToNtfy);
  ~NagScheduler();
  NagScheduler(const NagScheduler&) = delete;
  NagScheduler& operator=(const NagScheduler&) = delete;

  void wake();

 private:
  using Clock = std::chrono::steady_clock;

  void run();
  // Sends what is due; how long to sleep afterwards.
  std::chrono::milliseconds round();

  Service& service_;
  std::uint64_t subscription_ = 0;  // to the service's commits
  Options options_;
  Publish publish_;
  int failures_ = 0;
  Clock::time_point retryAt_{};

  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
  bool stopping_ = false;
  std::atomic<bool> abandon_{false};  // set on destruction: a send under way gives up
  // Its own rounds commit too; they must not wake it again.
  std::atomic<std::thread::id> self_{};
  std::thread thread_;
};

}  // namespace elvane::server
