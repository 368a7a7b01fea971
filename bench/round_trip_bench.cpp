// A change made on the server, to the render that shows it.
//
//   build/bench/bench/round_trip_bench [runs]      (default 30)
//
// One process holds a real Elvane server (SQLite in a temporary directory,
// the demo data, the HTTP API on a loopback port) and the signed-in root of
// the desktop program on a test page, talking over loopback HTTP and the
// live stream exactly as the program does. Each run creates a task through
// the API from another thread while the Tasks view is open, and times, from
// the moment the request is sent:
//
//   write      the server has answered the write (it is committed)
//   syncing    the client's sync run has started (the stream's "change" is in)
//   applied    the sync page is in the store
//   rendered   the first render after that has gone to the page (the one
//              that shows the task, once the Tasks view lists tasks)
//   settled    the last render the change caused: the shell fetches the
//              agenda's fourteen days and the failed writes again after
//              every page, and redraws when they are in
//
// What lies beyond (the page morphing its DOM and painting) is the web
// view's; the window tests and host_startup_bench measure a real window.
// The server's own costs are timed apart at the end: the write alone, and a
// one-change sync page alone, each over a kept-alive connection.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "bench/median.h"
#include "client/app/root.h"
#include "client/core/http_client.h"
#include "client/core/instant.h"
#include "client/core/platform.h"
#include "client/core/records.h"
#include "client/core/uuid7.h"
#include "tests/server/server_fixture.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/memory_key_value_store.h"
#include "tests/support/test_http_client.h"
#include "tests/support/test_loop.h"
#include "tests/support/test_page.h"

namespace {

using elvane::bench::median;
using Clock = std::chrono::steady_clock;
using elvane::Json;

double millisBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

class QuietPlatform final : public elvane::Platform {
 public:
  std::string kind() const override { return "desktop"; }
  std::string oauthReturnUrl() const override { return "elvane://oauth-done"; }
  void openExternal(const std::string&, Completion done) override { done(std::nullopt); }
  void onDeepLink(std::function<void(const std::string&)>, Completion done) override { done(std::nullopt); }
  void registerQuickAddHotkey(std::function<void()>, Completion done) override { done(std::nullopt); }
  elvane::QuickAddShortcut quickAddShortcut() const override { return {}; }
  void onLaunchCommand(std::function<void(const std::string&)>, Completion done) override {
    done(std::nullopt);
  }
};

// Hands every render to the test page, noting when the first one after
// `after` was sent and whether it shows the marker.
class TimingSurface final : public elvane::ui::PageSurface {
 public:
  explicit TimingSurface(elvane::ui::TestPage& page) : page_(page) {}
  void render(const std::string& html) override {
    if (after) last = Clock::now();
    if (after && !sent) {
      sent = last;
      showsMarker = html.find(marker) != std::string::npos;
    }
    page_.render(html);
  }
  void renderRegion(const std::string& region, const std::string& html) override {
    if (after) last = Clock::now();
    if (after && !sent) {
      sent = last;
      showsMarker = html.find(marker) != std::string::npos;
    }
    page_.renderRegion(region, html);
  }
  std::optional<Clock::time_point> after;
  std::string marker;
  std::optional<Clock::time_point> sent;
  std::optional<Clock::time_point> last;  // the latest render after `after`
  bool showsMarker = false;

 private:
  elvane::ui::TestPage& page_;
};

struct Sink final : elvane::ui::PageEventSink {
  void handlePageEvent(const elvane::ui::PageEvent& e) override {
    if (root) root->handlePageEvent(e);
  }
  elvane::app::Root* root = nullptr;
};

// POSTs a task from another thread; the future holds when the answer came.
std::future<Clock::time_point> createTask(int port, const std::string& token, const std::string& title) {
  return std::async(std::launch::async, [port, token, title] {
    static thread_local elvane::testing::TestHttpClient client(port);
    Json body{{"id", elvane::newUuid7()}, {"title", title}};
    elvane::testing::TestHttpClient::Headers headers{{"Authorization", "Bearer " + token},
                                                      {"Idempotency-Key", elvane::newUuid7()}};
    auto answer = client.send("POST", "/v1/tasks", headers, body.dump(), "application/json");
    if (answer.status < 200 || answer.status > 299)
      std::fprintf(stderr, "round_trip_bench: the write failed: %d %s\n", answer.status,
                   answer.ok() ? answer.body.c_str() : answer.error.c_str());
    return Clock::now();
  });
}

struct Stages {
  std::vector<double> write, syncing, applied, rendered, settled;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  elvane::server::testing::ServerFixture server;
  server.clock = elvane::unixMillisNow();
  server.service().seedDemo();

  elvane::TestLoop loop;
  elvane::HttpClient http(loop);
  elvane::MemoryKeyValueStore storage;
  elvane::MemoryCredentialStore credentials(loop);
  credentials.secrets()["elvane.token"] = server.token;
  storage.set("elvane.url", server.base());
  QuietPlatform platform;
  elvane::ui::TestPage page;
  TimingSurface surface(page);
  Sink sink;
  page.connect(sink);
  elvane::app::Root root(loop, surface, platform,
                         {.http = http,
                          .storage = &storage,
                          .credentials = &credentials,
                          .defaultBaseUrl = server.base(),
                          .now = [] { return elvane::unixMillisNow(); },
                          .systemTimeZone = "UTC",
                          .streamOptions = {}});
  sink.root = &root;
  page.load();

