/*
 * Writes a stage line to standard error, reading the environment switch once on the first call and
 * keeping that answer thereafter.
 */
#include "host/startup_probe.h"

#include <glib.h>

#include <cstdlib>
#include <iostream>

namespace elvane::host {

void noteStartupStage(std::string_view stage) {
  static const bool enabled = [] {
    const char* probe = std::getenv("ELVANE_STARTUP_PROBE");
    return probe && std::string_view(probe) == "1";
  }();
  if (!enabled) return;
  std::cerr << "elvane: " << stage << " at " << g_get_monotonic_time() << " us" << std::endl;
}

}  // namespace elvane::host
