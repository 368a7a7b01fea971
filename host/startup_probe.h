// Start-up probe: with ELVANE_STARTUP_PROBE=1 the program writes one line per
// start-up stage to standard error, stamped with the system's monotonic clock
// (the clock the start-up benchmark and the window tests read):
//
//   elvane: page loaded at 4984617426 us
//   elvane: first frame at 4984617911 us
//
//   noteStartupStage("first frame");
#pragma once

#include <string_view>

namespace elvane::host {

void noteStartupStage(std::string_view stage);

}  // namespace elvane::host
