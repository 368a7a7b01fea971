// Fuzz target: any text as an RRULE, on a timed and on an all-day series,
// searched for its next occurrence. No input may crash, and no search may run
// past the time budget twice in a row (ELVANE_FUZZ_RRULE_BUDGET_MS, default
// 2000 ms: the longest bounded searches of sub-day rules take a few hundred
// milliseconds under the sanitizers).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/nl/engine_error.h"
#include "client/nl/recurrence.h"

namespace {

double budgetMillis() {
  static const double budget = [] {
    const char* value = std::getenv("ELVANE_FUZZ_RRULE_BUDGET_MS");
    const double parsed = value ? std::atof(value) : 0;
    return parsed > 0 ? parsed : 2000.0;
  }();
  return budget;
}

void search(const std::string& rule, bool allDay) {
  using namespace elvane::nl;
  const Series series{
      rule, allDay ? TimeValue::ofDate("2026-03-11") : TimeValue::ofDateTime("2026-03-11T10:00:00+01:00"),
      "Europe/Berlin"};
  try {
    (void)nextOccurrence(series, "2026-03-29T00:30:00Z", allDay);
  } catch (const EngineError&) {
  }
}

double timedSearch(const std::string& rule, bool allDay) {
  const auto start = std::chrono::steady_clock::now();
  search(rule, allDay);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256) return -1;
  const std::string rule(reinterpret_cast<const char*>(data), size);
  const bool allDay = size % 2 == 0;
  if (timedSearch(rule, allDay) <= budgetMillis()) return 0;
  const double again = timedSearch(rule, allDay);
  if (again <= budgetMillis()) return 0;
  std::fprintf(stderr, "slow rule: \"%s\" took %.1f ms (budget %.1f ms)\n", rule.c_str(), again,
               budgetMillis());
  std::abort();
}
