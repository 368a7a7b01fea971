// Nag planning at scale: 10,000 open tasks planned again after the user's quiet
// hours change, the way PATCH /v1/me does it.
//
//   nag_plan_bench                       both benches
//   nag_plan_bench --benchmark_filter=Service
//
// BM_PlanTenThousand: the planning alone (planNextPing), half the tasks
// "default" and half "daily-until-done", due over the past and the next 30 days.
// BM_ServiceQuietHoursChange: Service::patchMe with new quiet hours on a real
// SQLite database holding those tasks: every task planned, its record stored
// and its change logged, in one transaction.
#include <benchmark/benchmark.h>

#include <vector>

#include "server/api/service.h"
#include "server/jobs/nag_plan.h"
#include "tests/support/temp_dir.h"

namespace elvane::server {
namespace {

constexpr int kTasks = 10'000;
const Millis kNow = *parseInstant("2026-03-02T10:00:00Z");

Millis dueOf(int i) { return kNow + (i % 60 - 30) * kMillisPerDay + (i % 24) * kMillisPerHour; }

void BM_PlanTenThousand(benchmark::State& state) {
  std::vector<NagSubject> tasks;
  for (int i = 0; i < kTasks; ++i)
    tasks.push_back(NagSubject{true, dueOf(i), {}, i % 2 == 0 ? NagPreset::Default : NagPreset::DailyUntilDone});
  int flip = 0;
  for (auto _ : state) {
    NagSettings settings{"America/New_York", QuietHours{(21 + flip++ % 2) * 60, 7 * 60}};
    for (const NagSubject& task : tasks) benchmark::DoNotOptimize(planNextPing(task, settings, std::nullopt, kNow));
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_PlanTenThousand)->Unit(benchmark::kMillisecond);

void BM_ServiceQuietHoursChange(benchmark::State& state) {
  elvane::testing::TempDir dir;
  ServiceOptions options;
  options.clock = [] { return kNow; };
  options.timeZone = "America/New_York";
  Service service(Database::open(dir.path() + "/elvane.db"), options);
  for (int i = 0; i < kTasks; ++i) {
    Json task{{"title", "Task " + std::to_string(i)},
              {"due_at", formatInstant(dueOf(i))},
              {"nag_policy", Json{{"preset", i % 2 == 0 ? "default" : "daily-until-done"}}}};
    if (service.createTask(task).status != 201) state.SkipWithError("a task was refused");
  }
  int flip = 0;
  for (auto _ : state) {
    std::string start = flip++ % 2 == 0 ? "21:00" : "22:00";
    ApiAnswer a = service.patchMe(Json{{"quiet_hours", Json{{"start", start}, {"end", "07:00"}}}});
    if (a.status != 200) state.SkipWithError("the change was refused");
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_ServiceQuietHoursChange)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace elvane::server

BENCHMARK_MAIN();
