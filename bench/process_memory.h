// The memory of a process and of the processes it started, read from /proc,
// for the benchmarks that measure a whole program (WebKit's web and network
// processes included).
//
//   for (int pid : processTree(child.pid())) total += memoryOf(pid).pss;
//   std::optional<int> web = processNamed(processTree(getpid()), "WebKitWebProces");
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace elvane::bench {

// Every process whose ancestry leads to root (root first).
inline std::vector<int> processTree(int root) {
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

// The first of pids whose command name (/proc/PID/comm, at most 15 characters) is name.
inline std::optional<int> processNamed(const std::vector<int>& pids, const std::string& name) {
  for (int pid : pids) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string text;
    std::getline(comm, text);
    if (text == name) return pid;
  }
  return std::nullopt;
}

struct Memory {
  long pss = 0;  // kB
  long rss = 0;  // kB
};

// Pss and Rss from smaps_rollup (zero when the process is gone).
inline Memory memoryOf(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Memory memory;
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Pss:", 0) == 0) memory.pss = std::stol(line.substr(4));
    if (line.rfind("Rss:", 0) == 0) memory.rss = std::stol(line.substr(4));
  }
  return memory;
}

}  // namespace elvane::bench
