// The host services in the real program under Xvfb: the single-instance hand-over, a stale
// socket left by a crash, the global quick-add shortcut and deep links handed over by a second
// launch. The host's check view lists what reaches the page's handlers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/webdriver_session.h"

namespace elvane::e2e {
namespace {

// Gives one entry per match in the order findAll returns them. An element whose text can't be read
// becomes "?", so it keeps its place and fails the comparison instead of shortening the list.
std::vector<std::string> texts(WebDriverSession& web, const std::string& css) {
  std::vector<std::string> out;
  for (const auto& element : web.findAll(css)) out.push_back(web.text(element).value_or("?"));
  return out;
}

// A missing window or no focused window counts as "not focused", so this can be polled before
// either exists.
bool elvaneHasFocus(DesktopSession& desktop) {
  auto window = desktop.findWindow("Elvane");
  auto focused = desktop.focusedWindow();
  return window && focused && *window == *focused;
}

// Moves the keyboard focus off the program's window, to the root window.
void focusElsewhere(DesktopSession& desktop) {
  auto info = runCommand({"/usr/bin/xwininfo", "-display", desktop.display(), "-root"});
  ASSERT_TRUE(info);
  auto at = info->find("Window id: ");
  ASSERT_NE(at, std::string::npos) << *info;
  // The id begins 11 characters after the match, the length of "Window id: ", and ends at the next
  // space: "Window id: 0x50d (the root window)" gives "0x50d".
  std::string root = info->substr(at + 11, info->find(' ', at + 11) - (at + 11));
  ASSERT_TRUE(desktop.xdotool({"windowfocus", "--sync", root}));
  ASSERT_FALSE(elvaneHasFocus(desktop));
}

// Streamed into a failure message; if the log can't be opened the result is an empty string.
std::string driverLog(DesktopSession& desktop) {
  std::ifstream in(desktop.folder() + "/driver.err");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostServicesWindowTest, SecondLaunchHandsOverItsLinksAndBringsTheWindowForward) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop);
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(web.waitForElement("#line"));
  ASSERT_TRUE(desktop.waitForWindow("Elvane"));
  // The focus has to be elsewhere first, or the later focus check would pass without the window
  // having moved.
  focusElsewhere(desktop);

  // The middle argument is not a link and must be missing from the page's list.
  ElvaneProcess second(desktop, {.arguments = {"elvane://oauth-done?account_connected=acc_1", "--ignored",
                                               "elvane://oauth-done?error=denied"},
                                 .name = "second"});
  EXPECT_EQ(second.waitForExit(), 0) << second.stderrText();
  EXPECT_TRUE(waitUntil([&] { return elvaneHasFocus(desktop); })) << "the running window comes forward";
  // Two handlers times two links make four items. Waiting for the full count keeps the comparison
  // below from reading a half-filled list, and that comparison expects the first handler to get
  // both links before the second gets any.
  EXPECT_TRUE(waitUntil([&] { return web.findAll("#deep-links li").size() == 4; }));
  EXPECT_EQ(texts(web, "#deep-links li"),
            (std::vector<std::string>{"first: elvane://oauth-done?account_connected=acc_1",
                                      "first: elvane://oauth-done?error=denied",
                                      "second: elvane://oauth-done?account_connected=acc_1",
                                      "second: elvane://oauth-done?error=denied"}));
  desktop.screenshot("host-services-second-launch");
}

TEST(HostServicesWindowTest, QuickAddShortcutBringsTheWindowForwardAndCallsTheHandler) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop);
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(web.waitForElement("#quick-add"));
  ASSERT_TRUE(desktop.waitForWindow("Elvane"));
  focusElsewhere(desktop);

  // The key goes to the display while the program has no focus, so only a global grab can catch
  // it.
  ASSERT_TRUE(desktop.xdotool({"key", "ctrl+shift+space"}));
  EXPECT_TRUE(web.waitForText("#quick-add", "Quick add shortcut pressed 1 time.", std::chrono::seconds(10)))
      << driverLog(desktop);
  EXPECT_TRUE(waitUntil([&] { return elvaneHasFocus(desktop); }));
  EXPECT_FALSE(web.find("#problems")) << "registering the shortcut worked";
}

TEST(HostServicesWindowTest, StaleSocketFromACrashIsRemovedAndTheProgramStarts) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  std::string path = elvaneSocketPath();
  // bind fails when the path already exists, so a socket left by an earlier run has to go first.
  std::filesystem::remove(path);
  {
    // Closing a bound Unix socket does not delete its file, so the path stays behind with nobody
    // to accept a connection.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // bound, never listening: what a crashed copy leaves behind
  }
  // Started directly, without a WebDriver session, and only after the stale file is in place,
  // since the program deals with the socket while starting.
  ElvaneProcess app(desktop);
  EXPECT_TRUE(desktop.waitForWindow("Elvane")) << app.stderrText();
  // It listens again: a second launch hands over instead of opening a window.
  ElvaneProcess second(desktop, {.name = "second"});
  EXPECT_EQ(second.waitForExit(), 0) << second.stderrText();
  auto window = desktop.findWindow("Elvane");
  ASSERT_TRUE(window);
  // Closing the window must end the program by itself; exit code 0 tells a normal end from a
  // crash.
  ASSERT_TRUE(desktop.closeWindow(*window));
  EXPECT_EQ(app.waitForExit(), 0);
}

}  // namespace
}  // namespace elvane::e2e
