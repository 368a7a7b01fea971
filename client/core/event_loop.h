// EventLoop: the one way code outside the host reaches the UI thread's loop.
//
// The store, the sync engine, the mutations, the shell and the screens all run
// on one thread (the UI thread) and need no locks. Work done elsewhere (HTTP on
// the network thread, the single-instance listener) comes back through post().
//
//   loop.post([this] { applyAnswer(); });            // from any thread
//   TimerId t = loop.startTimer(std::chrono::milliseconds(3000), [this] { reconnect(); });
//   loop.cancelTimer(t);                             // UI thread; a no-op once fired
//
// The host supplies a GLib-backed loop; tests use TestLoop (tests/support/test_loop.h), which
// runs posted work and fires timers on a virtual clock only when told to.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace elvane {

using TimerId = std::uint64_t;

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Queues fn to run on the loop's thread in a later turn, in the order posted.
  // Safe to call from any thread.
  virtual void post(std::function<void()> fn) = 0;

  // Runs fn once on the loop's thread after at least delay. UI thread only.
  // Returns an id that is never 0.
  virtual TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> fn) = 0;

  // Stops a timer that has not fired yet. Unknown or fired ids are ignored. UI thread only.
  virtual void cancelTimer(TimerId id) = 0;
};

}  // namespace elvane
