// Sync pages through JSON parsing and the entity store.
//
//   store_bench                 Google Benchmark runs: changes/s and JSON bytes/s
//   store_bench --memory        peak resident memory of a store of 50,000 records,
//                               as a ratio to the size of their JSON text
//   store_bench --memory-changes-last   the same with `changes` last in each page
//
// Pages hold 500 realistic records, half events and half tasks, with every field
// the server sends and titles of 20 to 80 characters.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/titles.h"
#include "client/core/json.h"
#include "client/core/store.h"
#include "client/core/sync_page.h"

namespace elvane {
namespace {

constexpr int kPageSize = 500;

class RecordMaker {
 public:
  explicit RecordMaker(unsigned seed) : random_(seed) {}

  std::string uuid() {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) {
      if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
      out += hex[random_() % 16];
    }
    return out;
  }

  std::string title() { return bench::randomTitle(random_); }

  std::string instant(int dayOffset) {
    char text[40];
    std::snprintf(text, sizeof text, "2026-%02d-%02dT%02d:%02d:00.000Z", 1 + (dayOffset / 28) % 12,
                  1 + dayOffset % 28, static_cast<int>(random_() % 24), static_cast<int>(random_() % 4) * 15);
    return text;
  }

  Json event(const std::string& id) {
    int day = static_cast<int>(random_() % 336);
    bool recurring = random_() % 5 == 0;
    return Json{{"id", id},
                {"calendar_id", calendars_[random_() % 4]},
                {"title", title()},
                {"location", random_() % 2 ? Json("Room 4B, 221 Baker Street") : Json(nullptr)},
                {"start_at", instant(day)},
                {"end_at", instant(day)},
                {"all_day", false},
                {"start_date", nullptr},
                {"status", "confirmed"},
                {"series_id", recurring ? Json(uuid()) : Json(nullptr)},
                {"recurrence", recurring ? Json{{"rrule", "FREQ=WEEKLY;BYDAY=TU"}} : Json(nullptr)},
                {"dependency_count", static_cast<int>(random_() % 3)},
                {"overlay", Json{{"notes", "Bring the insurance card"}}},
                {"push_state", nullptr}};
  }

  Json task(const std::string& id) {
    int day = static_cast<int>(random_() % 336);
    std::string due = instant(day);
    return Json{{"id", id},
                {"title", title()},
                {"notes", "Ask about the follow-up"},
                {"project", nullptr},
                {"priority", 1 + static_cast<int>(random_() % 4)},
                {"due_at", due},
                {"due_date", nullptr},
                {"rrule", nullptr},
                {"recurrence_mode", nullptr},
                {"status", "open"},
                {"completed_at", nullptr},
                {"target_calendar_id", calendars_[random_() % 4]},
                {"time_block", nullptr},
                {"nag_policy", Json{{"preset", "default"}}},
                {"deadline", due},
                {"version", 1},
                {"urgency", nullptr},
                {"next_nag_at", nullptr},
                {"has_orphaned_dependency", false},
                {"created_at", instant(day)},
                {"updated_at", instant(day)}};
  }

  // One page as the server would send it and HttpClient hands it over (with
  // kSyncPagePadding bytes of spare capacity); every id is new. The list of
  // changes comes first, or after the cursor and the flag when changesLast is set.
  std::string page(int number, bool changesLast = false) {
    std::string text = pageText(number, changesLast);
    text.reserve(text.size() + kSyncPagePadding);
    return text;
  }

 private:
  std::string pageText(int number, bool changesLast) {
    Json changes = Json::array();
    for (int i = 0; i < kPageSize; ++i) {
      std::string id = uuid();
      bool isEvent = i % 2 == 0;
      changes.push_back(Json{{"entity_type", isEvent ? "event" : "task"},
                             {"id", id},
                             {"op", "upsert"},
                             {"data", isEvent ? event(id) : task(id)}});
    }
    if (changesLast)
      return Json{
          {"next_cursor", std::to_string(number)}, {"has_more", true}, {"changes", std::move(changes)}}
          .dump();
    return Json{{"changes", std::move(changes)}, {"next_cursor", std::to_string(number)}, {"has_more", true}}
        .dump();
  }