  auto live = [&] { return root.shell() && root.shell()->store().getState().status == "live"; };
  if (!loop.runUntil(live, std::chrono::seconds(30))) {
    std::fprintf(stderr, "round_trip_bench: the shell never went live\n");
    return 1;
  }
  root.shell()->navigate(elvane::app::View::Tasks);
  loop.runUntil([] { return false; }, std::chrono::milliseconds(300));

  Stages stages;
  int shown = 0;  // renders that showed the new task (the Tasks view lists it)
  for (int run = 0; run < runs; ++run) {
    elvane::EntityStore& store = root.shell()->store();
    const std::string title = "Round trip " + std::to_string(run);
    surface.marker = title;
    surface.after.reset();
    surface.sent.reset();
    surface.last.reset();
    std::optional<Clock::time_point> syncing, applied;
    auto watch = store.subscribe([&] {
      const elvane::StoreState& s = store.getState();
      if (!syncing && s.status == "syncing") syncing = Clock::now();
      if (!applied && s.cursor) {
        for (const auto& entry : s.entities->task) {
          if (elvane::textField(*entry.record, "title") == title) applied = surface.after = Clock::now();
        }
      }
    });

    const Clock::time_point sent = Clock::now();
    std::future<Clock::time_point> written = createTask(server.port, server.token, title);
    if (!loop.runUntil([&] { return surface.sent.has_value(); }, std::chrono::seconds(10))) {
      std::fprintf(stderr, "run %d: the task never showed (sync started: %s, in the store: %s, status %s)\n", run,
                   syncing ? "yes" : "no", applied ? "yes" : "no", store.getState().status.c_str());
      return 1;
    }
    const Clock::time_point answered = written.get();
    stages.write.push_back(millisBetween(sent, answered));
    stages.syncing.push_back(syncing ? millisBetween(sent, *syncing) : -1);
    stages.applied.push_back(applied ? millisBetween(sent, *applied) : -1);
    stages.rendered.push_back(millisBetween(sent, *surface.sent));
    shown += surface.showsMarker ? 1 : 0;
    // The follow-up requests of the change (agenda window, writes) are in
    // once no render has come for a quarter of a second.
    for (Clock::time_point seen = *surface.last;;) {
      loop.runUntil([] { return false; }, std::chrono::milliseconds(250));
      if (*surface.last == seen) break;
      seen = *surface.last;
    }
    stages.settled.push_back(millisBetween(sent, *surface.last));
    std::printf("run %2d: write %6.1f  syncing %6.1f  applied %6.1f  rendered %6.1f  settled %6.1f ms\n", run,
                stages.write.back(), stages.syncing.back(), stages.applied.back(), stages.rendered.back(),
                stages.settled.back());
  }

  std::printf("median over %d runs, from the write being sent:\n", runs);
  std::printf("  write answered  %6.1f ms\n", median(stages.write));
  std::printf("  sync started    %6.1f ms\n", median(stages.syncing));
  std::printf("  page applied    %6.1f ms\n", median(stages.applied));
  std::printf("  render sent     %6.1f ms   (%d of %d renders showed the task's title)\n",
              median(stages.rendered), shown, runs);
  std::printf("  settled         %6.1f ms\n", median(stages.settled));

  // The server alone, over one kept-alive connection.
  elvane::testing::TestHttpClient alone(server.port);
  elvane::testing::TestHttpClient::Headers auth{{"Authorization", "Bearer " + server.token}};
  std::vector<double> writes, pages;
  for (int i = 0; i < runs; ++i) {
    auto cursor = root.shell()->store().getState().cursor.value_or("");
    Json body{{"id", elvane::newUuid7()}, {"title", "Alone " + std::to_string(i)}};
    elvane::testing::TestHttpClient::Headers keyed = auth;
    keyed.emplace("Idempotency-Key", elvane::newUuid7());
    Clock::time_point a = Clock::now();
    alone.send("POST", "/v1/tasks", keyed, body.dump(), "application/json");
    Clock::time_point b = Clock::now();
    alone.send("GET", "/v1/sync?limit=500&since=" + cursor, auth);
    Clock::time_point c = Clock::now();
    writes.push_back(millisBetween(a, b));
    pages.push_back(millisBetween(b, c));
    loop.runUntil([] { return false; }, std::chrono::milliseconds(50));
  }
  std::printf("the server alone: a write %.1f ms, a sync page of about one change %.1f ms (medians)\n",
              median(writes), median(pages));

  // What the shell fetches again after every page (the agenda's fourteen
  // days), as the program asks for it (any encoding) and uncompressed.
  const std::int64_t day = 86'400'000;
  const std::int64_t start = elvane::unixMillisNow() / day * day;
  const std::string events = "/v1/events?start=" + elvane::formatUtcInstant(start) +
                             "&end=" + elvane::formatUtcInstant(start + 14 * day);
  for (const char* encoding : {"br, gzip, deflate", "gzip, deflate", "identity"}) {
    elvane::testing::TestHttpClient::Headers asked = auth;
    asked.emplace("Accept-Encoding", encoding);
    std::vector<double> lists;
    std::size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
      Clock::time_point a = Clock::now();
      auto answer = alone.send("GET", events, asked);
      lists.push_back(millisBetween(a, Clock::now()));
      if (answer.ok()) bytes = answer.body.size();
    }
    std::printf("the agenda's events (%zu bytes), Accept-Encoding %s: %.1f ms (median)\n", bytes, encoding,
                median(lists));
  }
  return 0;
}
