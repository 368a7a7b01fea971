// Gate: holds a LoopbackServer handler's answer back until the test opens it,
// so a test sees what shows meanwhile or makes answers arrive out of order.
//
//   Gate gate;
//   h.server.handle("GET", "/v1/events", [&](const LoopbackServer::Request&, LoopbackServer::Response& res) {
//     gate.wait(h.server);
//     res.setContent(...);
//   });
//   ...
//   gate.open();
//
// A test that ends early (a failed assertion) never hangs on a handler it
// held: a waiting handler gives up once its server is stopping, and the gate
// opens when it goes out of scope and waits for its waiting handlers to leave.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/support/loopback_server.h"

namespace elvane::testing {

class Gate {
 public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() {
    std::unique_lock lock(mutex_);
    open_ = true;
    opened_.notify_all();
    left_.wait(lock, [&] { return waiting_ == 0; });
  }

  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

  // Waits on a server thread until opened; gives up when the server stops.
  void wait(LoopbackServer& server) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    while (!open_ && !server.stopping()) opened_.wait_for(lock, std::chrono::milliseconds(5));
    if (--waiting_ == 0) left_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  std::condition_variable left_;
  bool open_ = false;
  int waiting_ = 0;
};

}  // namespace elvane::testing
