// Keystroke to painted answer in the real window, under an Xvfb of its own.
//
//   build/<tree>/bench/typing_latency_bench [--agenda-events N] [--tasks N]
//
// --agenda-events N links a loopback ICS feed of N events over the agenda's
// fourteen days; --tasks N creates N tasks through the server's API and types
// over the Tasks view. Any other argument is an error.
//
// Starts the local demo server and the program with its latency probe on
// (ELVANE_LATENCY_PROBE=1), signs in, then types realistic lines with xdotool
// at a human pace, 40 ms between keys:
//   - quick add: 200 keystrokes, each line committed with Enter and the box
//     opened again with "q"; every keystroke's preview is measured;
//   - search: 200 keystrokes, a short pause after each word as people make;
//     only keystrokes whose answer was shown are measured (the others were
//     overtaken within search's 80 ms pause), and the time spent in that pause
//     and on the server is reported apart from the rest.
// The probe measures in the page, from the input event to the end of the
// rendering step of the frame that shows the answer. The floor is a bare
// WebKitGTK text field (bare_webkit_window --input) measured the same way,
// typed into before and after the program. Prints, per overlay and the floor,
// with the size it ran over:
//   quick add over 700 agenda events: median 2.1 ms, mean 2.4 ms, p95 4.0 ms, max 9.3 ms over 200 keystrokes
#include <algorithm>
#include <chrono>
#include <numeric>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/agenda_feed.h"
#include "tests/e2e/support/child_process.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/webdriver_session.h"
#include "tests/support/loopback_server.h"

