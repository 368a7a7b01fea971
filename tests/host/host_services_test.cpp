// The host services' own logic: the single-instance socket and hand-over, accelerator texts,
// the link rules, deep-link delivery and the platform object's behaviour.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <variant>

#include "host/accelerator.h"
#include "host/deep_links.h"
#include "host/desktop_platform.h"
#include "host/link_rules.h"
#include "host/second_launch.h"
#include "host/single_instance.h"
#include "tests/support/test_loop.h"

namespace elvane::host {
namespace {

// Drives the host's services in-process and compares what they answer, log and record. The socket
// tests start one or more SingleInstance objects on a path in a directory of their own and check
// the role each gets; the listener's callbacks can arrive after a start has returned, so those
// tests poll for them and guard the results with a mutex. The platform tests build a
// DesktopPlatform over recording fakes and a TestLoop. Work posted to that loop waits until a test
// calls runPending, so checks before and after the call tell immediate effects from posted ones.
TEST(SingleInstancePathTest, ReplacesDashesAndDots) {
  EXPECT_EQ(singleInstanceSocketPath("app.elvane.desktop"), "/tmp/app_elvane_desktop_si.sock");
  EXPECT_EQ(singleInstanceSocketPath("com.my-app.x"), "/tmp/com_my_app_x_si.sock");
}

TEST(HandOverTest, EncodesDirectoryTwoZerosAndArguments) {
  HandOver handOver{"/home/a", {"/usr/bin/elvane", "elvane://oauth-done?x=1", ""}};
  std::string wire = encodeHandOver(handOver);
  // The length is given because the literal holds zero bytes and would otherwise end at the first
  // one. It adds up as 7 for the directory, 2 zeros, 15 for the program path, 1 zero, 23 for the
  // address and 1 zero, which makes 49. That last zero separates the address from the empty third
  // argument, so an empty argument at the end survives the round trip.
  EXPECT_EQ(wire, std::string("/home/a\0\0/usr/bin/elvane\0elvane://oauth-done?x=1\0", 49));
  HandOver back = decodeHandOver(wire);
  EXPECT_EQ(back.workingDirectory, "/home/a");
  EXPECT_EQ(back.arguments, handOver.arguments);
}

// The first double zero ends the directory, and after it each single zero separates two arguments.
// In the last case the pair at offset 2 ends "/d" and the remaining "a\0\0b" splits into "a", an
// empty string and "b". A message that stops right after the pair gives an empty list, not a list
// with one empty argument.
TEST(HandOverTest, DecodesEdgeCases) {
  struct Case {
    std::string wire;
    std::string cwd;
    std::vector<std::string> args;
  } cases[] = {
      {std::string("\0\0prog", 6), "", {"prog"}},              // working directory unreadable
      {std::string("/d\0\0", 4), "/d", {}},                    // no arguments
      {"/only/dir", "/only/dir", {}},                          // no separator at all
      {std::string("/d\0\0a\0\0b", 8), "/d", {"a", "", "b"}},  // split at the first pair only
  };
  for (const auto& c : cases) {
    HandOver h = decodeHandOver(c.wire);
    EXPECT_EQ(h.workingDirectory, c.cwd) << c.cwd;
    EXPECT_EQ(h.arguments, c.args) << c.cwd;
  }
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  // The process id and the test's name go into the directory name, so test processes running side
  // by side do not meet at one socket. The whole path has to fit into sun_path (108 bytes on
  // Linux): the tests that open raw sockets copy it with snprintf, which would cut a longer one
  // and lead them to another file. Keep that in mind when naming a new test.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("elvane-si-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "test_si.sock").string();
  }
  // Takes the socket, the lock file and whatever else a test put beside them.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::string path_;
  std::vector<std::string> log_;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsOverItsArguments) {
  std::mutex mutex;
  std::vector<std::string> received;
  std::string receivedCwd;
  // Set last in the callback, after both values are stored, so the polling loop can watch it
  // without taking the mutex. The values themselves are still read under the lock.
  std::atomic<bool> got{false};
  SingleInstance first(
      path_,
      [&](std::vector<std::string> args, std::string cwd) {
        std::lock_guard lock(mutex);
        received = std::move(args);
        receivedCwd = std::move(cwd);
        got = true;
      },
      [&](const std::string& line) { log_.push_back(line); });
  ASSERT_EQ(first.start({"/first", {"elvane"}}), SingleInstance::Role::First);

  // The first copy is still alive and listening here, which is what makes this start a hand-over.
  // The callback fails the test if this copy ever takes the listener's part.
  SingleInstance second(
      path_, [](auto, auto) { FAIL() << "the second copy must not listen"; },
      [&](const std::string& line) { log_.push_back(line); });
  EXPECT_EQ(second.start({"/work", {"elvane", "elvane://oauth-done?account_connected=1"}}),
            SingleInstance::Role::HandedOver);
  // HandedOver says the message was passed on, not that the first copy's callback has run, so the
  // test waits up to 500 times 2 ms, about a second.
  for (int i = 0; i < 500 && !got; ++i) ::usleep(2000);
  ASSERT_TRUE(got);
  std::lock_guard lock(mutex);
  EXPECT_EQ(receivedCwd, "/work");
  EXPECT_EQ(received, (std::vector<std::string>{"elvane", "elvane://oauth-done?account_connected=1"}));
  EXPECT_TRUE(log_.empty());
}

TEST_F(SingleInstanceTest, AMessageThatIsNotUtf8IsLoggedAndDropped) {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> handOvers;
  SingleInstance first(
      path_,
      [&](std::vector<std::string> args, std::string) {
        std::lock_guard lock(mutex);
        handOvers.push_back(std::move(args));
      },
      [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
      });
  ASSERT_EQ(first.start({"/first", {"elvane"}}), SingleInstance::Role::First);

  // Plays a sender that does not go through encodeHandOver, so any bytes can be sent. The message
  // format carries no length; closing the socket gives the reader its end of stream. The lambda
  // has to return void because a failing ASSERT returns without a value.
  auto sendRaw = [&](std::string_view bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  // Invalid, then a valid message: the listener survives the first and hands over the second.
  sendRaw(std::string_view("/w\0\0elvane\0\xff\xfe", 13));
  // Here the last argument ends in the two bytes of a valid UTF-8 character. The count is 2 + 2 +
  // 6 + 1 + 5 = 16, the inner zeros included.
  sendRaw(std::string_view("/w\0\0elvane\0caf\xc3\xa9", 16));
  // Waits for the second message, the one expected to arrive. The lock is taken anew in each round
  // and released before the sleep, so the callbacks can get in between.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mutex);
      if (!handOvers.empty()) break;
    }
    ::usleep(2000);
  }
  std::lock_guard lock(mutex);
  // One line and one hand-over exactly: the bad message is dropped whole, without passing on its
  // readable first argument.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "single_instance failed to be notified: stream did not contain valid UTF-8"}));
  EXPECT_EQ(handOvers, (std::vector<std::vector<std::string>>{{"elvane", "caf\xc3\xa9"}}));
}

