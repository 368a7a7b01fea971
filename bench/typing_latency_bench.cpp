// Keystroke to painted answer in the real window, under an Xvfb of its own.
//
//   build/<tree>/bench/typing_latency_bench           (no arguments)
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
// rendering step of the frame that shows the answer. Prints, per overlay:
//   quick add: median 2.1 ms, p95 4.0 ms, max 9.3 ms over 200 keystrokes
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/webdriver_session.h"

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

void printLine(const std::string& name, const std::vector<double>& values, const std::string& unit) {
  std::printf("%s: median %.1f ms, p95 %.1f ms, max %.1f ms over %zu %s\n", name.c_str(), percentile(values, 50),
              percentile(values, 95), percentile(values, 100), values.size(), unit.c_str());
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

}  // namespace

int main() {
  DesktopSession desktop;
  if (!desktop.ready()) return fail("no X display (Xvfb) or session bus");
  DemoServer server(desktop);
  if (!server.ready()) return fail("the demo server did not start: " + server.error());
  WebDriverSession web(desktop, {.arguments = {},
                                 .rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + server.address(),
                                                 "ELVANE_LATENCY_PROBE=1"}});
  if (!web.ready()) return fail("the window did not open: " + web.lastError());
  if (!signInAndWaitForLive(web, server.token())) return fail("signing in failed: " + web.lastError());
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the first sync settles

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

  const std::string output = web.programOutput();
  std::vector<double> quickAdd, search, searchWaits, searchWhole;
  for (const Sample& s : samples(output, "Quick add")) quickAdd.push_back(s.ms);
  for (const Sample& s : samples(output, "Search")) {
    search.push_back(s.ms - s.waited);
    searchWaits.push_back(s.waited);
    searchWhole.push_back(s.ms);
  }
  printLine("quick add", quickAdd, "keystrokes");
  printLine("search", search, "answered keystrokes, pause and server taken out");
  printLine("search, pause and server", searchWaits, "answered keystrokes");
  printLine("search, whole", searchWhole, "answered keystrokes");
  return 0;
}
