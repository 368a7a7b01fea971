// End-to-end test harness for the real elvane window.
//
// DesktopSession gives one test a private X display (Xvfb), a private session
// bus (dbus-daemon, without service activation), a private /tmp where the
// system allows it, and private home, data, cache and runtime folders; it sets
// DISPLAY, DBUS_SESSION_BUS_ADDRESS, HOME and XDG_* in the test process, so
// every program the test starts afterwards (the driver, elvane, xdotool) uses
// them. ElvaneProcess runs the program directly; WebDriverSession
// (webdriver_session.h) runs it under WebKitWebDriver.
//
//   TEST(WindowTest, OpensAtItsSize) {
//     elvane::e2e::DesktopSession desktop;                 // Xvfb + bus + folders
//     elvane::e2e::ElvaneProcess app(desktop);             // starts build/<tree>/host/elvane
//     ASSERT_TRUE(desktop.waitForWindow("Elvane"));        // a visible window with that title
//     ASSERT_TRUE(app.waitForFirstFrame());                // the page is drawn
//     EXPECT_EQ(desktop.windowSize(*desktop.findWindow("Elvane")), std::make_pair(1100, 760));
//     desktop.screenshot("window");                        // <artifacts>/window.png
//     EXPECT_EQ(app.waitForExit(...), ...);
//   }
//
// Nothing is timed: waits poll for a condition up to a generous timeout
// (kPatience). Screenshots go to ELVANE_E2E_ARTIFACTS or the build tree's
// e2e-artifacts folder. The program runs with leak detection off (GTK, WebKit
// and fontconfig keep caches to the end), and the root of the user interface
// can be chosen with `rootView` ("host-check" for the host's own check view).
// Where /tmp cannot be made private, tests that start elvane share its
// single-instance socket, so elvane_gui_test runs them one at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/support/child_process.h"

namespace elvane::e2e {

inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);

// Polls condition until it holds or timeout passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPatience);

// The elvane program under test (built beside the tests).
std::string elvaneBinary();

// The single-instance socket of the program.
std::string elvaneSocketPath();

// Runs a command and returns its standard output (trailing newline removed), or nullopt when it fails.
std::optional<std::string> runCommand(const std::vector<std::string>& argv);

class DesktopSession {
 public:
  DesktopSession();
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  bool ready() const { return ready_; }
  const std::string& display() const { return display_; }
  // A private folder of this session (removed at the end).
  const std::string& folder() const { return folder_; }

  // The id of a visible top-level window with exactly this title, if any.
  std::optional<std::string> findWindow(const std::string& title);
  bool waitForWindow(const std::string& title, std::chrono::milliseconds timeout = kPatience);
  bool waitForNoVisibleWindow(const std::string& title, std::chrono::milliseconds timeout = kPatience);
  std::optional<std::pair<int, int>> windowSize(const std::string& windowId);
  // The id of the window that has the keyboard focus.
  std::optional<std::string> focusedWindow();

  // Saves a PNG of the whole screen as <artifacts>/<name>.png; returns its path.
  std::string screenshot(const std::string& name);

  // Asks the window to close the way a window manager's close button does
  // (WM_DELETE_WINDOW).
  bool closeWindow(const std::string& windowId);

  // Runs xdotool with these arguments on this display.
  bool xdotool(const std::vector<std::string>& arguments);

 private:
  bool ready_ = false;
  std::string folder_;
  std::string display_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> bus_;
};

// The folder screenshots are saved in.
std::string artifactsFolder();

class ElvaneProcess {
 public:
  struct Options {
    std::vector<std::string> arguments{};    // after the program path
    std::vector<std::string> environment{};  // extra NAME=value entries
    std::string rootView = "host-check";     // ELVANE_ROOT; empty: the application's own root
    std::string name = "elvane";             // names the output files in the session folder
  };

  explicit ElvaneProcess(DesktopSession& desktop) : ElvaneProcess(desktop, Options{}) {}
  ElvaneProcess(DesktopSession& desktop, Options options);

  ChildProcess& process() { return *process_; }
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = kPatience) {
    return process_->waitForExit(timeout);
  }
  std::string stderrText() const { return process_->stderrText(); }

  // Waits until the page's first render is on screen (reported by the
  // program on standard error).
  bool waitForFirstFrame(std::chrono::milliseconds timeout = kPatience);

 private:
  std::unique_ptr<ChildProcess> process_;
};

// The environment entries every run of elvane under test gets.
std::vector<std::string> elvaneTestEnvironment(const std::string& rootView);

}  // namespace elvane::e2e