// /tmp is shared by every user of the machine: the socket is its owner's alone,
// and neither end talks to another user's copy.
TEST_F(SingleInstanceTest, OnlyCopiesOfTheSameUserTalk) {
  std::atomic<int> handOvers{0};
  std::mutex mutex;
  std::vector<std::string> lines;
  auto log = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  };
  // Searches under the same mutex that the log callback takes, because the listener may add a line
  // while the test is polling.
  auto logged = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  {
    // The inner scope ends this copy before the second half of the test, where another process
    // listens at the same path.
    SingleInstance first(
        path_, [&](auto, auto) { ++handOvers; }, log);
    ASSERT_EQ(first.start({"/first", {"elvane"}}), SingleInstance::Role::First);
    // The mode must be exactly 0600, whatever the umask of the test run.
    EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The skip leaves the whole test, not just this block, so a run without root checks the
    // socket's mode and nothing after it.
    if (::geteuid() != 0) GTEST_SKIP() << "another user's copy needs root to play";

    // Another user connects anyway (the mode is opened up to let it reach the listener).
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    // Connecting to a Unix socket on Linux needs write permission on its file and search
    // permission on the directory. With both opened up, the refusal has to come from the check of
    // who the sender is. The directory stays open for the second half, where the other user
    // creates a socket in it.
    std::filesystem::permissions(path_, std::filesystem::perms::all);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group is changed first, since after setuid the process no longer has the right to
      // change it. The child leaves through _exit with a different code per step: the parent can
      // tell what failed, and the copied test objects are not destroyed a second time.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
      // The listener may refuse the connection before the message is written:
      // a closed connection is that refusal, not a failure of this copy.
      ::signal(SIGPIPE, SIG_IGN);
      // The size is taken from the array so that the inner zeros are sent, less one for the zero
      // that ends the literal. That extra zero would otherwise add an empty argument to the
      // message.
      const char message[] = "/w\0\0elvane\0elvane://oauth-done";
      if (::write(fd, message, sizeof message - 1) < 0 && errno != EPIPE && errno != ECONNRESET) ::_exit(4);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The child's end does not mean the listener has dealt with its connection yet, so the log
    // line is polled for as well.
    for (int i = 0;
         i < 500 && !logged("single_instance failed to be notified: the sender belongs to another user");
         ++i) {
      ::usleep(2000);
    }
    EXPECT_TRUE(logged("single_instance failed to be notified: the sender belongs to another user"));
    EXPECT_EQ(handOvers, 0);
  }

  // Another user's listener at our path: a launch does not hand it our arguments.
  int ready[2];
  // Two pipes set the order between the processes: the child writes to ready once it is listening,
  // and then blocks on stop until the parent has finished its launch. Without the first the launch
  // could find no listener; without the second the listener could be gone too early.
  int stop[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(stop), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    ::unlink(path_.c_str());
    // A missing bind permission would show here, as the child is already the other user. It can
    // create the socket because the directory was opened to everyone above.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
      ::_exit(3);
    char byte = 'r';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
    if (::read(stop[0], &byte, 1) < 0) ::_exit(5);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  SingleInstance launch(
      path_, [](auto, auto) {}, log);
  // Unlocked means the copy runs as an ordinary one: it neither hands its arguments over nor
  // becomes the first copy.
  EXPECT_EQ(launch.start({"/w", {"elvane", "elvane://oauth-done"}}), SingleInstance::Role::Unlocked);
  EXPECT_TRUE(
      logged("single_instance failed to notify - launching normally: the socket belongs to another user"));
  // Lets the child end, after which waitpid collects it.
  ASSERT_EQ(::write(stop[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {ready[0], ready[1], stop[0], stop[1]}) ::close(fd);
}

// Closing a bound Unix socket does not remove its file. A connection to such a leftover is refused
// because nothing listens there, which tells it apart from a running copy, and the new launch
// takes the path over without logging anything.
TEST_F(SingleInstanceTest, StaleSocketFileIsReplaced) {
  {
    // A socket bound and closed without unlinking: what a crashed copy leaves behind.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(std::filesystem::exists(path_));
  SingleInstance first(
      path_, [](auto, auto) {}, [&](const std::string& line) { log_.push_back(line); });
  EXPECT_EQ(first.start({"/", {"elvane"}}), SingleInstance::Role::First);
  EXPECT_TRUE(log_.empty());
}

TEST_F(SingleInstanceTest, UnreachableLockStartsAnOrdinaryCopy) {
  // A socket path below a regular file: connecting fails with neither "absent" nor "refused".
  std::filesystem::path file = dir_ / "plain-file";
  { std::ofstream(file) << "x"; }
  // With a regular file in the place of a directory the system reports ENOTDIR, whose text is the
  // end of the expected log line.
  SingleInstance copy((file / "x.sock").string(), [](auto, auto) {},
                      [&](const std::string& line) { log_.push_back(line); });
  EXPECT_EQ(copy.start({"/", {"elvane"}}), SingleInstance::Role::Unlocked);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "single_instance failed to notify - launching normally: Not a directory");
}

// The lock file beside the socket sits in the shared /tmp too: a file someone else
// could hold, or one that leads elsewhere, is not used, and a copy that holds the
// lock is waited for only so long; each time the launch starts as an ordinary copy.
TEST_F(SingleInstanceTest, ALockFileThatIsNotOursOrIsHeldStartsAnOrdinaryCopy) {
  const std::string lockPath = path_ + ".lock";
  const std::filesystem::path elsewhere = dir_ / "elsewhere";
  // Each case prepares the lock file in arrange and names the reason expected after the common
  // start of the log line.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* logged;
  };
  // The descriptor of the case that holds the lock, or -1. It lives outside the table so that the
  // loop can close it after the launch has been checked.
  int holder = -1;
  const Case cases[] = {
      {"a symbolic link to another file",
       [&] {
         { std::ofstream(elsewhere) << "keep"; }
         // The link leads to a file holding "keep". The text is compared after the launch, so
         // opening the link and emptying or writing its target would be noticed.
         std::filesystem::create_symlink(elsewhere, lockPath);
       },
       "the lock file is a symbolic link"},
      {"a file of another user",
       [&] {
         { std::ofstream(lockPath) << ""; }
         // The mode is narrowed to 0600 so that the owner is the one thing wrong with this file;
         // the case after next tests the mode by itself.
         std::filesystem::permissions(lockPath, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write);
         ASSERT_EQ(::chown(lockPath.c_str(), 65534, 65534), 0) << "needs root to give the file away";
       },
       "the lock file belongs to another user"},
      {"a file of ours that others can open",
       [&] {
         { std::ofstream(lockPath) << ""; }
         std::filesystem::permissions(lockPath, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write |
                                                    std::filesystem::perms::others_read);
       },
       "the lock file is open to other users"},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0); }, "the lock file is not a regular file"},
      {"held by a copy that does not let go",
       [&] {
         // The file has the right owner and mode, so the launch gets as far as waiting for the
         // lock. flock belongs to the open file description, so a second open of the file
         // conflicts with this one even inside the same process.
         holder = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
         ASSERT_GE(holder, 0);
         ASSERT_EQ(::flock(holder, LOCK_EX), 0);
       },
       "the lock is held by another copy for too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a file to another user needs root, so that case is left out for an ordinary user
    // while the others still run.
    if (::geteuid() != 0 && std::string_view(c.name) == "a file of another user") continue;
    // Clears what the previous case left. Applied to a symbolic link this removes the link and not
    // its target, which is why the target is removed separately.
    std::filesystem::remove_all(lockPath);
    std::filesystem::remove_all(elsewhere);
    c.arrange();
    std::vector<std::string> lines;
    {
      // The last argument limits the wait for the lock to 50 ms, which keeps the case with a held
      // lock short.
      SingleInstance launch(
          path_, [](auto, auto) {}, [&](const std::string& line) { lines.push_back(line); },
          std::chrono::milliseconds(50));
      EXPECT_EQ(launch.start({"/", {"elvane"}}), SingleInstance::Role::Unlocked);
      EXPECT_FALSE(std::filesystem::exists(path_)) << "no socket is created without the lock";
    }
    EXPECT_EQ(lines, std::vector<std::string>{std::string("single_instance failed to notify - launching normally: ") +
                                              c.logged});
    if (std::filesystem::exists(elsewhere)) {
      std::ifstream in(elsewhere);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text, "keep");
    }
    // Closing the descriptor also releases the lock, so the final launch below can take it.
    if (holder >= 0) ::close(holder);
    holder = -1;
  }
  // Once the lock file is ours alone and free again, the launch is the first copy.
  std::filesystem::remove_all(lockPath);
  SingleInstance first(
      path_, [](auto, auto) {}, [&](const std::string& line) { log_.push_back(line); });
  EXPECT_EQ(first.start({"/", {"elvane"}}), SingleInstance::Role::First);
  EXPECT_EQ(std::filesystem::status(lockPath).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(log_.empty());
}

