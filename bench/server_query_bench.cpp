// The server's reads and writes at 5,000, 50,000 and 500,000 records, in process (no HTTP).
//
//   server_query_bench                  every size
//   server_query_bench 5000 50000       these sizes only
//   server_query_bench --keep DIR 500000
//                                       the databases kept in DIR (DIR/500000.db), seeded only
//                                       when missing, so repeated runs (and profiles) skip seeding
//
// Each size gets a fresh database in a temporary folder (or the kept one): half the records are
// one-hour events spread over two years around now on one read calendar, half are tasks, every title from
// bench/titles.h (so "dentist" is in about a quarter of them), each stored through the record
// store and so in the change log: that many entries that cannot be merged. It then times, as
// medians: GET /v1/events for the default 14-day window, GET /v1/search?q=dentist and
// GET /v1/search?q=lisbon%20renew (a rarer phrase), and POST /v1/tasks one after another, with the
// writes per second those give.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/median.h"
#include "bench/titles.h"
#include "server/api/service.h"
#include "server/store/database.h"
#include "server/store/record_store.h"
#include "tests/support/temp_dir.h"

namespace elvane::server {
namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void seed(const std::string& path, int records, Millis now) {
  Database db = Database::open(path);
  db.migrate();
  RecordStore store(db);
  std::mt19937_64 random(42);
  Transaction tx(db);
  store.put("calendar", "bench",
            Json{{"id", "bench"}, {"account_id", "local"}, {"name", "Bench"}, {"read_enabled", true},
                 {"writable", true}, {"access_role", "owner"}, {"is_default_write_target", true}});
  Millis span = 730 * kMillisPerDay;
  for (int i = 0; i < records; ++i) {
    std::string id = "r" + std::to_string(i);
    if (i % 2 == 0) {
      Millis start = now - span / 2 + static_cast<Millis>(random() % static_cast<std::uint64_t>(span));
      start -= start % (15 * kMillisPerMinute);
      store.put("event", id,
                Json{{"id", id}, {"calendar_id", "bench"}, {"title", bench::randomTitle(random)},
                     {"start_at", formatInstant(start)}, {"end_at", formatInstant(start + kMillisPerHour)},
                     {"all_day", false}, {"status", "confirmed"}, {"version", 1}});
    } else {
      store.put("task", id,
                Json{{"id", id}, {"title", bench::randomTitle(random)}, {"status", i % 3 ? "open" : "completed"},
                     {"priority", 4}, {"due_at", nullptr}, {"due_date", nullptr}, {"version", 1}});
    }
  }
  tx.commit();
}

template <typename Call>
double medianMs(int runs, Call&& call) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    Clock::time_point start = Clock::now();
    ApiAnswer answer = call();
    times.push_back(msSince(start));
    if (answer.status >= 400) {
      std::fprintf(stderr, "server_query_bench: a call answered %d\n", answer.status);
      std::exit(1);
    }
  }
  return bench::median(times);
}

void run(int records, const std::string& keep) {
  elvane::testing::TempDir dir;
  std::string path = keep.empty() ? dir.path() + "/elvane.db" : keep + "/" + std::to_string(records) + ".db";
  Millis now = systemNow();
  Clock::time_point seeding = Clock::now();
  if (!std::filesystem::exists(path)) seed(path, records, now);
  double seedSeconds = msSince(seeding) / 1000;
  Service service(Database::open(path), ServiceOptions{});
  double events = medianMs(21, [&] { return service.listEvents({}); });
  double common = medianMs(21, [&] { return service.search({{"q", "dentist"}}); });
  double rare = medianMs(21, [&] { return service.search({{"q", "lisbon renew"}}); });
  int writes = records >= 500'000 ? 21 : 101;
  int n = 0;
  double write = medianMs(writes, [&] {
    std::string id = "w" + std::to_string(now) + "-" + std::to_string(n++);  // new in a kept database too
    return service.createTask(Json{{"id", id}, {"title", "Bench write"}});
  });
  std::printf("%9d  %8.2f  %8.2f  %8.2f  %8.2f  %9.0f  (seeded in %.0f s)\n", records, events, common, rare,
              write, 1000 / write, seedSeconds);
}

}  // namespace
}  // namespace elvane::server

int main(int argc, char** argv) {
  std::vector<int> sizes;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--keep" && i + 1 < argc)
      keep = argv[++i];
    else
      sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) sizes = {5'000, 50'000, 500'000};
  std::printf("  records  events ms  search ms (dentist, lisbon renew)  write ms  writes/s\n");
  for (int records : sizes) elvane::server::run(records, keep);
  return 0;
}
