// A first sync of 50,000 records from elvane-server, end to end over loopback.
//
//   first_sync_bench                 5 runs as the server answers this machine (plain),
//                                    then 5 with the server started with --gzip-loopback
//   first_sync_bench --runs 9        more runs of each
//   first_sync_bench --no-gzip       the plain runs only
//   first_sync_bench --server PATH   another elvane-server binary (one without
//                                    --gzip-loopback needs --no-gzip)
//   first_sync_bench --seeded DIR    keep the seeded database in DIR and use it
//                                    again on later calls (seeding takes minutes)
//
// The bench starts the real server binary (a fresh SQLite file in a temporary
// folder, a free loopback port) and seeds it once through the server's own API:
// 25,000 tasks by POST /v1/tasks, and 25,000 events from two ICS feeds that the
// bench serves on loopback itself, linked by POST /v1/accounts/connect. Every
// run then starts the server on a fresh copy of that database, signs in
// (GET /v1/me) and runs the client's SyncEngine into an empty store. A run is
// timed from the first page request to the last page applied (the store turns
// "live"), the server's work included. It prints each run and the median, with
// the machine's load average before and after.
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.h"
#include "bench/server_process.h"
#include "bench/titles.h"
#include "client/core/api_client.h"
#include "client/core/http_client.h"
#include "client/core/json.h"
#include "client/core/store.h"
#include "client/core/sync_engine.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_client.h"
#include "tests/support/test_loop.h"

