/*
 * Checks that the test loop fires timers by due time once its clock is advanced, and that work
 * posted from another thread ends a wait.
 */
#include "tests/support/test_loop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace elvane {
namespace {

TEST(TestLoopTest, TimersFireInDueOrderOnlyWhenTheClockMoves) {
  TestLoop loop;
  std::vector<int> fired;
  loop.startTimer(std::chrono::milliseconds(20), [&] { fired.push_back(2); });
  auto cancelled = loop.startTimer(std::chrono::milliseconds(15), [&] { fired.push_back(9); });
  loop.startTimer(std::chrono::milliseconds(10), [&] { fired.push_back(1); });
  loop.cancelTimer(cancelled);
  loop.runPending();
  EXPECT_TRUE(fired.empty());
  // The timer started last is due first, at 10 ms, so 1 comes before 2.
  loop.advance(std::chrono::milliseconds(20));
  EXPECT_EQ(fired, (std::vector<int>{1, 2}));
  EXPECT_FALSE(loop.advanceToNextTimer());
}

TEST(TestLoopTest, RunUntilWakesForWorkPostedFromAnotherThread) {
  TestLoop loop;
  bool done = false;
  std::thread worker([&] { loop.post([&] { done = true; }); });
  EXPECT_TRUE(loop.runUntil([&] { return done; }));
  // Destroying a joinable thread ends the program; the EXPECT above lets a failed wait still reach
  // this join.
  worker.join();
}

}  // namespace
}  // namespace elvane
