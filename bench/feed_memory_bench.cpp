// Resident memory of the server over eight re-reads of a 20,000-occurrence ICS feed.
//
//   feed_memory_bench
//
// The feed (one event every 28 minutes over the server's window: 20,000 occurrences, its cap)
// is served by a loopback HTTP server in the bench; the service runs in process. The feed is
// linked once, then read again eight times, each time on another of eight threads that stay
// alive, as the server's request threads do. It prints the resident size after the link and
// after each re-read, and the last one over the first.

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/api/service.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

namespace elvane::server {
namespace {

double residentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096 / (1024 * 1024);
}

std::string feedText(Millis now) {
  std::string start = formatInstant(now - 30 * kMillisPerDay);
  std::string stamp;
  for (char c : start.substr(0, 19))
    if (c != '-' && c != ':') stamp += c;
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//Feed//EN\r\nBEGIN:VEVENT\r\nUID:often@bench\r\n"
         "DTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp + "Z\r\nDURATION:PT15M\r\n"
         "RRULE:FREQ=MINUTELY;INTERVAL=28\r\nSUMMARY:Check the sensor\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// A thread that runs what it is given and then waits, alive, for the next.
class Worker {
 public:
  Worker() : thread_([this] { loop(); }) {}
  ~Worker() {
    {
      std::scoped_lock guard(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void run(std::function<void()> job) {
    std::unique_lock guard(lock_);
    job_ = std::move(job);
    wake_.notify_all();
    wake_.wait(guard, [&] { return !job_; });
  }

 private:
  void loop() {
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return stop_ || job_; });
      if (stop_) return;
      job_();
      job_ = nullptr;
      wake_.notify_all();
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::function<void()> job_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace
}  // namespace elvane::server

int main() {
  using namespace elvane::server;
  using elvane::Json;
  std::string feed = feedText(systemNow());
  elvane::testing::LoopbackServer http;
  http.answer("GET", "/feed.ics", {200, feed, "text/calendar"});
  int port = http.port();

  elvane::testing::TempDir dir;
  Service service(Database::open(dir.path() + "/elvane.db"), ServiceOptions{});
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < 9; ++i) workers.push_back(std::make_unique<Worker>());
  std::string accountId;
  workers[0]->run([&] {
    ApiAnswer linked = service.connectAccount(
        Json{{"provider", "ics"}, {"url", "http://127.0.0.1:" + std::to_string(port) + "/feed.ics"}});
    if (linked.status != 201) std::fprintf(stderr, "feed_memory_bench: the link answered %d\n", linked.status);
    accountId = linked.body.value("id", "");
  });
  double first = residentMb();
  std::printf("after the link: %.0f MB\n", first);
  double last = first;
  for (int i = 1; i <= 8; ++i) {
    workers[static_cast<std::size_t>(i)]->run([&] {
      ApiAnswer read = service.syncAccount(accountId);
      if (read.status != 200) std::fprintf(stderr, "feed_memory_bench: a re-read answered %d\n", read.status);
    });
    last = residentMb();
    std::printf("after re-read %d: %.0f MB\n", i, last);
  }
  std::printf("last / first: %.2f\n", last / first);
  workers.clear();
  http.stop();
  return 0;
}