// The key comes last and needs at least one modifier before it in the accepted texts. Modifiers
// come out in a fixed order, not as typed: "Cmd+Option+Q" becomes Alt, then Super. In "Control++"
// the second plus is the key itself, while "Control++A" is refused.
TEST(AcceleratorTest, ParsesTextsAsWritten) {
  struct Case {
    const char* text;
    const char* keybinder;  // nullptr: refused
    // An empty portal or shown text means that the case does not check that form.
    const char* portal = "";
    const char* shown = "";
  } cases[] = {
      {"CommandOrControl+Shift+Space", "<Control><Shift>space", "CTRL+SHIFT+space", "Ctrl+Shift+Space"},
      {"CmdOrCtrl+K", "<Control>k", "CTRL+k", "Ctrl+K"},
      {"CommandOrCtrl+Shift+Space", "<Control><Shift>space"},
      {"Command+Space", "<Super>space", "LOGO+space", "Super+Space"},
      {"Cmd+Option+Q", "<Alt><Super>q", "ALT+LOGO+q", "Alt+Super+Q"},
      {"alt+shift+F12", "<Alt><Shift>F12", "ALT+SHIFT+F12", "Alt+Shift+F12"},
      {"Super+Enter", "<Super>Return"},
      {"Control++", "<Control>plus", "CTRL+plus", "Ctrl+Plus"},
      {"Shift+/", "<Shift>slash"},
      {"Control+Shift", nullptr},
      {"Control+Nope", nullptr},
      {"Space+Control", nullptr},
      {"", nullptr},
      {"Control++A", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = parseAccelerator(c.text);
    if (!c.keybinder) {
      EXPECT_TRUE(std::holds_alternative<AcceleratorError>(parsed)) << c.text;
      continue;
    }
    // The message after the assertion is evaluated on failure alone. On success the variant holds
    // no AcceleratorError, and std::get would throw.
    ASSERT_TRUE(std::holds_alternative<Accelerator>(parsed))
        << c.text << ": " << std::get<AcceleratorError>(parsed).message;
    const Accelerator& accelerator = std::get<Accelerator>(parsed);
    EXPECT_EQ(accelerator.keybinderText(), c.keybinder) << c.text;
    if (*c.portal) {
      EXPECT_EQ(accelerator.portalTrigger(), c.portal) << c.text;
    }
    if (*c.shown) {
      EXPECT_EQ(accelerator.displayText(), c.shown) << c.text;
    }
  }
}

TEST(LinkRulesTest, AllowsWebMailAndPhoneOnly) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"http://example.com", true},
      {"https://example.com/a?b", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:me@example.com", true},
      {"tel:+441234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"elvane://oauth-done", false},
      {"http:/x", false},
      {"", false},
      {" https://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAllowedToOpen(c.url), c.allowed) << c.url;
  EXPECT_EQ(notAllowedToOpenMessage("file:///x"), "Not allowed to open url file:///x");
}

// Fakes of the GTK-backed services, recording what the platform asks of them.
struct RecordingWindow : MainWindowOps {
  std::vector<std::string> calls;
  // Set to false to make show fail; the call is still recorded.
  bool showWorks = true;
  bool show() override {
    calls.push_back("show");
    return showWorks;
  }
  bool focus() override {
    calls.push_back("focus");
    return true;
  }
};

// Answers at once like keybinder, or keeps the answer for the test to give
// (holdAnswers) like a portal that asks its user.
struct RecordingShortcuts : GlobalShortcuts {
  std::map<std::string, Handler> handlers;
  // Every request is noted here, including those refused as duplicates.
  std::vector<ShortcutBinding> asked;
  bool holdAnswers = false;
  std::vector<Answer> held;
  // A duplicate is refused at once, even while holdAnswers is set, and the handler already stored
  // stays in place. Otherwise the handler is stored before the answer is given. The number in the
  // answer is the count of handlers, so the first shortcut gets 1.
  void registerShortcut(const ShortcutBinding& binding, Handler handler, Answer answer) override {
    asked.push_back(binding);
    if (handlers.count(binding.accelerator)) {
      return answer(fail(kShortcutAlreadyRegistered, alreadyRegisteredMessage(binding.accelerator)));
    }
    handlers[binding.accelerator] = std::move(handler);
    if (holdAnswers) return held.push_back(std::move(answer));
    answer(BoundShortcut{static_cast<int>(handlers.size()), "Ctrl+Shift+Space"});
  }
  void unregisterShortcut(const std::string& accelerator) override { handlers.erase(accelerator); }
};

struct RecordingOpener : UrlOpener {
  std::vector<std::string> opened;
  // An empty result stands for success; an error would be its text.
  std::optional<std::string> open(const std::string& url) override {
    opened.push_back(url);
    return std::nullopt;
  }
};

class DesktopPlatformTest : public ::testing::Test {
 protected:
  TestLoop loop;
  RecordingWindow window;
  DeepLinkService deepLinks;
  RecordingShortcuts shortcuts;
  RecordingOpener opener;
  LaunchCommandService launchCommands;
  // Declared last because it is built from the members above; it is also destroyed before them.
  DesktopPlatform platform{loop, window, deepLinks, shortcuts, opener, launchCommands};

  // Runs one platform call to its end and returns its error, or nullopt on success. The outer
  // optional tells whether the completion ran, the inner one holds the error. A call that
  // completes at once fails the check, and so does one that needs more than this one runPending,
  // such as a shortcut whose answer is held back.
  std::optional<std::string> run(std::function<void(Platform::Completion)> call) {
    std::optional<std::optional<std::string>> result;
    call([&](std::optional<std::string> error) { result = std::move(error); });
    EXPECT_FALSE(result.has_value()) << "completions run in a later loop turn";
    loop.runPending();
    EXPECT_TRUE(result.has_value());
    return result.value_or(std::nullopt);
  }
};

TEST_F(DesktopPlatformTest, NamesItself) {
  EXPECT_EQ(platform.kind(), "desktop");
  EXPECT_EQ(platform.oauthReturnUrl(), "elvane://oauth-done");
}

TEST_F(DesktopPlatformTest, OpenExternalFollowsTheLinkRules) {
  EXPECT_EQ(run([&](auto done) { platform.openExternal("mailto:a@b.c", done); }), std::nullopt);
  EXPECT_EQ(run([&](auto done) { platform.openExternal("file:///etc/passwd", done); }),
            "Not allowed to open url file:///etc/passwd");
  // The refused address did not reach the opener at all.
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"mailto:a@b.c"}));
}

