// The natural-language parsers' speed and the elvane-nl batch's memory.
//
// Before the Google Benchmark runs, the program prints the distribution of
// single-line parse times over a corpus of realistic lines (the edge-case
// lines of the parsers plus longer lines with several phrases), parsed one at a
// time on one thread with ten calendars: median and 99th percentile per line,
// for parseQuickAdd and parseQuery. The benchmarks then give throughput:
// whole-corpus passes and the casual date facility alone (parses per second).
// Last, when the elvane-nl binary is known, it runs `elvane-nl batch` over
// 100,000 request lines and prints the batch's peak resident memory, and over
// 1,000,000 `dates` lines, file to file, and prints the lines per second.
//
//   nl_bench                         everything
//   nl_bench --benchmark_filter=Dates   only those benchmarks, no per-line or batch report
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "client/nl/casual_dates.h"
#include "client/nl/query.h"
#include "client/nl/quick_add.h"
#include "client/nl/recurrence.h"
#include "client/nl/utf16.h"

namespace elvane::nl {
namespace {

// Wednesday 11 March 2026, 10:00 in New York.
constexpr const char* kNow = "2026-03-11T14:00:00Z";
constexpr const char* kZone = "America/New_York";
// The wall-clock form of kNow in kZone: New York is four hours behind UTC on this date, so 14:00Z
// reads 10:00. parseCasualDates is called below with this value and no zone, so changing kNow or
// kZone means changing this too, or the benchmarks would measure different days.
constexpr CivilDateTime kReference{2026, 3, 11, 10, 0, 0};

const std::vector<CalendarCandidate>& tenCalendars() {
  // Built on the first call and shared afterwards, so callers may keep the reference. The base
  // lines name these calendars: "@F" is a prefix of both Family and Friends, and "Book club" has a
  // space in it, so renaming an entry changes what the lines exercise.
  static const std::vector<CalendarCandidate> list = {
      {"c1", "Family"}, {"c2", "Work"},   {"c3", "Kids"},      {"c4", "Friends"},  {"c5", "Gym"},
      {"c6", "School"}, {"c7", "Travel"}, {"c8", "Birthdays"}, {"c9", "Holidays"}, {"c10", "Book club"}};
  return list;
}

// Fifty lines. Their order matters to corpus(), which picks partners by index, so inserting or
// moving a line changes the joined lines and makes timings hard to compare with earlier runs.
const std::vector<std::string> kQuickAddBase = {
    "dentist next Tue 3pm @Family",
    "Request PTO before \"Doctor\"",
    "pay rent every month on the 1st",
    "standup every weekday at 9:30am",
    "water plants every! 3 days",
    "gym every monday until the 31st",
    "run every day starting tomorrow at 7am",
    "report due end of week",
    "eod",
    "pay bill tomorrow or the 15th",
    "stretch every day until friday",
    "conference tomorrow until friday",
    "stretch every day for 3 times until friday",
    "birthday every year on feb 30",
    "lunch @Gym",
    "lunch @F",
    "lunch @Family+Work",
    "call in 15 minutes",
    "call mom tonight",
    "call @3pm",
    "!1",
    "buy milk",
    "submit expense report by friday 5pm #work p2",
    "book flights for the holidays next month @Travel",
    "take out the trash every tuesday and friday evening",
    "dinner with Sam on March 3rd at 7:30pm @Friends",
    "school pickup every weekday at 3:15pm @Kids",
    "renew passport in 2 weeks !3",
    "quarterly review with the team",
    "team offsite 2026-04-14T09:00 @Work",
    "piano lesson every other thursday at 4pm @Kids",
    "mow the lawn every 2 weeks on saturday",
    "book club the last friday of the month @Book club",
    "send birthday card to grandma on 3/14",
    "pay credit card every month on the 25th !1",
    "call plumber tomorrow morning",
    "yoga mondays and wednesdays at 6am @Gym",
    "dentist appointment in 3 days at noon",
    "finish slides before \"Board meeting\" #work",
    "water the garden daily at 7am",
    "check the smoke alarms every 6 months",
    "vacation 3 - 5 March @Travel",
    "anniversary every year on june 12",
    "grocery run this saturday afternoon",
    "parent teacher conference next wednesday at 5:45pm @School",
    "file taxes by april 15 !1 #finance",
    "oil change every 3 months after completion",
    "clean the fridge every! 2 weeks",
    "weekly planning every monday at 8am @Work",
    "swim practice tues and thurs at 6pm @Kids",
};

// Twenty-five lines, a mix of free-time questions, agenda questions and plain search words, with
// odd inputs such as "free 0 min" kept among them.
const std::vector<std::string> kQueryBase = {
    "what's on @Kids this week",
    "find 1h free on Family+Work Thursday",
    "when am I free tomorrow afternoon",
    "free between 9 and 5 next 2 weeks",
    "free after 5 today",
    "dentist",
    "dentist tomorrow",
    "@Work",
    "open slots for 90 minutes next friday",
    "free 0 min",
    "free this weekend blah",
    "what do I have next week",
    "show me events on Family this month",
    "anything on @Travel next month",
    "agenda tomorrow",
    "find 30 min free on Work friday morning",
    "availability for 2 hours next 3 days",
    "schedule for @School next weekend",
    "when are we free for an hour and a half this week",
    "list events on Gym and Friends today",
    "birthday party",
    "what is on my calendar on march 20",
    "free half an hour before 11 tomorrow",
    "open time next 7 days on Book club",
    "do I have anything on Holidays this year",
};

// The corpus: the base lines, and longer lines that join two or three of them.
std::vector<std::string> corpus(const std::vector<std::string>& base, std::size_t atLeast) {
  std::vector<std::string> lines = base;
  // Growth stops exactly at atLeast; a base already that long is returned as it is. The base must
  // not be empty, because its size is the divisor in the index arithmetic below.
  for (std::size_t i = 0; lines.size() < atLeast; ++i) {
    const std::string& a = base[i % base.size()];
    // Fixed strides instead of random picks give the same corpus on every run. With the fifty
    // quick-add lines, i = 0 joins base[0] and base[3] and, as 0 is divisible by 3, adds base[5];
    // i = 1 joins base[1] and base[10] with no third part. Pairs come round again after
    // base.size() steps, so i = 50 and i = 100 yield the same text.
    const std::string& b = base[(i * 7 + 3) % base.size()];
    std::string line = a + " and " + b;
    if (i % 3 == 0) line += " then " + base[(i * 13 + 5) % base.size()];
    lines.push_back(line);
  }
  return lines;
}

const std::vector<std::string>& quickAddCorpus() {
  // 50 base lines plus 190 joined ones. The static is filled on first use, which happens after
  // main has started, so kQuickAddBase is already constructed by then.
  static const std::vector<std::string> lines = corpus(kQuickAddBase, 240);
  return lines;
}

const std::vector<std::string>& queryCorpus() {
  // 25 base lines plus 195 joined ones, so joined lines weigh more heavily here than in the
  // quick-add corpus.
  static const std::vector<std::string> lines = corpus(kQueryBase, 220);
  return lines;
}

// ---------------------------------------------------------------------------
// Per-line distribution

template <typename Parse>
void reportPerLine(const char* name, const std::vector<std::string>& lines, int rounds, Parse parse) {
  for (const std::string& line : lines) parse(line);  // warm up: patterns, zones, caches
  std::vector<double> micros;
  // Room for all the samples up front, 240 x 50 = 12,000 for quick-add, keeps reallocation and
  // copying from disturbing the caches between two timed parses.
  micros.reserve(lines.size() * rounds);
  for (int round = 0; round < rounds; ++round) {
    for (const std::string& line : lines) {
      const auto start = std::chrono::steady_clock::now();
      parse(line);
      // The clock is read before push_back runs, so storing the sample is not part of it. The cost
      // of reading the clock is, which matters for very short parses.
      micros.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  // Picks an existing sample by rounding the rank down, without interpolation. With 12,000
  // samples, 0.5 gives index 5999 and 0.99 gives index 11879. It relies on the sort above and on
  // at least one sample, since size() - 1 would wrap around on an empty vector.
  const auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
  std::printf("%-14s %zu lines x %d rounds: median %.2f us, p99 %.2f us, max %.2f us\n", name, lines.size(),
              rounds, at(0.5), at(0.99), micros.back());
}

void parseOneQuickAdd(const std::string& line) {
  // Static, so the options and their calendar list are built once. In the per-line report that
  // happens in the warm-up pass, which keeps it out of the samples.
  static const QuickAddOptions options{kNow, kZone, tenCalendars()};
  // DoNotOptimize makes the result count as used, so the compiler can't drop the parse.
  benchmark::DoNotOptimize(parseQuickAdd(std::string_view(line), options));
}

void parseOneQuery(const std::string& line) {
  static const QueryOptions options{kNow, kZone, tenCalendars()};
  benchmark::DoNotOptimize(parseQuery(line, options));
}

// ---------------------------------------------------------------------------
// Throughput

void BM_QuickAddCorpus(benchmark::State& state) {
  const auto& lines = quickAddCorpus();
  for (auto _ : state) {
    for (const std::string& line : lines) parseOneQuickAdd(line);
  }
  // An iteration is a whole pass over the corpus, so the reported time is per 240 lines, while the
  // items rate is in lines per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_QuickAddCorpus)->Unit(benchmark::kMillisecond);

void BM_QueryCorpus(benchmark::State& state) {
  const auto& lines = queryCorpus();
  for (auto _ : state) {
    for (const std::string& line : lines) parseOneQuery(line);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_QueryCorpus)->Unit(benchmark::kMillisecond);

// The casual date facility alone, over the quick-add lines as UTF-16 text.
void BM_CasualDates(benchmark::State& state) {
  std::vector<std::u16string> texts;
  // Converted before the timed loop, so the result covers the date parser without the UTF-8 to
  // UTF-16 step.
  for (const std::string& line : quickAddCorpus()) texts.push_back(toUtf16(line));
  for (auto _ : state) {
    for (const std::u16string& text : texts) benchmark::DoNotOptimize(parseCasualDates(text, kReference));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_CasualDates)->Unit(benchmark::kMillisecond);

// The same over the short edge-case lines only.
void BM_CasualDatesShortLines(benchmark::State& state) {
  std::vector<std::u16string> texts;
  for (const std::string& line : kQuickAddBase) texts.push_back(toUtf16(line));
  for (auto _ : state) {
    for (const std::u16string& text : texts) benchmark::DoNotOptimize(parseCasualDates(text, kReference));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_CasualDatesShortLines)->Unit(benchmark::kMicrosecond);

// The time functions the parsers call on every line.
void BM_ParseInstantInZone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parseInstant(kNow, kZone));
}
BENCHMARK(BM_ParseInstantInZone);

void BM_ZonedFromFields(benchmark::State& state) {
  // The zone is resolved outside the loop, leaving just the conversion from fields to be timed.
  // 15:00 on 17 March falls in daylight time, so it is 19:00 UTC.
  const TimeZone zone = assertZone(kZone);
  for (auto _ : state) benchmark::DoNotOptimize(zonedFromFields(2026, 3, 17, 15, 0, 0, zone));
}
BENCHMARK(BM_ZonedFromFields);

void BM_NextOccurrenceWeekly(benchmark::State& state) {
  // The start is 9:30am in New York on kNow's own day, half an hour before kNow. The rule's next
  // slot after kNow is therefore Thursday at 9:30am, a short walk and the ordinary case.
  const Series series{"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", TimeValue::ofDateTime("2026-03-11T13:30:00.000Z"),
                      kZone};
  for (auto _ : state) benchmark::DoNotOptimize(nextOccurrence(series, kNow, true));
}
BENCHMARK(BM_NextOccurrenceWeekly);

void BM_NextOccurrenceNeverOccurs(benchmark::State& state) {
  // February has no 30th, so no year can match. What is timed is how long the search takes to end
  // without a result.
  const Series series{"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", TimeValue::ofDate("2026-03-11"), kZone};
  for (auto _ : state) benchmark::DoNotOptimize(nextOccurrence(series, kNow, true));
}
BENCHMARK(BM_NextOccurrenceNeverOccurs);

// A sub-day rule limited to a leap day: walked by jumps over the years between.
void BM_NextOccurrenceSecondlyOnALeapDay(benchmark::State& state) {
  // The next 29 February after the start is in 2028, 720 days on. Stepping there seven seconds at
  // a time would take about 8.9 million steps, so a loss of the jumps would show up here at once.
  const Series series{"FREQ=SECONDLY;INTERVAL=7;BYMONTH=2;BYMONTHDAY=29;BYHOUR=20",
                      TimeValue::ofDateTime("2026-03-11T13:30:00.000Z"), kZone};
  for (auto _ : state) benchmark::DoNotOptimize(nextOccurrence(series, kNow, true));
}
BENCHMARK(BM_NextOccurrenceSecondlyOnALeapDay)->Unit(benchmark::kMicrosecond);

// A counted rule with BY parts, walked by the expander from its start years back.
void BM_NextOccurrenceCountedHourlyYearsOn(benchmark::State& state) {
  // BYHOUR=9 leaves one occurrence a day, so about 2,190 of the 5,000 are used up between March
  // 2020 and kNow. The count has not run out, and the search has to account for those earlier days
  // before it can answer.
  const Series series{"FREQ=HOURLY;BYHOUR=9;COUNT=5000", TimeValue::ofDateTime("2020-03-11T09:00:00.000Z"),
                      kZone};
  for (auto _ : state) benchmark::DoNotOptimize(nextOccurrence(series, kNow, true));
}
BENCHMARK(BM_NextOccurrenceCountedHourlyYearsOn)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The batch's memory

#ifdef ELVANE_NL_BINARY
void reportBatchMemory(std::size_t requests) {
  // A writable array, because mkstemp replaces the X characters in place with the name it chose.
  char path[] = "/tmp/elvane_nl_batch_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return;
  // The stream takes over the descriptor, so the fclose below closes both.
  FILE* file = fdopen(fd, "w");
  const auto& quick = quickAddCorpus();
  const auto& queries = queryCorpus();
  Json calendars = Json::array();
  for (const CalendarCandidate& c : tenCalendars()) calendars.push_back(Json{{"id", c.id}, {"name", c.name}});
  for (std::size_t i = 0; i < requests; ++i) {
    Json request;
    if (i % 2 == 0) {
      request = Json{{"cmd", "quick-add"},
                     {"now", kNow},
                     {"tz", kZone},
                     {"calendars", calendars},
                     {"text", quick[i / 2 % quick.size()]}};
    } else {
      request = Json{{"cmd", "query"},
                     {"now", kNow},
                     {"tz", kZone},
                     {"calendars", calendars},
                     {"text", queries[i / 2 % queries.size()]}};
    }
    std::fprintf(file, "%s\n", request.dump().c_str());
  }
  // Closing flushes the buffered requests. It must come before the fork, since the child opens the
  // file by name and would otherwise read a shortened batch.
  std::fclose(file);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(path, O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    execl(ELVANE_NL_BINARY, ELVANE_NL_BINARY, "batch", static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which could otherwise print pending output twice; the report then shows exit
    // 127.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 returns the resource usage of this one child along with its status, so memory used by
  // the benchmark process or another child is not mixed in.
  wait4(child, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  unlink(path);
  // The time spans fork to exit, so process start-up is spread over the lines: 2 s for 100,000
  // lines prints as 20 us/line. Exit -1 means a signal ended the child. Linux gives ru_maxrss in
  // kB, hence the division by 1024.
  std::printf("elvane-nl batch: %zu lines in %.2f s (%.1f us/line), exit %d, peak RSS %.1f MiB\n", requests,
              seconds, seconds * 1e6 / requests, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
              usage.ru_maxrss / 1024.0);
}

// `dates` lines through the whole process, JSON in and out, as a script runs
// it: elvane-nl batch < requests > answers.
void reportDatesBatch(std::size_t requests) {
  char in[] = "/tmp/elvane_nl_dates_XXXXXX";
  char out[] = "/tmp/elvane_nl_answers_XXXXXX";
  const int inFd = mkstemp(in);
  const int outFd = mkstemp(out);
  if (inFd < 0 || outFd < 0) return;
  // mkstemp is needed here just to reserve the name; the child opens the file again for each run.
  close(outFd);
  FILE* file = fdopen(inFd, "w");
  const auto& quick = quickAddCorpus();
  const char* refs[] = {"2026-03-11T10:00:00", "2026-12-19T23:30:00", "2024-02-29T12:00:00"};
  for (std::size_t i = 0; i < requests; ++i) {
    // The corpus size, 240, is a multiple of 3, so a given text keeps the same reference time and
    // the requests repeat after 240 lines.
    Json request{{"cmd", "dates"}, {"ref", refs[i % 3]}, {"text", quick[i % quick.size()]}};
    std::fprintf(file, "%s\n", request.dump().c_str());
  }
  std::fclose(file);
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      dup2(open(in, O_RDONLY), 0);
      // O_TRUNC empties the answers left by the previous run, so all three runs write into a file
      // that starts out empty.
      dup2(open(out, O_WRONLY | O_TRUNC), 1);
      execl(ELVANE_NL_BINARY, ELVANE_NL_BINARY, "batch", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Keeps the highest rate, that of the fastest run, which is the one least slowed by other work
    // on the machine. A run of 4 s over 1,000,000 lines counts as 250,000 lines/s.
    best = std::max(best, requests / seconds);
  }
  unlink(in);
  unlink(out);
  std::printf("elvane-nl batch: %zu dates lines, best of 3: %.0f lines/s (whole process, file to file)\n",
              requests, best);
}
#endif

}  // namespace
}  // namespace elvane::nl

int main(int argc, char** argv) {
  using namespace elvane::nl;
  // With --benchmark_filter only the chosen benchmarks run.
  bool filtered = false;
  // This scan has to come before benchmark::Initialize, which removes the flags it recognises from
  // argv.
  for (int i = 1; i < argc; ++i)
    filtered = filtered || std::string_view(argv[i]).starts_with("--benchmark_filter");
  if (!filtered) {
    reportPerLine("parseQuickAdd", quickAddCorpus(), 50, parseOneQuickAdd);
    reportPerLine("parseQuery", queryCorpus(), 50, parseOneQuery);
    // Pushes the per-line report out before the benchmark library starts printing, so the two stay
    // in order when stdout is a pipe or a file.
    std::fflush(stdout);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#ifdef ELVANE_NL_BINARY
  // The batch reports come after the benchmarks, so the child processes and their large temporary
  // files don't compete with the timed loops.
  if (!filtered) reportBatchMemory(100'000);
  if (!filtered) reportDatesBatch(1'000'000);
#endif
  return 0;
}