  std::mt19937_64 random_;
  std::vector<std::string> calendars_{uuid(), uuid(), uuid(), uuid()};
};

void applyPageText(EntityStore& store, const std::string& text) {
  auto page = readSyncPage(text);
  SyncPage& read = *page;
  store.applyChanges(std::move(read.changes));
  store.setCursor(read.nextCursor);
}

// Pages of new records into a store that grows to about 50,000 records, then starts over.
void BM_ApplyNewRecordPages(benchmark::State& state) {
  RecordMaker maker(7);
  std::vector<std::string> pages;
  for (int i = 0; i < 100; ++i) pages.push_back(maker.page(i));
  std::size_t bytes = 0;
  std::size_t next = 0;
  auto store = std::make_unique<EntityStore>();
  Subscription observer = store->subscribe([] {});
  for (auto _ : state) {
    applyPageText(*store, pages[next]);
    bytes += pages[next].size();
    if (++next == pages.size()) {
      state.PauseTiming();
      next = 0;
      store->reset();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * kPageSize);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ApplyNewRecordPages)->Unit(benchmark::kMillisecond);

// Pages that replace records already held in a store of 50,000, while an
// observer keeps every earlier snapshot of the last ten pages alive.
void BM_ReplaceRecordsInLargeStore(benchmark::State& state) {
  RecordMaker maker(11);
  std::vector<std::string> pages;
  for (int i = 0; i < 100; ++i) pages.push_back(maker.page(i));
  EntityStore store;
  for (const std::string& page : pages) applyPageText(store, page);
  std::vector<StoreState> held;
  Subscription observer = store.subscribe([&] {
    held.push_back(store.getState());
    if (held.size() > 10) held.erase(held.begin());
  });
  std::size_t bytes = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    applyPageText(store, pages[next]);
    bytes += pages[next].size();
    next = (next + 1) % pages.size();
  }
  state.SetItemsProcessed(state.iterations() * kPageSize);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ReplaceRecordsInLargeStore)->Unit(benchmark::kMillisecond);

// Parsing and reading the page into changes, without the store, for comparison.
void BM_ParseAndReadPage(benchmark::State& state) {
  RecordMaker maker(13);
  std::string page = maker.page(0);
  for (auto _ : state) benchmark::DoNotOptimize(readSyncPage(page));
  state.SetItemsProcessed(state.iterations() * kPageSize);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ParseAndReadPage)->Unit(benchmark::kMillisecond);

// Only the JSON tree of the page (nlohmann), for comparison.
void BM_ParsePageOnly(benchmark::State& state) {
  RecordMaker maker(13);
  std::string page = maker.page(0);
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(page));
  state.SetItemsProcessed(state.iterations() * kPageSize);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ParsePageOnly)->Unit(benchmark::kMillisecond);

long statusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

// Fills a store with 100 pages (50,000 records), one page of text alive at a time.
// The order of the page's members matters to the parser: when the changes come
// first, it copies them once as the page object grows, which leaves every
// record without spare room; when they come last, nothing is copied.
int measureMemory(bool changesLast) {
  RecordMaker maker(17);
  long baseline = statusKilobytes("VmHWM:");
  double recordBytes = 0;
  EntityStore store;
  for (int i = 0; i < 100; ++i) {
    std::string text = maker.page(i, changesLast);
    // The size of the records' own JSON text, without the change envelope.
    Json parsed = Json::parse(text);
    for (const Json& change : parsed["changes"])
      recordBytes += static_cast<double>(change["data"].dump().size());
    applyPageText(store, text);
  }
  long peak = statusKilobytes("VmHWM:");
  long resident = statusKilobytes("VmRSS:");
  std::size_t held = store.getState().entities->event.size() + store.getState().entities->task.size();
  std::printf("records held: %zu (changes %s in each page)\n", held, changesLast ? "last" : "first");
  std::printf("JSON text of the records: %.1f MB\n", recordBytes / 1e6);
  std::printf("peak resident memory: baseline %.1f MB, after %.1f MB (now resident %.1f MB)\n",
              baseline / 1e3, peak / 1e3, resident / 1e3);
  std::printf("peak growth / JSON size: %.2f\n", (peak - baseline) * 1e3 / recordBytes);
  struct mallinfo2 heap = mallinfo2();
  std::printf("heap in use: %.1f MB (%.2f x the JSON size)\n", static_cast<double>(heap.uordblks) / 1e6,
              static_cast<double>(heap.uordblks) / recordBytes);
  return 0;
}

}  // namespace
}  // namespace elvane

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--memory") == 0) return elvane::measureMemory(false);
    if (std::strcmp(argv[i], "--memory-changes-last") == 0) return elvane::measureMemory(true);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
