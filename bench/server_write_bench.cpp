// Task writes in process (no HTTP): what the service itself can take.
//
//   server_write_bench                     1 and 8 threads, 3 s each, on a fresh database
//   server_write_bench --threads 8 --seconds 5 --log-entries 100000
//
// Each thread calls Service::createTask with a new title as fast as answers
// come (writes that arrive together share a commit). With --log-entries the
// change log first holds that many entries, one new task each. Last, bare
// SQLite on this disk with the server's journal settings: one small insert per
// commit, commits a second, as server_load_bench measures it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_sqlite.h"
#include "bench/titles.h"
#include "server/api/service.h"
#include "server/store/database.h"
#include "server/store/record_store.h"
#include "tests/support/temp_dir.h"

namespace elvane::server {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void seedLog(const std::string& path, long entries) {
  Database db = Database::open(path);
  db.migrate();
  RecordStore records(db);
  std::mt19937_64 random(5);
  const long batch = 10'000;
  for (long done = 0; done < entries; done += batch) {
    Transaction tx(db);
    for (long i = done; i < std::min(done + batch, entries); ++i) {
      std::string id = "seed-task-" + std::to_string(i);
      records.put("task", id,
                  Json{{"id", id},
                       {"title", bench::randomTitle(random)},
                       {"status", "open"},
                       {"priority", 4},
                       {"version", 1}});
    }
    tx.commit();
  }
}

double writesPerSecond(Service& service, int threads, int seconds) {
  std::atomic<long> written{0};
  std::atomic<long> refused{0};
  Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([&, t] {
      std::mt19937_64 random(static_cast<unsigned>(100 + t));
      while (Clock::now() < end) {
        std::string title = bench::randomTitle(random);
        while (!title.empty() && title.back() == ' ') title.pop_back();
        if (service.createTask(Json{{"title", title}}).status == 201)
          ++written;
        else
          ++refused;
      }
    });
  }
  for (std::thread& w : writers) w.join();
  if (refused > 0) std::fprintf(stderr, "server_write_bench: %ld writes refused\n", refused.load());
  return static_cast<double>(written) / seconds;
}

int run(int argc, char** argv) {
  std::vector<int> threadCounts;
  int seconds = 3;
  long logEntries = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto number = [&]() -> long { return i + 1 < argc ? std::atol(argv[++i]) : -1; };
    if (arg == "--threads")
      threadCounts.push_back(static_cast<int>(number()));
    else if (arg == "--seconds")
      seconds = static_cast<int>(number());
    else if (arg == "--log-entries")
      logEntries = number();
    else {
      std::fprintf(stderr, "server_write_bench: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (threadCounts.empty()) threadCounts = {1, 8};
  for (int t : threadCounts)
    if (t < 1 || seconds < 1 || logEntries < 0) {
      std::fprintf(stderr, "server_write_bench: threads and seconds at least 1, log entries 0 or more\n");
      return 2;
    }
  testing::TempDir dir;
  std::string path = dir.path() + "/elvane.db";
  if (logEntries > 0) seedLog(path, logEntries);
  Service service(Database::open(path), ServiceOptions{});
  std::printf("server_write_bench: %ld log entries, %d s a round\n", logEntries, seconds);
  for (int t : threadCounts)
    std::printf("  %2d threads  %9.0f writes / s\n", t, writesPerSecond(service, t, seconds));
  std::printf("  bare SQLite %9.0f commits / s\n", bench::bareSqliteCommits(dir.path()));
  return 0;
}

}  // namespace
}  // namespace elvane::server

int main(int argc, char** argv) { return elvane::server::run(argc, argv); }
