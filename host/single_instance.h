// SingleInstance: makes sure only one copy of the program runs per user session.
//
// The first launch listens on a local stream socket; a second launch connects,
// hands over its working directory and arguments, and ends. The socket lives
// in /tmp, named after the application identifier:
//
//   singleInstanceSocketPath("app.elvane.desktop") == "/tmp/app_elvane_desktop_si.sock"
//
// Hand-over message (UTF-8, ended by closing the sending side):
//   working directory, "\0\0", then the arguments (program path first) joined by "\0".
//
//   SingleInstance lock(singleInstanceSocketPath(kApplicationId),
//                       [&](std::vector<std::string> args, std::string cwd) { ... },  // listener thread
//                       [](const std::string& line) { std::cerr << line << '\n'; });
//   if (lock.start(cwd, argv) == SingleInstance::Role::HandedOver) return 0;
//
// Two copies starting at the same moment cannot both become the first one:
// checking, removing a stale socket file, binding and listening happen under an
// exclusive flock on a lock file beside the socket. That file is refused unless
// it is a regular file (not a symbolic link) of our own user with mode 0600, and
// a copy that holds it is waited for a bounded time (`lockWait`); either way the
// launch goes on as an ordinary copy that does not listen.
//
// /tmp is shared by every user, so the socket is created for its owner only
// (mode 0600), the listener drops connections from other users, and a second
// launch hands over only to a copy of its own user (otherwise it starts as an
// ordinary copy, like any other failure to reach the lock).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace elvane::host {

// "/tmp/" + id with every "-" and "." made "_" + "_si.sock".
std::string singleInstanceSocketPath(std::string_view applicationId);

struct HandOver {
  std::string workingDirectory;
  std::vector<std::string> arguments;
};

std::string encodeHandOver(const HandOver& handOver);

// Splits at the first pair of zero bytes, then the arguments at each zero byte.
// A message without a pair of zero bytes is all working directory.
HandOver decodeHandOver(std::string_view message);

class SingleInstance {
 public:
  // Called on the listener's thread for every second launch.
  using SecondLaunchHandler =
      std::function<void(std::vector<std::string> arguments, std::string workingDirectory)>;
  // Receives one diagnostic line (no trailing newline).
  using DiagnosticLog = std::function<void(const std::string& line)>;

  enum class Role {
    First,       // this copy holds the lock and listens
    HandedOver,  // another copy runs and has our arguments: end with status 0
    Unlocked,    // the lock could not be checked: run as an ordinary copy that does not listen
  };

  static constexpr std::chrono::milliseconds kDefaultLockWait{2000};

  SingleInstance(std::string socketPath, SecondLaunchHandler onSecondLaunch, DiagnosticLog log,
                 std::chrono::milliseconds lockWait = kDefaultLockWait);
  // Stops the listener and removes the socket file this copy created.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role start(const HandOver& ourLaunch);

 private:
  void listen(int listenFd);
  void receive(int connectionFd);

  std::string socketPath_;
  SecondLaunchHandler onSecondLaunch_;
  DiagnosticLog log_;
  std::chrono::milliseconds lockWait_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread listener_;
};

}  // namespace elvane::host