TEST_F(DesktopPlatformTest, DeepLinksReachEveryHandlerOncePerAddressInOrder) {
  std::vector<std::string> seen;
  run([&](auto done) {
    platform.onDeepLink([&](const std::string& url) { seen.push_back("1 " + url); }, done);
  });
  run([&](auto done) {
    platform.onDeepLink([&](const std::string& url) { seen.push_back("2 " + url); }, done);
  });
  // The first handler gets all three addresses before the second gets its first one.
  deepLinks.deliver({"elvane://a", "elvane://b", "elvane://c"});
  EXPECT_EQ(seen, (std::vector<std::string>{"1 elvane://a", "1 elvane://b", "1 elvane://c", "2 elvane://a",
                                            "2 elvane://b", "2 elvane://c"}));
  EXPECT_EQ(deepLinks.currentLinks().size(), 3u);
}

TEST_F(DesktopPlatformTest, AFirstLaunchsLinksReachTheFirstHandlerOnly) {
  // Set before anyone listens, as at a program start. The first handler to register receives the
  // links, a later one does not, and currentLinks still returns them afterwards.
  deepLinks.setCurrent({"elvane://task/t1"});
  std::vector<std::string> seen;
  run([&](auto done) {
    platform.onDeepLink([&](const std::string& url) { seen.push_back("1 " + url); }, done);
  });
  run([&](auto done) {
    platform.onDeepLink([&](const std::string& url) { seen.push_back("2 " + url); }, done);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"1 elvane://task/t1"}));
  EXPECT_EQ(deepLinks.currentLinks(), (std::vector<std::string>{"elvane://task/t1"}));
}

