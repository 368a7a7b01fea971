// ServerProcess: the real elvane-server binary as its own process for a
// bench, on a data folder and a free loopback port, its output in server.log
// and server.err of that folder. The server stops with the object.
//
//   ServerProcess server;
//   if (!server.start(binary, dataDir, /*gzipOnLoopback=*/false)) ...
//   server.port(); server.token();   // the token when the server made a new database
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/child_process.h"

namespace elvane {

class ServerProcess {
 public:
  // Starts the server on dataDir and a free loopback port; true once it listens.
  bool start(const std::string& binary, const std::string& dataDir, bool gzipOnLoopback) {
    std::string log = dataDir + "/server.log";
    // The child empties the log only once it runs: a restart must not read the last run's lines.
    std::remove(log.c_str());
    port_ = 0;
    std::vector<std::string> args = {binary, "--data", dataDir, "--listen", "127.0.0.1:0", "--timezone", "UTC",
                                     "--calendar-refresh", "1440"};
    if (gzipOnLoopback) args.push_back("--gzip-loopback");
    std::fflush(stdout);  // what is printed so far is not the child's to print again
    process_.emplace(args, e2e::ChildProcess::Options{.stdoutFile = log, .stderrFile = dataDir + "/server.err"});
    if (!process_->started()) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (readLog(log)) return true;
      if (!process_->running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Ends the server (SIGTERM, as a user would), waiting for it to exit.
  void stop() { process_.reset(); }

  int port() const { return port_; }
  // The admin token, printed when the server made a new database.
  const std::string& token() const { return token_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  bool readLog(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    bool tokenFollows = false;
    while (std::getline(in, line)) {
      std::size_t first = line.find_first_not_of(' ');
      if (tokenFollows && first != std::string::npos) {
        token_ = line.substr(first);
        tokenFollows = false;
      }
      if (line.find("Admin token") != std::string::npos) tokenFollows = true;
      const std::string listening = "listening on http://127.0.0.1:";
      if (std::size_t at = line.find(listening); at != std::string::npos) {
        port_ = std::atoi(line.c_str() + at + listening.size());
        return port_ > 0;
      }
    }
    return false;
  }

  std::optional<e2e::ChildProcess> process_;  // stopped with the object
  int port_ = 0;
  std::string token_;
};

}  // namespace elvane
