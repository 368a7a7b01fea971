// Fuzz target: any bytes as the body of a live stream, read by the
// event-stream parser once whole and once in pieces cut where the input says.
// Neither may crash; both must give the same events, the same retry delays,
// the same last event id and the same verdict on the limits, and no event may
// carry more data than the parser's limit.
//
// The first byte picks the piece lengths (1 to 16 bytes, varying); the rest
// is the body.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/event_stream_parser.h"

namespace {

using elvane::EventStreamParser;
using elvane::ServerSentEvent;

struct Reading {
  std::vector<std::string> events;  // type, data and id of each event
  std::vector<long long> retries;
  std::string lastEventId;
  bool withinLimits = true;
};

Reading read(std::string_view body, unsigned seed) {
  Reading out;
  EventStreamParser parser("start");
  parser.onEvent = [&](const ServerSentEvent& e) {
    if (e.data.size() > EventStreamParser::kMaxEventBytes) {
      std::fprintf(stderr, "an event of %zu bytes passed the limit\n", e.data.size());
      std::abort();
    }
    out.events.push_back(e.type + '\0' + e.data + '\0' + e.lastEventId);
  };
  parser.onRetry = [&](std::chrono::milliseconds d) { out.retries.push_back(d.count()); };
  if (seed == 0) {
    out.withinLimits = parser.feed(body);
  } else {
    unsigned step = seed;
    while (!body.empty()) {
      step = step * 1103515245u + 12345u;
      std::size_t n = std::min<std::size_t>(body.size(), 1 + (step >> 16) % 16);
      out.withinLimits = parser.feed(body.substr(0, n)) && out.withinLimits;
      body.remove_prefix(n);
    }
  }
  out.lastEventId = parser.lastEventId();
  return out;
}

bool same(const Reading& a, const Reading& b) {
  return a.events == b.events && a.retries == b.retries && a.lastEventId == b.lastEventId &&
         a.withinLimits == b.withinLimits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned seed = data[0] | 1u;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Reading whole = read(body, 0);
  const Reading pieces = read(body, seed);
  if (same(whole, pieces)) return 0;
  std::fprintf(stderr, "pieces read differently: %zu against %zu events, %zu against %zu retries\n",
               whole.events.size(), pieces.events.size(), whole.retries.size(), pieces.retries.size());
  std::abort();
}