TEST_F(DesktopPlatformTest, QuickAddHotkeyShowsFocusesAndCallsOnPressOnly) {
  int opened = 0;
  EXPECT_EQ(run([&](auto done) { platform.registerQuickAddHotkey([&] { ++opened; }, done); }), std::nullopt);
  // A reference into the fake's map. It stays valid through the second registration below, which
  // the fake refuses without touching the entry.
  auto& fire = shortcuts.handlers.at("CommandOrControl+Shift+Space");
  fire({"CommandOrControl+Shift+Space", 1, "Released"});
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(window.calls.empty());
  loop.runPending();
  EXPECT_TRUE(window.calls.empty()) << "Released changes nothing";
  fire({"CommandOrControl+Shift+Space", 1, "Pressed"});
  EXPECT_EQ(opened, 1) << "the handler runs at once";
  EXPECT_TRUE(window.calls.empty()) << "window operations are posted, not run inside the key handler";
  loop.runPending();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "focus"}));
  window.showWorks = false;
  fire({"CommandOrControl+Shift+Space", 1, "Pressed"});
  EXPECT_EQ(opened, 2);
  loop.runPending();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "focus", "show"})) << "a failed show skips focus";
  window.showWorks = true;

  // The refused handler would add 100, so the count of 3 after the next press shows that the first
  // handler ran and this one did not.
  EXPECT_EQ(run([&](auto done) { platform.registerQuickAddHotkey([&] { opened += 100; }, done); }),
            "HotKey already registered: CommandOrControl+Shift+Space");
  fire({"CommandOrControl+Shift+Space", 1, "Pressed"});
  EXPECT_EQ(opened, 3) << "the first registration stays in force";
  loop.runPending();
  // Three calls from before, plus a show and a focus for the last press.
  EXPECT_EQ(window.calls.size(), 5u);
}

