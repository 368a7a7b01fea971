// FairLock: a mutex that is taken in the order it was asked for. A thread that
// takes it again and again (a large calendar read, batch after batch) cannot
// keep a waiting request out: the request is next as soon as the batch ends.
//
//   FairLock lock;
//   { std::scoped_lock guard(lock); ... }
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace elvane::server {

class FairLock {
 public:
  void lock() {
    std::unique_lock guard(state_);
    std::uint64_t ticket = next_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::scoped_lock guard(state_);
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex state_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace elvane::server
