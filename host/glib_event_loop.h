// GlibEventLoop: the program's EventLoop on GLib's default main context, the
// one GTK runs.
//
//   GlibEventLoop loop;
//   loop.post([] { ... });              // any thread; runs in a later turn, in posting order
//   loop.startTimer(500ms, [] { ... }); // UI thread
//
// Posted work is queued and drained by one idle source per batch, so work
// posted from several threads keeps its order. Work still queued when the loop
// is destroyed is dropped.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "client/core/event_loop.h"

namespace elvane::host {

class GlibEventLoop final : public EventLoop {
 public:
  GlibEventLoop();
  ~GlibEventLoop() override;
  GlibEventLoop(const GlibEventLoop&) = delete;
  GlibEventLoop& operator=(const GlibEventLoop&) = delete;

  void post(std::function<void()> fn) override;
  TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void cancelTimer(TimerId id) override;

  // Internal: the queue shared with pending idle sources, and one timer.
  struct Shared;
  struct Timer;

 private:
  std::shared_ptr<Shared> shared_;
  std::map<TimerId, unsigned> timers_;  // our id -> GLib source id
  TimerId nextTimer_ = 1;
};

}  // namespace elvane::host
