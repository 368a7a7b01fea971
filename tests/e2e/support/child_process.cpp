/*
 * Starts a program in a process group of its own, with a merged environment and redirected
 * streams, and takes the whole group down when the object goes. The constructor forks and records
 * the pid; from then on reap is the one place that collects the exit status, and running,
 * waitForExit and stop go through it. A failed fork leaves no pid to act on.
 */
#include "tests/e2e/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace elvane::e2e {

namespace {

// A later entry replaces an earlier one of the same name but keeps its place, so an extra "TZ=UTC"
// wins over the inherited TZ.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> entries;
  std::vector<std::string> order;
  auto put = [&](const std::string& entry) {
    std::string name = entry.substr(0, entry.find('='));
    if (!entries.count(name)) order.push_back(name);
    entries[name] = entry;
  };
  for (char** e = environ; *e; ++e) put(*e);
  for (const std::string& entry : extra) put(entry);
  std::vector<std::string> out;
  for (const std::string& name : order) out.push_back(entries[name]);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, Options options) : options_(std::move(options)) {
  // All strings and pointer arrays are built before the fork, because a child forked from a
  // threaded process must not allocate memory before execve.
  std::vector<std::string> env = mergedEnvironment(options_.environment);
  std::vector<char*> argp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out = options_.stdoutFile.empty() ? "/dev/null" : options_.stdoutFile;
  const std::string err = options_.stderrFile.empty() ? "/dev/null" : options_.stderrFile;
  const pid_t parent = getpid();

  pid_t pid = fork();
  if (pid < 0) return;
  if (pid == 0) {
    // In the child: its own process group, gone when the test process goes
    // (even when the test is killed), then the program.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect sends no signal; the changed parent pid reveals
    // it.
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    // A blocked signal would stay blocked across execve, SIGTERM included.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0) _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    if (options_.passFd >= 0 && dup2(options_.passFd, 3) < 0) _exit(127);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first.
  setpgid(pid, pid);
  pid_ = pid;
}

ChildProcess::~ChildProcess() { stop(); }

// Returns true once there is nothing left to wait for. The status is kept, since waitpid can
// deliver it just once.
bool ChildProcess::reap(bool block) {
  if (pid_ <= 0 || status_) return true;
  int status = 0;
  pid_t got = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (got == 0) return false;
  if (got < 0) {
    status_ = -1;
    return true;
  }
  // Death by a signal follows the shell's convention: SIGKILL, 9, gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool ChildProcess::running() { return pid_ > 0 && !reap(false); }

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  if (!status_) {
    // The negative pid addresses the whole group, helpers included.
    kill(-pid_, SIGTERM);
    if (!waitForExit(std::chrono::seconds(10))) {
      kill(-pid_, SIGKILL);
      reap(true);
    }
  }
  // Whatever the group started and left behind (WebKit's helpers go by
  // themselves once their parent is gone).
  kill(-pid_, SIGKILL);
}

std::string ChildProcess::stderrText() const {
  if (options_.stderrFile.empty()) return "";
  std::ifstream in(options_.stderrFile);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace elvane::e2e