namespace {

using namespace elvane::e2e;

constexpr int kKeystrokes = 200;
constexpr const char* kKeyDelayMs = "40";

const std::vector<std::string> kQuickAddLines = {
    "dentist next Tue 3pm @Family",
    "water plants every! 3 days",
    "pay rent every month on the 1st !2 #home",
    "call mom tomorrow at 5pm nag me daily",
    "Request PTO before \"Doctor\" 3 days",
    "standup every weekday at 9:30 @Work",
    "buy a present for Maya friday @Kids !1",
    "renew passport in 2 weeks #admin",
};

const std::vector<std::string> kSearchLines = {
    "what's on this week",
    "find 1h free on Family+Work Thursday",
    "dentist",
    "what's on @Kids tomorrow",
    "free between 9 and 5 next 2 weeks",
    "lunch with Alex",
    "when am I free tomorrow afternoon",
    "open slots for 90 minutes next friday",
};

struct Sample {
  double ms = 0;      // input event to painted answer
  double waited = 0;  // of which the pause and the server
};

// The probe's lines for one overlay, from the program's standard error.
std::vector<Sample> samples(const std::string& output, const std::string& overlay) {
  std::vector<Sample> out;
  const std::regex line("elvane: latency " + overlay + ": ([0-9.]+) ms, waited ([0-9.]+) ms");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
    out.push_back({std::stod((*it)[1].str()), std::stod((*it)[2].str())});
  return out;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank.
  std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double mean(const std::vector<double>& values) {
  return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

void printLine(const std::string& name, const std::vector<double>& values, const std::string& unit) {
  std::printf("%s: median %.1f ms, mean %.1f ms, p95 %.1f ms, max %.1f ms over %zu %s\n", name.c_str(),
              percentile(values, 50), mean(values), percentile(values, 95), percentile(values, 100), values.size(),
              unit.c_str());
}

// The words of the lines, in order, until n keystrokes (characters) are used.
std::vector<std::vector<std::string>> linesOfKeystrokes(const std::vector<std::string>& lines, int n) {
  std::vector<std::vector<std::string>> out;
  for (std::size_t i = 0; n > 0; ++i) {
    std::string line = lines[i % lines.size()];
    if (static_cast<int>(line.size()) > n) line.resize(static_cast<std::size_t>(n));
    n -= static_cast<int>(line.size());
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
      std::size_t space = line.find(' ', at);
      std::size_t end = space == std::string::npos ? line.size() : space + 1;
      words.push_back(line.substr(at, end - at));
      at = end;
    }
    out.push_back(words);
  }
  return out;
}

bool waitForCount(WebDriverSession& web, const std::string& overlay, std::size_t n) {
  return waitUntil([&] { return samples(web.programOutput(), overlay).size() >= n; }, std::chrono::seconds(20));
}

int fail(const std::string& what) {
  std::fprintf(stderr, "typing_latency_bench: %s\n", what.c_str());
  return 1;
}

struct Options {
  int agendaEvents = 0;
  int tasks = 0;
};

// Reads the command line; an error message for anything it does not take.
std::optional<Options> readOptions(int argc, char** argv, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    int* value = name == "--agenda-events" ? &options.agendaEvents : name == "--tasks" ? &options.tasks : nullptr;
    if (!value) {
      error = "unknown option " + name + " (it takes --agenda-events N and --tasks N)";
      return std::nullopt;
    }
    if (i + 1 >= argc || std::string(argv[i + 1]).find_first_not_of("0123456789") != std::string::npos ||
        std::string(argv[i + 1]).empty() || std::string(argv[i + 1]).size() > 7) {
      error = name + " takes a count";
      return std::nullopt;
    }
    *value = std::stoi(argv[++i]);
  }
  return options;
}

// The floor: `keystrokes` keys typed into a bare WebKitGTK text field.
std::optional<std::vector<double>> typeIntoBareInput(DesktopSession& desktop, int keystrokes, int run) {
  ChildProcess bare({ELVANE_BASELINE_BINARY, "--input"},
                    ChildProcess::Options{.stderrFile = desktop.folder() + "/bare-input" + std::to_string(run) + ".err"});
  if (!desktop.waitForWindow("Baseline input")) return std::nullopt;
  if (!waitUntil([&] { return bare.stderrText().find("first frame") != std::string::npos; })) return std::nullopt;
  auto window = desktop.findWindow("Baseline input");
  if (!window || !desktop.xdotool({"windowfocus", "--sync", *window})) return std::nullopt;
  std::size_t typed = 0;
  for (const auto& words : linesOfKeystrokes(kQuickAddLines, keystrokes)) {
    std::string line;
    for (const std::string& word : words) line += word;
    if (!desktop.xdotool({"type", "--delay", kKeyDelayMs, line})) return std::nullopt;
    typed += line.size();
    if (!waitUntil([&] { return samples(bare.stderrText(), "Bare input").size() >= typed; }, std::chrono::seconds(20)))
      return std::nullopt;
    desktop.xdotool({"key", "ctrl+a", "BackSpace"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    typed = samples(bare.stderrText(), "Bare input").size();
  }
  std::vector<double> out;
  for (const Sample& sample : samples(bare.stderrText(), "Bare input")) out.push_back(sample.ms);
  desktop.closeWindow(*window);
  bare.waitForExit(kPatience);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string optionError;
  const std::optional<Options> options = readOptions(argc, argv, optionError);
  if (!options) {
    std::fprintf(stderr, "typing_latency_bench: %s\n", optionError.c_str());
    return 64;
  }
  std::string over = "over the demo";
  if (options->agendaEvents > 0) over = "over " + std::to_string(options->agendaEvents) + " agenda events";
  if (options->tasks > 0) over = "over " + std::to_string(options->tasks) + " tasks";
  if (options->agendaEvents > 0 && options->tasks > 0)
    over = "over " + std::to_string(options->agendaEvents) + " agenda events and " + std::to_string(options->tasks) +
           " tasks";

  DesktopSession desktop;
  if (!desktop.ready()) return fail("no X display (Xvfb) or session bus");
  // The floor before the program, and again after it.
  std::optional<std::vector<double>> floor = typeIntoBareInput(desktop, kKeystrokes / 2, 0);
  if (!floor) return fail("the bare WebKitGTK input did not report its keystrokes");

  DemoServer server(desktop);
  if (!server.ready()) return fail("the demo server did not start: " + server.error());
  elvane::testing::LoopbackServer feeds;
  if (options->agendaEvents > 0 && !elvane::bench::linkAgendaFeed(server, feeds, options->agendaEvents))
    return fail("the agenda feed could not be linked");
  for (int i = 0; i < options->tasks; ++i) {
    if (!server.send("POST", "/v1/tasks", elvane::Json{{"title", "Seeded task " + std::to_string(i)}}))
      return fail("task " + std::to_string(i) + " could not be made");
  }
  WebDriverSession web(desktop, {.arguments = {},
                                 .rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + server.address(),
                                                 "ELVANE_LATENCY_PROBE=1"}});
  if (!web.ready()) return fail("the window did not open: " + web.lastError());
  if (!signInAndWaitForLive(web, server.token())) return fail("signing in failed: " + web.lastError());
  if (options->tasks > 0) {
    if (!waitUntil([&] { return openView(web, "Tasks"); }) || !web.waitForElement("ul.tasks li"))
      return fail("the Tasks view did not open");
  }
  // The first sync settles (every seeded record in the store).
  std::this_thread::sleep_for(std::chrono::seconds(1 + (options->tasks + options->agendaEvents) / 5000));
  if (auto window = desktop.findWindow("Elvane")) desktop.xdotool({"windowfocus", "--sync", *window});

  // Quick add: every keystroke's preview.
  std::size_t typed = 0;
  for (const auto& words : linesOfKeystrokes(kQuickAddLines, kKeystrokes)) {
    if (!desktop.xdotool({"key", "q"}) || !web.waitForElement(".qa[aria-label='Quick add'] input"))
      return fail("quick add did not open");
    std::string line;
    for (const std::string& word : words) line += word;
    if (!desktop.xdotool({"type", "--delay", kKeyDelayMs, line})) return fail("xdotool could not type");
    typed += line.size();
    if (!waitForCount(web, "Quick add", typed)) return fail("the probe did not report every keystroke");
    if (!desktop.xdotool({"key", "Return"})) return fail("xdotool could not press Enter");
    waitUntil([&] { return web.findAll(".qa-overlay").empty(); });
  }

  // Search: the answered keystrokes, a pause after every word.
  if (!desktop.xdotool({"key", "slash"}) || !web.waitForElement(".qa[aria-label='Search'] input"))
    return fail("search did not open");
  std::size_t answered = 0;
  for (const auto& words : linesOfKeystrokes(kSearchLines, kKeystrokes)) {
    for (const std::string& word : words) {
      if (!desktop.xdotool({"type", "--delay", kKeyDelayMs, word})) return fail("xdotool could not type");
      waitForCount(web, "Search", answered + 1);
      answered = samples(web.programOutput(), "Search").size();
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    if (!desktop.xdotool({"key", "ctrl+a", "BackSpace"})) return fail("xdotool could not clear the field");
  }
  web.quit();
  server.stop();
  std::optional<std::vector<double>> floorAfter = typeIntoBareInput(desktop, kKeystrokes / 2, 1);
  if (!floorAfter) return fail("the bare WebKitGTK input did not report its keystrokes");
  floor->insert(floor->end(), floorAfter->begin(), floorAfter->end());

  const std::string output = web.programOutput();
  std::vector<double> quickAdd, search, searchWaits, searchWhole;
  for (const Sample& s : samples(output, "Quick add")) quickAdd.push_back(s.ms);
  for (const Sample& s : samples(output, "Search")) {
    search.push_back(s.ms - s.waited);
    searchWaits.push_back(s.waited);
    searchWhole.push_back(s.ms);
  }
  printLine("quick add " + over, quickAdd, "keystrokes");
  printLine("search " + over, search, "answered keystrokes, pause and server taken out");
  printLine("search " + over + ", pause and server", searchWaits, "answered keystrokes");
  printLine("search " + over + ", whole", searchWhole, "answered keystrokes");
  printLine("bare WebKitGTK input (the floor)", *floor, "keystrokes");
  std::printf("quick add mean above the floor: %+.1f ms\n", mean(quickAdd) - mean(*floor));
  return 0;
}