TEST_F(DesktopPlatformTest, NoCompletionRunsAfterThePlatformIsGone) {
  bool called = false;
  {
    DesktopPlatform shortLived{loop, window, deepLinks, shortcuts, opener, launchCommands};
    // The completion is still waiting in the loop when the platform goes out of scope. Running the
    // loop afterwards must not reach it, as the caller's objects may be gone by then too.
    shortLived.openExternal("https://x", [&](auto) { called = true; });
  }
  loop.runPending();
  EXPECT_FALSE(called);
}

TEST_F(DesktopPlatformTest, QuickAddShortcutAsksForItsIdAndDescriptionAndKeepsWhatTheDesktopAnswered) {
  using State = QuickAddShortcut::State;
  shortcuts.holdAnswers = true;
  std::optional<std::optional<std::string>> result;
  // The run helper does not fit here, because it expects the completion after a single turn of the
  // loop, and this one stays open until the test gives the held answer.
  platform.registerQuickAddHotkey([] {},
                                  [&](std::optional<std::string> error) { result = std::move(error); });
  ASSERT_EQ(shortcuts.asked.size(), 1u);
  EXPECT_EQ(shortcuts.asked[0].id, "quick-add");
  EXPECT_EQ(shortcuts.asked[0].description, "Quick add");
  EXPECT_EQ(shortcuts.asked[0].accelerator, "CommandOrControl+Shift+Space");
  loop.runPending();
  EXPECT_FALSE(result) << "the completion waits for the desktop's answer";
  EXPECT_EQ(platform.quickAddShortcut().state, State::Unknown);

  shortcuts.held[0](BoundShortcut{1, "Alt+Q"});
  loop.runPending();
  ASSERT_TRUE(result) << "answered";
  EXPECT_EQ(*result, std::nullopt);
  // The stored text comes from the answer, "Alt+Q", and not from the keys that were asked for.
  EXPECT_EQ(platform.quickAddShortcut(), (QuickAddShortcut{State::Bound, "Alt+Q"}))
      << "the keys the desktop chose";

  EXPECT_EQ(run([&](auto done) { platform.registerQuickAddHotkey([] {}, done); }),
            "HotKey already registered: CommandOrControl+Shift+Space");
  EXPECT_EQ(platform.quickAddShortcut().state, State::Bound)
      << "a refused second registration changes nothing";
}

