// ChildProcess: a program started by a test, in its own process group, with
// its output captured in files.
//
//   ChildProcess p({"/usr/bin/Xvfb", "-displayfd", "3"}, {.stdoutFile = dir + "/xvfb.out"});
//   std::optional<int> status = p.waitForExit(std::chrono::seconds(30));   // nullopt: still running
//   p.stop();                                                               // SIGTERM, then SIGKILL
//
// The destructor stops a process that still runs. Only the started process
// group is signalled, by its id. A child also dies with the test process, so
// a test killed on a timeout leaves no X server or bus behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace elvane::e2e {

class ChildProcess {
 public:
  struct Options {
    std::string stdoutFile{};  // empty: /dev/null
    std::string stderrFile{};  // empty: /dev/null
    // Extra "NAME=value" entries over this process's environment.
    std::vector<std::string> environment{};
    // When >= 0, this descriptor of the test process becomes descriptor 3 of the child.
    int passFd = -1;
  };

  ChildProcess(std::vector<std::string> argv, Options options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the program could not be started.
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // True while the process has not exited.
  bool running();

  // Waits up to timeout for the process to exit; its exit status (128 + signal
  // when killed), or nullopt while it still runs.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);

  // Ends the process group: SIGTERM, then SIGKILL after a grace period.
  void stop();

  // The captured standard error so far (empty without a file).
  std::string stderrText() const;

 private:
  bool reap(bool block);

  pid_t pid_ = -1;
  std::optional<int> status_;
  Options options_;
};

}  // namespace elvane::e2e
