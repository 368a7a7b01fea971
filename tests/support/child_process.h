// ChildProcess: a program a test runs beside it (a calendar server on a loopback port), from
// start() until stop() or destruction, which end it with SIGTERM and wait for it to exit.
//
//   ChildProcess radicale("radicale");
//   int port = ChildProcess::freeLoopbackPort();
//   radicale.start({"/usr/bin/radicale", "--config", config}, [&] { return ChildProcess::accepting(port); });
//   radicale.stop();
//
// start() throws when the program is not installed, cannot be started, exits before it is ready
// or is not ready() within twenty seconds (then it is ended first). The program is ended too
// when the test process dies without stopping it (a crash, an abort), so that no server outlives
// its test and keeps the test run's output open.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace elvane::testing {

class ChildProcess {
 public:
  explicit ChildProcess(std::string name) : name_(std::move(name)) {}
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // args[0] is the program's path.
  void start(std::vector<std::string> args, const std::function<bool()>& ready) {
    if (pid_ > 0) return;
    if (args.empty() || access(args[0].c_str(), X_OK) != 0)
      throw std::runtime_error(name_ + " is not installed (scripts/install-deps.sh installs it)");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start " + name_);
    if (pid_ == 0) {
      // In the child only calls that are safe after fork() in a threaded process, up to exec.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 400; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error(name_ + " exited at start");
      }
      if (ready()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    throw std::runtime_error(name_ + " did not start answering");
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool running() const { return pid_ > 0; }

  // A loopback port nothing listens on now.
  static int freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    socklen_t length = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      if (fd >= 0) close(fd);
      throw std::runtime_error("no free loopback port");
    }
    close(fd);
    return ntohs(addr.sin_port);
  }

  // Whether something accepts connections on the loopback port.
  static bool accepting(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(port);
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
    return ok;
  }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
  }

  std::string name_;
  pid_t pid_ = -1;
};

}  // namespace elvane::testing
