// Fuzz target: the quick-add and query parsers on arbitrary text of up to
// 1 KB. Neither may crash (the sanitizers watch memory and undefined
// behaviour), and neither may take long over any input: a parse that runs past
// the time budget twice in a row stops the run with the input saved.
//
// ELVANE_FUZZ_BUDGET_MS sets the budget (default 50 ms, which allows for the
// sanitizers' and the coverage instrumentation's overhead over a few
// milliseconds of an optimised build).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "client/nl/engine_error.h"
#include "client/nl/query.h"
#include "client/nl/quick_add.h"

namespace {

using elvane::nl::CalendarCandidate;

constexpr std::size_t kMaxInput = 1024;

const std::vector<CalendarCandidate>& calendars() {
  static const std::vector<CalendarCandidate> list = {
      {"c1", "Family"}, {"c2", "Work"}, {"c3", "Kids"}, {"c4", "Friends"}, {"c5", "Gym"}};
  return list;
}

double budgetMillis() {
  static const double budget = [] {
    const char* value = std::getenv("ELVANE_FUZZ_BUDGET_MS");
    const double parsed = value ? std::atof(value) : 0;
    return parsed > 0 ? parsed : 50.0;
  }();
  return budget;
}

// Both parsers on the text; a wall-clock time on a Wednesday at 10:00 in a
// zone with clock changes, and one without.
void parseBoth(std::string_view text, bool tokyo) {
  const char* now = tokyo ? "2026-03-11T01:00:00Z" : "2026-03-11T14:00:00Z";
  const char* zone = tokyo ? "Asia/Tokyo" : "America/New_York";
  try {
    (void)elvane::nl::parseQuickAdd(text, elvane::nl::QuickAddOptions{now, zone, calendars()});
  } catch (const elvane::nl::EngineError&) {
  }
  try {
    (void)elvane::nl::parseQuery(text, elvane::nl::QueryOptions{now, zone, calendars()});
  } catch (const elvane::nl::EngineError&) {
  }
}

double timedParse(std::string_view text, bool tokyo) {
  const auto start = std::chrono::steady_clock::now();
  parseBoth(text, tokyo);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;  // not added to the corpus
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool tokyo = size % 2 == 1;
  static bool warm = false;
  if (!warm) {
    // The first parse compiles every pattern and loads the zones.
    parseBoth("", tokyo);
    parseBoth("", !tokyo);
    warm = true;
  }
  if (timedParse(text, tokyo) <= budgetMillis()) return 0;
  // A second slow run rules out a pause of the machine.
  const double again = timedParse(text, tokyo);
  if (again <= budgetMillis()) return 0;
  std::fprintf(stderr, "slow input: %zu bytes took %.1f ms (budget %.1f ms)\n", size, again, budgetMillis());
  std::abort();
}