TEST_F(DesktopPlatformTest, ARefusedOrImpossibleQuickAddShortcutIsUnavailable) {
  struct Case {
    const char* name;
    Error error;
  } cases[] = {
      {"the desktop declined", {kShortcutRefused, "The desktop did not bind CommandOrControl+Shift+Space"}},
      {"no way on this desktop", {kShortcutUnavailable, "No global shortcut on this desktop"}},
  };
  for (const Case& c : cases) {
    // A fresh fake for each case: with the fixture's one, the second case would be refused as a
    // duplicate instead of getting its own error.
    RecordingShortcuts declining;
    declining.holdAnswers = true;
    DesktopPlatform desktop{loop, window, deepLinks, declining, opener, launchCommands};
    std::optional<std::string> error;
    desktop.registerQuickAddHotkey([] {}, [&](std::optional<std::string> e) { error = std::move(e); });
    declining.held.at(0)(fail(c.error));
    loop.runPending();
    EXPECT_EQ(error, c.error.message) << c.name;
    EXPECT_EQ(desktop.quickAddShortcut().state, QuickAddShortcut::State::Unavailable) << c.name;
  }
}

TEST_F(DesktopPlatformTest, LaunchCommandsReachEveryHandlerAndTheFirstLaunchsWaitsForOne) {
  std::vector<std::string> seen;
  // With two switches the last one counts, so quick-add is kept until a handler registers. The
  // launch without a command that follows does not clear it, and the second handler does not
  // receive it again.
  launchCommands.deliver(LaunchCommandService::commandIn({"/usr/bin/elvane", "--search", "--quick-add"}));
  launchCommands.deliver(std::nullopt);
  run([&](auto done) {
    platform.onLaunchCommand([&](const std::string& c) { seen.push_back("1 " + c); }, done);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"1 quick-add"})) << "the kept command, the last one given";
  run([&](auto done) {
    platform.onLaunchCommand([&](const std::string& c) { seen.push_back("2 " + c); }, done);
  });
  launchCommands.deliver("search");
  EXPECT_EQ(seen, (std::vector<std::string>{"1 quick-add", "1 search", "2 search"}));
}

