/*
 * Runs posted functions and timers as sources on GLib's default main context. post() fills a
 * mutex-guarded queue that one idle source empties a batch at a time, while each timer has a
 * source of its own. The queue sits in a shared block, so an idle source that outlives the loop
 * object finds it closed instead of gone.
 */
#include "host/glib_event_loop.h"

#include <glib.h>

#include <deque>
#include <utility>

namespace elvane::host {

// The queue outlives the loop object while an idle source still points at it.
struct GlibEventLoop::Shared {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool drainScheduled = false;
  bool closed = false;
};

struct GlibEventLoop::Timer {
  GlibEventLoop* loop;
  TimerId id;
  std::function<void()> fn;
};

namespace {

struct DrainRef {
  std::shared_ptr<GlibEventLoop::Shared> shared;
};

}  // namespace

GlibEventLoop::GlibEventLoop() : shared_(std::make_shared<Shared>()) {}

GlibEventLoop::~GlibEventLoop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->queue.clear();
  }
  for (auto& [id, source] : timers_) g_source_remove(source);
}

void GlibEventLoop::post(std::function<void()> fn) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->closed) return;
  shared_->queue.push_back(std::move(fn));
  // The pending drain takes this item too: three posts before the next turn add one idle source,
  // not three.
  if (shared_->drainScheduled) return;
  shared_->drainScheduled = true;

  auto* ref = new DrainRef{shared_};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& shared = *static_cast<DrainRef*>(data)->shared;
        // Run what is queued now; work posted while it runs waits for the next turn.
        std::deque<std::function<void()>> batch;
        {
          std::lock_guard lock(shared.mutex);
          batch.swap(shared.queue);
          // Cleared before the batch runs, so a post() from inside it schedules a new drain.
          shared.drainScheduled = false;
        }
        for (auto& fn : batch) {
          {
            // Checked before each item, since the one before may have destroyed the loop. The lock
            // is released before fn(), which may itself post.
            std::lock_guard lock(shared.mutex);
            if (shared.closed) break;
          }
          fn();
        }
        return G_SOURCE_REMOVE;
      },
      ref, [](gpointer data) { delete static_cast<DrainRef*>(data); });
}

TimerId GlibEventLoop::startTimer(std::chrono::milliseconds delay, std::function<void()> fn) {
  TimerId id = nextTimer_++;
  auto* timer = new Timer{this, id, std::move(fn)};
  guint interval = delay.count() <= 0 ? 0 : static_cast<guint>(delay.count());
  guint source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, interval,
      [](gpointer data) -> gboolean {
        auto* timer = static_cast<Timer*>(data);
        // Forget the source first: the callback may start or cancel timers.
        timer->loop->timers_.erase(timer->id);
        std::function<void()> fn = std::move(timer->fn);
        fn();
        return G_SOURCE_REMOVE;
      },
      timer, [](gpointer data) { delete static_cast<Timer*>(data); });
  timers_[id] = source;
  return id;
}

void GlibEventLoop::cancelTimer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // Removing the source also deletes its Timer through the destroy callback. A timer that has
  // fired has already left the map, so cancelling it does nothing.
  g_source_remove(it->second);
  timers_.erase(it);
}

}  // namespace elvane::host