namespace elvane {
namespace {

namespace fs = std::filesystem;

constexpr int kTasks = 25'000;
constexpr int kFeeds = 2;
constexpr int kEventsPerFeed = 12'500;  // the server takes at most 20,000 events from one feed
constexpr int kSeedingThreads = 4;

std::string loadAverage() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "load average unknown";
  char text[64];
  std::snprintf(text, sizeof text, "load average %.2f, %.2f, %.2f", load[0], load[1], load[2]);
  return text;
}

std::string utcText(std::time_t at, const char* format) {
  std::tm parts{};
  gmtime_r(&at, &parts);
  char text[40];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

// A bench title without the blank it may end in (the server keeps titles as sent).
std::string title(std::mt19937_64& random) {
  std::string out = bench::randomTitle(random);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// An ICS feed of events spread from three weeks ago to a year ahead (the
// server keeps a feed's events from 30 days back to 365 ahead).
std::string feedText(int feed, std::time_t now) {
  std::mt19937_64 random(static_cast<unsigned>(100 + feed));
  std::ostringstream out;
  out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Elvane//first_sync_bench//EN\r\nX-WR-CALNAME:Bench feed "
      << feed << "\r\n";
  std::string stamp = utcText(now, "%Y%m%dT%H%M%SZ");
  std::time_t first = now - 21 * 86400;
  for (int i = 0; i < kEventsPerFeed; ++i) {
    std::time_t start = first + static_cast<std::time_t>(i) * (380LL * 86400 / kEventsPerFeed);
    start -= start % 900;
    std::time_t end = start + 1800 * static_cast<std::time_t>(1 + random() % 4);
    out << "BEGIN:VEVENT\r\nUID:bench-" << feed << "-" << i << "@first-sync.example\r\nDTSTAMP:" << stamp
        << "\r\nDTSTART:" << utcText(start, "%Y%m%dT%H%M%SZ") << "\r\nDTEND:" << utcText(end, "%Y%m%dT%H%M%SZ")
        << "\r\nSUMMARY:" << title(random) << "\r\n";
    if (random() % 2) out << "LOCATION:Room 4B\\, 221 Baker Street\r\n";
    out << "END:VEVENT\r\n";
  }
  out << "END:VCALENDAR\r\n";
  return out.str();
}

bool seedTasks(int port, const std::string& token, std::time_t now) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kSeedingThreads; ++t) {
    threads.emplace_back([&, t] {
      testing::TestHttpClient client(port, std::chrono::seconds(60));
      testing::TestHttpClient::Headers headers = {{"Authorization", "Bearer " + token}};
      std::mt19937_64 random(static_cast<unsigned>(7 + t));
      for (int i = t; i < kTasks; i += kSeedingThreads) {
        Json task = {{"title", title(random)},
                     {"notes", "Ask about the follow-up"},
                     {"priority", 1 + static_cast<int>(random() % 4)},
                     {"due_at", utcText(now + static_cast<std::time_t>(random() % (300 * 86400)),
                                        "%Y-%m-%dT%H:%M:00.000Z")}};
        testing::TestHttpClient::Reply result = client.send("POST", "/v1/tasks", headers, task.dump(), "application/json");
        if (result.status != 201) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (failures != 0) std::fprintf(stderr, "first_sync_bench: %d tasks were refused\n", failures.load());
  return failures == 0;
}

bool seedFeeds(int port, const std::string& token, std::time_t now) {
  testing::LoopbackServer feeds;
  for (int feed = 1; feed <= kFeeds; ++feed)
    feeds.answer("GET", "/feed-" + std::to_string(feed) + ".ics", {200, feedText(feed, now), "text/calendar"});
  int feedPort = feeds.port();

  bool ok = true;
  testing::TestHttpClient client(port, std::chrono::seconds(300));
  testing::TestHttpClient::Headers headers = {{"Authorization", "Bearer " + token}};
  for (int feed = 1; feed <= kFeeds && ok; ++feed) {
    Json body = {{"provider", "ics"},
                 {"url", "http://127.0.0.1:" + std::to_string(feedPort) + "/feed-" + std::to_string(feed) + ".ics"},
                 {"name", "Bench feed " + std::to_string(feed)}};
    testing::TestHttpClient::Reply result =
        client.send("POST", "/v1/accounts/connect", headers, body.dump(), "application/json");
    if (result.status != 201) {
      std::fprintf(stderr, "first_sync_bench: linking feed %d failed: %s\n", feed,
                   result.ok() ? result.body.c_str() : result.error.c_str());
      ok = false;
    }
  }
  return ok;
}

// Seeds a new database in dir; the admin token, or "" when seeding failed.
std::string seed(const std::string& binary, const std::string& dir) {
  ServerProcess server;
  if (!server.start(binary, dir, false) || server.token().empty()) {
    std::fprintf(stderr, "first_sync_bench: %s did not start (see server.log and server.err in %s)\n", binary.c_str(), dir.c_str());
    return {};
  }
  std::time_t now = std::time(nullptr);
  auto start = std::chrono::steady_clock::now();
  if (!seedTasks(server.port(), server.token(), now) || !seedFeeds(server.port(), server.token(), now)) return {};
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seeded %d tasks and %d events through the server's API in %.1f s\n", kTasks, kFeeds * kEventsPerFeed,
              seconds);
  return server.token();
}

// The token of the seeded database in dir: one seeded earlier (its token kept
// beside it), else a new one.
std::string seededToken(const std::string& binary, const std::string& dir) {
  std::string tokenFile = dir + "/token";
  if (std::ifstream kept(tokenFile); kept && fs::exists(dir + "/elvane.db")) {
    std::string token;
    std::getline(kept, token);
    if (!token.empty()) {
      std::printf("seeded database: %s (kept from an earlier call)\n", dir.c_str());
      return token;
    }
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(dir + "/elvane.db" + suffix, ec);
  std::string token = seed(binary, dir);
  if (!token.empty()) std::ofstream(tokenFile) << token << "\n";
  return token;
}

struct Run {
  bool ok = false;
  double seconds = 0;
  std::size_t events = 0;
  std::size_t tasks = 0;
  int pages = 0;
  std::string status;
};

// One first sync from a fresh copy of the seeded database.
Run firstSync(const std::string& binary, const std::string& seeded, const std::string& token, bool gzip) {
  Run run;
  testing::TempDir dir;
  for (const fs::directory_entry& file : fs::directory_iterator(seeded)) {
    if (file.path().filename().string().rfind("elvane.db", 0) == 0)
      fs::copy_file(file.path(), fs::path(dir.path()) / file.path().filename());
  }
  ServerProcess server;
  if (!server.start(binary, dir.path(), gzip)) return run;

  TestLoop loop;
  HttpClient http(loop);
  ApiClient api(http, server.baseUrl(), token);
  std::optional<bool> signedIn;
  RequestHandle me = api.getMe([&](const ApiResponse& response) { signedIn = response.ok(); });
  if (!loop.runUntil([&] { return signedIn.has_value(); }, std::chrono::seconds(30)) || !*signedIn) return run;

  EntityStore store;
  std::optional<std::string> cursor;
  Subscription pages = store.subscribe([&] {
    if (store.getState().cursor == cursor) return;
    cursor = store.getState().cursor;
    ++run.pages;
  });
  SyncEngine engine(api, store, nullptr);
  auto start = std::chrono::steady_clock::now();
  engine.start();
  bool ended = loop.runUntil(
      [&] { return store.getState().status == "live" || store.getState().status == "offline"; },
      std::chrono::seconds(300));
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  engine.stop();
  run.status = ended ? store.getState().status : "timed out";
  run.events = store.getState().entities->event.size();
  run.tasks = store.getState().entities->task.size();
  run.ok = run.status == "live" && run.events == static_cast<std::size_t>(kFeeds * kEventsPerFeed) &&
           run.tasks == static_cast<std::size_t>(kTasks);
  return run;
}

// Runs count first syncs and prints them; false when one fails.
bool series(const char* name, const std::string& binary, const std::string& seeded, const std::string& token,
            bool gzip, int count) {
  std::printf("\n%s (%s)\n", name, loadAverage().c_str());
  std::vector<double> seconds;
  for (int i = 0; i < count; ++i) {
    Run run = firstSync(binary, seeded, token, gzip);
    std::printf("  run %d: %.3f s, %zu events + %zu tasks in %d pages (%s)\n", i + 1, run.seconds, run.events,
                run.tasks, run.pages, run.status.c_str());
    std::fflush(stdout);
    if (!run.ok) return false;
    seconds.push_back(run.seconds);
  }
  std::printf("  median %.3f s, %.0f records/s (%s)\n", bench::median(seconds),
              (kFeeds * kEventsPerFeed + kTasks) / bench::median(seconds), loadAverage().c_str());
  return true;
}

int run(int argc, char** argv) {
  std::string binary = ELVANE_SERVER_PATH;
  std::string seededDir;
  int runs = 5;
  bool gzip = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--server" && i + 1 < argc) {
      binary = argv[++i];
    } else if (arg == "--seeded" && i + 1 < argc) {
      seededDir = argv[++i];
    } else if (arg == "--no-gzip") {
      gzip = false;
    } else {
      std::fprintf(stderr, "usage: first_sync_bench [--runs N] [--server PATH] [--seeded DIR] [--no-gzip]\n");
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  testing::TempDir scratch;
  if (seededDir.empty()) seededDir = scratch.path();
  if (seededDir.empty()) return std::fprintf(stderr, "first_sync_bench: no temporary folder\n"), 1;
  std::string token = seededToken(binary, seededDir);
  if (token.empty()) return 1;
  if (!series("first sync, answers as the server sends them to this machine", binary, seededDir, token, false,
              runs))
    return 1;
  if (gzip && !series("first sync, server started with --gzip-loopback", binary, seededDir, token, true, runs))
    return 1;
  return 0;
}

}  // namespace
}  // namespace elvane

int main(int argc, char** argv) { return elvane::run(argc, argv); }
