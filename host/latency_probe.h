// Latency probe: with ELVANE_LATENCY_PROBE=1 the page numbers every input in
// an overlay's field and, once the frame showing that input's answer has been
// drawn, reports the time from the input event to that frame (the page's own
// clock). The program writes one line per report to standard error:
//
//   elvane: latency Quick add: 3.412 ms, waited 0.000 ms
//   elvane: latency Search: 97.204 ms, waited 91.020 ms
//
// "waited" is the part the client spent waiting on purpose: search's pause
// before it asks and the server's time to answer. The rest is the client's
// own: the bridge both ways, the screen's C++ work, the morph, style, layout
// and paint. bench/typing_latency_bench reads these lines.
//
//   if (noteLatencyReport(message)) return;   // in the script-message handler
#pragma once

#include <string_view>

namespace elvane::host {

// ELVANE_LATENCY_PROBE is "1" (read once).
bool latencyProbeEnabled();

// With the probe on and text a latency report of the page
// ({"type":"latency","overlay","input","ms","waited"}), writes its line and
// returns true; otherwise does nothing and returns false.
bool noteLatencyReport(std::string_view text);

}  // namespace elvane::host
