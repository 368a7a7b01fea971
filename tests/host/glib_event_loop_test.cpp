/*
 * Drives the event loop on GLib's default main context. Each test posts callbacks or starts
 * timers, then turns that context on its own thread, either through iterateUntil or with a fixed
 * number of non-blocking turns. The callbacks record what ran in locals captured by reference, so
 * nothing may still fire once those locals are gone. Posting may come from other threads, but the
 * callbacks run only where the context is iterated.
 */
#include "host/glib_event_loop.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace elvane::host {
namespace {

// Runs the default main context until done() holds (bounded by a watchdog timer).
void iterateUntil(const std::function<bool()>& done) {
  bool expired = false;
  // The watchdog is a source on the same context, so it also wakes a blocking iteration; without
  // it the TRUE below could wait forever once no source is left to dispatch.
  guint watchdog = g_timeout_add_seconds(
      60,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  // A watchdog that fired was already removed by its G_SOURCE_REMOVE, and GLib complains about
  // removing an unknown id. One still pending must go, because it points at the local flag.
  if (!expired) g_source_remove(watchdog);
  ASSERT_FALSE(expired);
}

TEST(GlibEventLoopTest, RunsPostedWorkInOrderInALaterTurn) {
  GlibEventLoop loop;
  std::vector<int> ran;
  loop.post([&] {
    // The nested post is made while 1 runs and still lands behind 2, which was queued earlier.
    ran.push_back(1);
    loop.post([&] { ran.push_back(3); });
  });
  loop.post([&] { ran.push_back(2); });
  EXPECT_TRUE(ran.empty());
  iterateUntil([&] { return ran.size() == 3; });
  EXPECT_THAT(ran, ::testing::ElementsAre(1, 2, 3));
}

TEST(GlibEventLoopTest, KeepsTheOrderOfEachPostingThread) {
  GlibEventLoop loop;
  std::mutex mutex;
  std::vector<std::pair<int, int>> ran;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        loop.post([&, t, i] {
          std::lock_guard lock(mutex);
          ran.emplace_back(t, i);
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  iterateUntil([&] {
    std::lock_guard lock(mutex);
    return ran.size() == 800;
  });
  std::vector<int> next(4, 0);
  for (auto [t, i] : ran) {
    // Threads may interleave freely, so only the numbers within one thread are compared. Setting
    // next from i keeps a single gap from failing every later entry.
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
}

TEST(GlibEventLoopTest, TimersFireOnceAndCancelledOnesNever) {
  GlibEventLoop loop;
  std::vector<std::string> fired;
  TimerId late = loop.startTimer(std::chrono::milliseconds(5), [&] { fired.push_back("late"); });
  TimerId cancelled = loop.startTimer(std::chrono::milliseconds(1), [&] { fired.push_back("cancelled"); });
  TimerId soon = loop.startTimer(std::chrono::milliseconds(0), [&] { fired.push_back("soon"); });
  EXPECT_NE(late, 0u);
  EXPECT_NE(soon, late);
  loop.cancelTimer(cancelled);
  loop.cancelTimer(424242);
  iterateUntil([&] { return fired.size() == 2; });
  // The order follows the delays, not the order of starting. A cancelled timer that still ran
  // would be due at 1 ms, before "late" at 5 ms, and would show up here.
  EXPECT_THAT(fired, ::testing::ElementsAre("soon", "late"));
  loop.cancelTimer(late);  // already fired: ignored
}

TEST(GlibEventLoopTest, WorkQueuedWhenTheLoopGoesAwayIsDropped) {
  bool ran = false;
  {
    GlibEventLoop loop;
    loop.post([&] { ran = true; });
    loop.startTimer(std::chrono::milliseconds(0), [&] { ran = true; });
  }
  // FALSE returns at once when nothing is ready, which is the expected state here; a blocking turn
  // could hang.
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace elvane::host
