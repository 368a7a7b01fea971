// Start-up of the elvane window under Xvfb.
//
//   build/bench/bench/host_startup_bench [runs]      (default 10)
//
// For each run: the wall time from starting the program to the first frame of
// the page on screen (the program reports it with ELVANE_STARTUP_PROBE=1, on
// the monotonic clock), then the window is closed. After the first run's frame
// the program idles for three seconds and the proportional and resident memory
// of its whole process tree (the web and network processes included) is read
// from /proc.
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/desktop_session.h"

namespace {

using namespace elvane::e2e;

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

const char* const kStages[] = {"started",   "display open", "window shown", "root made",
                               "tray made", "page loaded",  "first frame"};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Every process whose ancestry leads to root.
std::vector<int> processTree(int root) {
  std::map<int, int> parents;
  DIR* proc = opendir("/proc");
  if (!proc) return {root};
  while (dirent* entry = readdir(proc)) {
    int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int parent;
    rest >> state >> parent;
    parents[pid] = parent;
  }
  closedir(proc);
  std::vector<int> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, parent] : parents) {
      if (std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
      if (std::find(tree.begin(), tree.end(), parent) == tree.end()) continue;
      tree.push_back(pid);
      grew = true;
    }
  }
  return tree;
}

// Pss and Rss in kB from smaps_rollup.
std::pair<long, long> memoryOf(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long pss = 0, rss = 0;
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Pss:", 0) == 0) pss = std::stol(line.substr(4));
    if (line.rfind("Rss:", 0) == 0) rss = std::stol(line.substr(4));
  }
  return {pss, rss};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  DesktopSession desktop;
  if (!desktop.ready()) {
    std::cerr << "host_startup_bench: no X server or session bus\n";
    return 1;
  }

  std::vector<double> millis;
  std::map<std::string, std::vector<double>> stageMillis;
  for (int run = 0; run < runs; ++run) {
    const long long started = monotonicMicros();
    ElvaneProcess app(desktop,
                      {.environment = {"ELVANE_STARTUP_PROBE=1"}, .name = "run" + std::to_string(run)});
    std::optional<long long> frame;
    if (!waitUntil([&] { return (frame = stageMicros(app.stderrText(), "first frame")).has_value(); })) {
      std::cerr << "run " << run << ": no first frame\n" << app.stderrText();
      return 1;
    }
    millis.push_back((*frame - started) / 1000.0);
    const std::string output = app.stderrText();
    for (const char* stage : kStages) {
      if (auto at = stageMicros(output, stage)) stageMillis[stage].push_back((*at - started) / 1000.0);
    }
    std::printf("run %2d: first frame after %.1f ms\n", run, millis.back());

    if (run == 0) {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      long pss = 0, rss = 0;
      std::vector<int> tree = processTree(app.process().pid());
      for (int pid : tree) {
        auto [p, r] = memoryOf(pid);
        pss += p;
        rss += r;
      }
      std::printf("idle memory of %zu processes: PSS %.1f MiB, RSS %.1f MiB\n", tree.size(), pss / 1024.0,
                  rss / 1024.0);
    }

    auto window = desktop.findWindow("Elvane");
    if (window) desktop.closeWindow(*window);
    if (app.waitForExit() != 0) std::cerr << "run " << run << ": did not exit with 0\n";
  }

  for (const char* stage : kStages) {
    if (stageMillis[stage].empty()) continue;
    std::printf("  median time to %-13s %7.1f ms\n", stage, median(stageMillis[stage]));
  }
  std::printf("exec to first frame over %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n", runs,
              median(millis), *std::min_element(millis.begin(), millis.end()),
              *std::max_element(millis.begin(), millis.end()));
  return 0;
}
