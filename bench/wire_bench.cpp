// Wire layer figures: how fast a live stream's body is read, how fast a
// request is built, and what a whole API call costs over loopback HTTP
// (request building, the network thread, the answer posted back and read).
#include <benchmark/benchmark.h>

#include "client/core/api_client.h"
#include "client/core/event_stream_parser.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_loop.h"

namespace elvane {
namespace {

// About 1 MB of "change" events with ids and comments, as a server sends them.
std::string liveStreamBody() {
  std::string body =
      "\xEF\xBB\xBF"
      "retry: 3000\n\n";
  for (int i = 0; body.size() < (1 << 20); ++i) {
    body += ": keep-alive\r\n";
    body += "id: " + std::to_string(i) + "\r\n";
    body += "event: change\r\n";
    body += R"(data: {"entity_type":"task","id":"0190f3a2-7c41-7d2e-9b1a-3f6c0e4d5a18","op":"upsert"})";
    body += "\r\n\r\n";
  }
  return body;
}

void BM_EventStreamParse(benchmark::State& state) {
  const std::string body = liveStreamBody();
  const auto piece = static_cast<std::size_t>(state.range(0));
  std::size_t events = 0;
  for (auto _ : state) {
    EventStreamParser parser;
    parser.onEvent = [&](const ServerSentEvent& e) { events += e.data.size() > 0; };
    for (std::size_t at = 0; at < body.size(); at += piece) {
      parser.feed(std::string_view(body).substr(at, piece));
    }
  }
  benchmark::DoNotOptimize(events);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_EventStreamParse)->Arg(16)->Arg(4096);

void BM_BuildEventsRequest(benchmark::State& state) {
  ApiCall call{"GET",
               "/v1/events",
               {},
               {{"start", "2026-03-04T00:00:00.000Z"},
                {"end", "2026-03-18T00:00:00.000Z"},
                {"calendar_id", Json::array({"cal-1", "cal-2", "cal-3"})}},
               {},
               std::nullopt};
  for (auto _ : state) {
    benchmark::DoNotOptimize(buildHttpRequest("https://elvane.example.com/", "elvane_token", call));
  }
}
BENCHMARK(BM_BuildEventsRequest);

void BM_ApiCallOverLoopback(benchmark::State& state) {
  testing::LoopbackServer server;
  server.answer(
      "GET", "/v1/me",
      {200,
       R"({"user":{"display_name":"Ada","timezone":"Europe/Paris","quiet_hours":null},"scopes":["write"]})"});
  TestLoop loop;
  HttpClient http(loop);
  ApiClient api(http, server.baseUrl(), "elvane_token");
  for (auto _ : state) {
    bool done = false;
    api.getMe([&](const ApiResponse& r) { done = r.ok(); });
    if (!loop.runUntil([&] { return done; })) state.SkipWithError("no answer");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ApiCallOverLoopback)->UseRealTime();

}  // namespace
}  // namespace elvane

BENCHMARK_MAIN();
