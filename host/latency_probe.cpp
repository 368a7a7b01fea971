/*
 * Recognises latency reports among page messages and, when the probe is switched on, writes each
 * as one line to standard error. noteLatencyReport() returns true only after writing that line;
 * any other text gets false.
 */
#include "host/latency_probe.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/core/json.h"

namespace elvane::host {
namespace {

// An overlay's name as the page reports it: a few letters and spaces.
bool isOverlayName(const Json& name) {
  if (!name.is_string()) return false;
  const std::string& text = name.get_ref<const std::string&>();
  if (text.empty() || text.size() > 40) return false;
  for (char c : text) {
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != ' ') return false;
  }
  return true;
}

}  // namespace

bool latencyProbeEnabled() {
  // Evaluated on the first call only; later changes to the environment have no effect.
  static const bool enabled = [] {
    const char* probe = std::getenv("ELVANE_LATENCY_PROBE");
    return probe && std::string_view(probe) == "1";
  }();
  return enabled;
}

bool noteLatencyReport(std::string_view text) {
  if (!latencyProbeEnabled() || text.size() > 1024) return false;
  // Malformed text gives a discarded value instead of an exception, and is_object() then refuses
  // it.
  Json report = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!report.is_object() || report.value("type", Json()) != "latency") return false;
  // A missing key yields null, which the type checks below refuse.
  const Json overlay = report.value("overlay", Json());
  const Json ms = report.value("ms", Json());
  const Json waited = report.value("waited", Json());
  if (!isOverlayName(overlay) || !ms.is_number() || !waited.is_number()) return false;
  std::fprintf(stderr, "elvane: latency %s: %.3f ms, waited %.3f ms\n", overlay.get_ref<const std::string&>().c_str(),
               ms.get<double>(), waited.get<double>());
  std::fflush(stderr);
  return true;
}

}  // namespace elvane::host