// The first argument is the program path and is skipped even if it looks like a switch. A switch
// has to match in full: neither "--quick-add=now" nor a bare "quick-add" is a command.
TEST(LaunchCommandTest, ReadsTheSwitchesAfterTheProgramPath) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> command;
  } cases[] = {
      {{"elvane"}, std::nullopt},
      {{"elvane", "--quick-add"}, "quick-add"},
      {{"elvane", "--search"}, "search"},
      {{"elvane", "--automation", "--search", "elvane://oauth-done"}, "search"},
      {{"--quick-add"}, std::nullopt},
      {{"elvane", "--quick-add=now", "quick-add"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LaunchCommandService::commandIn(c.arguments), c.command)
        << ::testing::PrintToString(c.arguments);
  }
}

TEST(SecondLaunchTest, ShowsThenFocusesThenDeliversDeepLinksThenItsCommand) {
  TestLoop loop;
  RecordingWindow window;
  DeepLinkService deepLinks;
  LaunchCommandService commands;
  std::vector<std::string> events;
  deepLinks.listen([&](const std::vector<std::string>& urls) {
    for (const auto& url : urls) events.push_back(url);
  });
  commands.listen([&](const std::string& command) { events.push_back("command " + command); });
  // The scheme is recognised in capitals, and the address is passed on exactly as it was written.
  handleSecondLaunch(loop, window, deepLinks, commands,
                     {"/usr/bin/elvane", "--quick-add", "ELVANE://oauth-done?error=denied"});
  EXPECT_TRUE(window.calls.empty()) << "everything is posted to the UI loop";
  EXPECT_TRUE(events.empty());
  loop.runPending();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_EQ(events, (std::vector<std::string>{"ELVANE://oauth-done?error=denied", "command quick-add"}));
  EXPECT_EQ(DeepLinkService::deepLinksIn({"elvane", "elvanex://a", "elvane:x", "https://e"}),
            (std::vector<std::string>{"elvane:x"}));
  EXPECT_EQ(DeepLinkService::deepLinksIn({"elvane:odd-program-path", "elvane://a", "elvane://b"}),
            (std::vector<std::string>{"elvane://a", "elvane://b"}))
      << "the program path is not an address; the rest keep their order";
}

}  // namespace
}  // namespace elvane::host
