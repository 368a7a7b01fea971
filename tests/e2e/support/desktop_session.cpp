/*
 * Builds the surroundings for a window test and offers tools to observe and steer windows in them.
 * The DesktopSession constructor works in a fixed order: private /tmp, session folder, environment
 * variables, X server, then bus; a step that fails returns early and leaves ready_ false. Programs
 * started later inherit the result through the process environment, so a session must exist before
 * them. Window queries run xdotool through runCommand, and waits are built on waitUntil.
 * ElvaneProcess starts the program itself, with its output captured in the session folder.
 */
#include "tests/e2e/support/desktop_session.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

// Last: Xlib defines macros (Status, None, …) that other headers use as names.
#include <X11/Xlib.h>

namespace elvane::e2e {

namespace {

// A missing file gives an empty string, which lets the wait for the bus address start before the
// daemon has written it.
std::string readAll(const std::string& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

// mkdtemp replaces the X characters inside pattern itself, so pattern holds the real path
// afterwards. Must run after isolateTemporaryFolder, or the new folder would be hidden by the
// mount over /tmp.
std::string makeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "elvane-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return "";
  return pattern;
}

}  // namespace

std::string elvaneBinary();
std::string artifactsFolder();

namespace {

// Gives this test process (and whatever it starts) a /tmp of its own, so the
// program's single-instance socket, the X server's socket and every temporary
// file are private to the test: parallel tests, and copies of elvane that run
// outside the tests, cannot meet. Needs the right to make a mount namespace
// (root in CI); without it the tests share /tmp and run one at a time.
bool isolateTemporaryFolder() {
  // The static runs this once per process, so a second session reuses the same /tmp instead of
  // mounting another over it.
  static const bool isolated = [] {
    // A build inside /tmp would vanish under the private one.
    for (const std::string& path :
         {elvaneBinary(), artifactsFolder(), std::filesystem::current_path().string()}) {
      std::error_code ignored;
      // Resolves symbolic links, so a build reached through a link into /tmp is caught too. The
      // slash in the test below keeps a sibling such as /tmpfiles from matching.
      const std::string real = std::filesystem::weakly_canonical(path, ignored).string();
      if (real == "/tmp" || real.rfind("/tmp/", 0) == 0) return false;
    }
    if (unshare(CLONE_NEWNS) != 0) return false;
    // Mounts may be shared with the parent namespace even after unshare. Making the tree private
    // first keeps the tmpfs below from appearing on the host's /tmp.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
  }();
  return isolated;
}

// A session bus without service activation: nothing starts behind the test's
// back (and outlives it).
constexpr char kBusConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

// The condition is tested before the deadline, so it runs at least once even with a zero timeout,
// and once more after the last sleep. The call can overrun the timeout by one sleep plus the time
// the condition takes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The environment variable wins over the path compiled in; a variable set to nothing counts as
// unset.
std::string elvaneBinary() {
  if (const char* binary = std::getenv("ELVANE_BINARY"); binary && *binary) return binary;
  return ELVANE_BINARY;
}

std::string elvaneSocketPath() { return "/tmp/app_elvane_desktop_si.sock"; }

std::string artifactsFolder() {
  std::string folder;
  if (const char* set = std::getenv("ELVANE_E2E_ARTIFACTS"); set && *set) {
    folder = set;
  } else {
    folder = ELVANE_E2E_ARTIFACTS;
  }
  std::filesystem::create_directories(folder);
  return folder;
}

// Success with no output gives an empty string, not nullopt. A command that exits non-zero or is
// still running after 60 seconds gives nullopt, and its standard error is discarded.
std::optional<std::string> runCommand(const std::vector<std::string>& argv) {
  static int counter = 0;
  std::string out = (std::filesystem::temp_directory_path() /
                     ("elvane-e2e-cmd-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
                        .string();
  std::optional<int> status;
  {
    // The inner scope destroys the child before its output is read, so a command that overran the
    // wait is stopped and no longer writes to the file.
    ChildProcess child(argv, {.stdoutFile = out});
    if (!child.started()) return std::nullopt;
    status = child.waitForExit(std::chrono::seconds(60));
  }
  std::string text = readAll(out);
  std::filesystem::remove(out);
  if (!status || *status != 0) return std::nullopt;
  return trimmed(text);
}

DesktopSession::DesktopSession() {
  isolateTemporaryFolder();
  folder_ = makeFolder();
  if (folder_.empty()) return;
  for (const char* sub : {"home", "data", "config", "cache", "runtime"}) {
    std::filesystem::create_directories(folder_ + "/" + sub);
  }
  // The XDG base directory rules require the runtime folder to be accessible to its owner alone.
  chmod((folder_ + "/runtime").c_str(), 0700);
  setenv("HOME", (folder_ + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (folder_ + "/cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder_ + "/runtime").c_str(), 1);
  // No accessibility bus and no portals: nothing the tests need, and both
  // start services that can outlive a test.
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GTK_A11Y", "none", 1);
  unsetenv("GTK_USE_PORTAL");
  unsetenv("WAYLAND_DISPLAY");

  // Xvfb picks a free display and writes its number to descriptor 3.
  int displayPipe[2];
  if (pipe(displayPipe) != 0) return;
  xvfb_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24",
                               "-nolisten", "tcp", "-noreset"},
      ChildProcess::Options{.stderrFile = folder_ + "/xvfb.err", .passFd = displayPipe[1]});
  // The test's own copy of the write end has to go. Otherwise, if Xvfb died without printing a
  // number, the read below would never see end of file and would block.
  close(displayPipe[1]);
  std::string number;
  char c;
  while (read(displayPipe[0], &c, 1) == 1 && c != '\n') number += c;
  close(displayPipe[0]);
  // No digits means Xvfb closed the pipe without choosing a display. Otherwise "99" followed by a
  // newline becomes ":99".
  if (number.empty()) return;
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);

  // A private session bus; its address comes on standard output.
  const std::string busOut = folder_ + "/bus.address";
  const std::string busConfig = folder_ + "/bus.conf";
  // The temporary stream closes at the end of this statement, so the configuration is complete on
  // disk before the daemon reads it.
  std::ofstream(busConfig) << kBusConfig;
  bus_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + busConfig, "--nofork",
                               "--nopidfile", "--print-address=1"},
      ChildProcess::Options{.stdoutFile = busOut, .stderrFile = folder_ + "/bus.err"});
  std::string address;
  if (!waitUntil([&] {
        address = trimmed(readAll(busOut));
        return !address.empty();
      })) {
    return;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  ready_ = true;
}

// Both processes keep their output files in the folder, so they end before it is removed. The
// error code keeps a failed removal from throwing out of the destructor.
DesktopSession::~DesktopSession() {
  bus_.reset();
  xvfb_.reset();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool DesktopSession::xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/usr/bin/xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runCommand(argv).has_value();
}

// True means the request was sent, not that the window closed; the program may still refuse or
// take its time. Follow it with waitForNoVisibleWindow or waitForExit.
bool DesktopSession::closeWindow(const std::string& windowId) {
  Display* x = XOpenDisplay(display_.c_str());
  if (!x) return false;
  // Expects the decimal id that findWindow returns; stoul throws on text that is not a number.
  const ::Window window = static_cast<::Window>(std::stoul(windowId));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  // Format 32 selects the data.l array, whose first entry names the protocol and second the
  // timestamp.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, X delivers the event to the client that created the window, which is
  // the program itself.
  const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
  XFlush(x);
  XCloseDisplay(x);
  return sent;
}

std::optional<std::string> DesktopSession::findWindow(const std::string& title) {
  // xdotool treats the name as a regular expression; the anchors keep "Elvane" from matching a
  // longer title that contains it.
  auto ids = runCommand({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
  if (!ids || ids->empty()) return std::nullopt;
  // xdotool prints one id per line and the first is taken. With a single id there is no newline,
  // find returns npos, and substr keeps the whole text.
  return ids->substr(0, ids->find('\n'));
}

bool DesktopSession::waitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
  return waitUntil([&] { return findWindow(title).has_value(); }, timeout);
}

bool DesktopSession::waitForNoVisibleWindow(const std::string& title, std::chrono::milliseconds timeout) {
  return waitUntil([&] { return !findWindow(title).has_value(); }, timeout);
}

std::optional<std::pair<int, int>> DesktopSession::windowSize(const std::string& windowId) {
  auto text = runCommand({"/usr/bin/xdotool", "getwindowgeometry", "--shell", windowId});
  if (!text) return std::nullopt;
  // Minus one marks a value not seen yet, so output lacking either line gives nullopt.
  // "WIDTH=1100" and "HEIGHT=760" give the pair 1100, 760.
  int width = -1, height = -1;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
  }
  if (width < 0 || height < 0) return std::nullopt;
  return std::make_pair(width, height);
}

std::optional<std::string> DesktopSession::focusedWindow() {
  // With -f xdotool reports the window that really holds the focus, instead of climbing to a
  // parent that has a window class.
  return runCommand({"/usr/bin/xdotool", "getwindowfocus", "-f"});
}

// The result of the capture is not checked, so the returned path does not prove that the file
// exists. An earlier picture of the same name is overwritten.
std::string DesktopSession::screenshot(const std::string& name) {
  const std::string file = artifactsFolder() + "/" + name + ".png";
  runCommand({"/usr/bin/import", "-display", display_, "-window", "root", file});
  return file;
}

namespace {

// The window program's sanitizer options: no leak report (GTK and WebKit keep
// what they allocate to the end). A run whose clock is set preloads libfaketime
// ahead of the sanitizer and allows that in its own options; so does this.
std::string windowSanitizerOptions() {
  // This entry takes the place of an ASAN_OPTIONS value inherited from the test, so an outer
  // option reaches the window program only if it is copied here.
  std::string options = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0";
  const char* outer = std::getenv("ASAN_OPTIONS");
  if (outer != nullptr && std::string_view(outer).find("verify_asan_link_order=0") != std::string_view::npos) {
    options += ":verify_asan_link_order=0";
  }
  return options;
}

}  // namespace

std::vector<std::string> elvaneTestEnvironment(const std::string& rootView) {
  std::vector<std::string> env{
      windowSanitizerOptions(),
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1",
      "ELVANE_STARTUP_PROBE=1",
  };
  env.push_back("ELVANE_ROOT=" + rootView);
  return env;
}

// options.name picks the output files, so two programs running in one session need different names
// to keep their output apart.
ElvaneProcess::ElvaneProcess(DesktopSession& desktop, Options options) {
  std::vector<std::string> argv{elvaneBinary()};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> env = elvaneTestEnvironment(options.rootView);
  env.insert(env.end(), options.environment.begin(), options.environment.end());
  process_ = std::make_unique<ChildProcess>(
      argv, ChildProcess::Options{.stdoutFile = desktop.folder() + "/" + options.name + ".out",
                                  .stderrFile = desktop.folder() + "/" + options.name + ".err",
                                  .environment = env});
}

}  // namespace elvane::e2e

namespace elvane::e2e {

// Searches the whole captured text on each poll, so a frame reported before the call still counts.
// An early exit of the program is not noticed here: without the line, the wait lasts the full
// timeout.
bool ElvaneProcess::waitForFirstFrame(std::chrono::milliseconds timeout) {
  return waitUntil([&] { return stderrText().find("elvane: first frame at ") != std::string::npos; },
                   timeout);
}

}  // namespace elvane::e2e
