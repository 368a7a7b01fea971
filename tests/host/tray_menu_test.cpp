/*
 * Drives the tray menu handler by entry id against a recording window, an exit callback that
 * collects statuses, and a loop run by hand. Window calls are posted to the loop, so they show up
 * only after runPending(), while quitting reaches the callback within choose() itself.
 */
#include "host/tray_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_loop.h"

namespace elvane::host {
namespace {

class RecordingWindow : public MainWindowOps {
 public:
  bool show() override {
    calls.push_back("show");
    return exists;
  }
  bool focus() override {
    calls.push_back("focus");
    return exists;
  }
  // What both calls answer; false plays a window that is gone.
  bool exists = true;
  std::vector<std::string> calls;
};

TEST(TrayMenuTest, ShowPostsShowThenFocusAfterTheHandlerReturns) {
  TestLoop loop;
  RecordingWindow window;
  std::vector<int> exits;
  TrayMenuHandler handler(loop, window, [&](int status) { exits.push_back(status); });
  handler.choose("show");
  // Still empty: choose() has only posted the work.
  EXPECT_TRUE(window.calls.empty());
  loop.runPending();
  EXPECT_THAT(window.calls, ::testing::ElementsAre("show", "focus"));
  EXPECT_TRUE(exits.empty());
}

TEST(TrayMenuTest, ShowWithoutAWindowDoesNothingElse) {
  TestLoop loop;
  RecordingWindow window;
  window.exists = false;
  std::vector<int> exits;
  TrayMenuHandler handler(loop, window, [&](int status) { exits.push_back(status); });
  handler.choose("show");
  loop.runPending();
  EXPECT_TRUE(exits.empty());
}

TEST(TrayMenuTest, QuitExitsWithZeroAndOtherIdsDoNothing) {
  TestLoop loop;
  RecordingWindow window;
  std::vector<int> exits;
  TrayMenuHandler handler(loop, window, [&](int status) { exits.push_back(status); });
  // Ids match exactly: neither the label "Show Elvane" nor the capitals of "QUIT" count.
  for (const char* id : {"", "Show Elvane", "hide", "QUIT"}) handler.choose(id);
  // Runs whatever was posted, so the empty lists below cover deferred work too.
  loop.runPending();
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(window.calls.empty());
  handler.choose("quit");
  EXPECT_THAT(exits, ::testing::ElementsAre(0));
}

}  // namespace
}  // namespace elvane::host
