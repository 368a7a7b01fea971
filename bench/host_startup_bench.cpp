// Start-up of the elvane window under Xvfb.
//
//   build/bench/bench/host_startup_bench [runs]      (default 10)
//
// For each run: the wall time from starting the program to the first frame of
// the page on screen (the program reports it with ELVANE_STARTUP_PROBE=1, on
// the monotonic clock), then the window is closed. Each run also starts the
// baseline, bare_webkit_window (a GTK window with a WebKitGTK view and a
// trivial page, reporting its first frame the same way), the two alternating
// which goes first; the ratio of the medians is printed. In the first two runs
// each program idles three seconds after its frame and the proportional and
// resident memory of its whole process tree (the web and network processes
// included) is read from /proc; the second run's figures are printed.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.h"
#include "bench/process_memory.h"
#include "tests/e2e/support/desktop_session.h"

namespace {

using namespace elvane::e2e;
using elvane::bench::median;
using elvane::bench::Memory;
using elvane::bench::memoryOf;
using elvane::bench::processTree;

long long monotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The monotonic time of a stage the program reported ("elvane: <stage> at <us> us").
std::optional<long long> stageMicros(const std::string& stderrText, const std::string& stage) {
  const std::string marker = "elvane: " + stage + " at ";
  std::size_t at = stderrText.find(marker);
  if (at == std::string::npos) return std::nullopt;
  return std::stoll(stderrText.substr(at + marker.size()));
}

const char* const kStages[] = {"started",     "display open", "window shown", "root made",
                               "page loaded", "first frame",  "tray made"};

// One start of a program: the time from exec to its first frame and the time of
// each stage it reported, and (when asked) its idle memory; then its window closes.
struct Start {
  double firstFrame = 0;
  std::map<std::string, double> stages;
  std::pair<long, long> memory;  // Pss, Rss in kB
};

std::optional<Start> startOnce(DesktopSession& desktop, bool baseline, int run, bool measureMemory) {
  const long long started = monotonicMicros();
  std::unique_ptr<ChildProcess> child;
  std::optional<ElvaneProcess> app;
  if (baseline) {
    child = std::make_unique<ChildProcess>(
        std::vector<std::string>{ELVANE_BASELINE_BINARY},
        ChildProcess::Options{.stderrFile = desktop.folder() + "/baseline" + std::to_string(run) + ".err"});
  } else {
    app.emplace(desktop, ElvaneProcess::Options{.environment = {"ELVANE_STARTUP_PROBE=1"},
                                                .name = "run" + std::to_string(run)});
  }
  ChildProcess& process = baseline ? *child : app->process();
  std::optional<long long> frame;
  if (!waitUntil([&] { return (frame = stageMicros(process.stderrText(), "first frame")).has_value(); })) {
    std::cerr << (baseline ? "baseline" : "elvane") << " run " << run << ": no first frame\n"
              << process.stderrText();
    return std::nullopt;
  }
  Start start;
  start.firstFrame = (*frame - started) / 1000.0;
  const std::string output = process.stderrText();
  for (const char* stage : kStages) {
    if (auto at = stageMicros(output, stage)) start.stages[stage] = (*at - started) / 1000.0;
  }
  if (measureMemory) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (int pid : processTree(process.pid())) {
      const Memory memory = memoryOf(pid);
      start.memory.first += memory.pss;
      start.memory.second += memory.rss;
    }
  }
  auto window = desktop.findWindow(baseline ? "Baseline window" : "Elvane");
  if (window) desktop.closeWindow(*window);
  if (process.waitForExit(kPatience) != 0) std::cerr << "run " << run << ": did not exit with 0\n";
  return start;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  DesktopSession desktop;
  if (!desktop.ready()) {
    std::cerr << "host_startup_bench: no X server or session bus\n";
    return 1;
  }

  // Runs alternate, the baseline first in even runs and second in odd ones, so
  // a machine that is busier for a while weighs on both alike.
  std::vector<double> elvane, baseline;
  std::map<std::string, std::vector<double>> stageMillis;
  std::vector<double> baselineStarted;  // exec to its main(): loading and relocating libraries
  std::pair<long, long> elvaneMemory, baselineMemory;
  for (int run = 0; run < runs; ++run) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool isBaseline = (turn == 0) == (run % 2 == 0);
      std::optional<Start> start = startOnce(desktop, isBaseline, run, run < 2);
      if (!start) return 1;
      if (isBaseline) {
        baseline.push_back(start->firstFrame);
        if (start->stages.count("started")) baselineStarted.push_back(start->stages["started"]);
        if (run < 2) baselineMemory = start->memory;
        continue;
      }
      elvane.push_back(start->firstFrame);
      if (run < 2) elvaneMemory = start->memory;
      for (const auto& [stage, at] : start->stages) stageMillis[stage].push_back(at);
    }
    std::printf("run %2d: first frame after %.1f ms (bare WebKitGTK window %.1f ms)\n", run, elvane.back(),
                baseline.back());
    if (run == 1) {
      std::printf(
          "idle memory: elvane PSS %.1f MiB, RSS %.1f MiB; bare window PSS %.1f MiB, RSS %.1f MiB; "
          "PSS ratio %.2f\n",
          elvaneMemory.first / 1024.0, elvaneMemory.second / 1024.0, baselineMemory.first / 1024.0,
          baselineMemory.second / 1024.0,
          baselineMemory.first ? double(elvaneMemory.first) / baselineMemory.first : 0.0);
    }
  }

  for (const char* stage : kStages) {
    if (stageMillis[stage].empty()) continue;
    std::printf("  median time to %-13s %7.1f ms\n", stage, median(stageMillis[stage]));
  }
  if (!baselineStarted.empty())
    std::printf("  (bare window: median time to started %.1f ms)\n", median(baselineStarted));
  std::printf("exec to first frame over %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n", runs,
              median(elvane), *std::min_element(elvane.begin(), elvane.end()),
              *std::max_element(elvane.begin(), elvane.end()));
  std::printf("bare WebKitGTK window over %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n", runs,
              median(baseline), *std::min_element(baseline.begin(), baseline.end()),
              *std::max_element(baseline.begin(), baseline.end()));
  std::printf("start-up ratio (elvane / bare window, medians): %.2f\n", median(elvane) / median(baseline));
  return 0;
}
