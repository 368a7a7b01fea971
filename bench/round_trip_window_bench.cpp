// A change made on the server, to the frame of the real window that shows it.
//
//   build/bench/bench/round_trip_window_bench [runs]      (default 20)
//   build/bench/bench/round_trip_window_bench runs PORT TOKEN
//
// Runs an Elvane server in this process (SQLite in a temporary directory, the
// demo data, loopback HTTP), or uses the one on 127.0.0.1:PORT (an
// `elvane-server --demo`, say), and the real program under Xvfb, signed in through
// its form with WebKitWebDriver. Each run arms a watcher in the page, creates
// a task through the API and times, on the wall clock both sides share:
//
//   syncing   the page shows "syncing" (the stream's "change" has reached the
//             program and its sync run has started)
//   painted   the page shows "live" again after it, two animation frames on:
//             the sync page is in the store and the render that followed it
//             is on screen
//
// round_trip_bench splits the program's part of the way into its stages.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_http_client.h"
#include "bench/median.h"
#include "client/core/instant.h"
#include "client/core/uuid7.h"
#include "tests/e2e/support/webdriver_session.h"
#include "tests/server/server_fixture.h"

namespace {

using elvane::bench::median;
using namespace elvane::e2e;
using elvane::Json;

double epochMillis() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Resolves with the wall-clock times at which the status line first read
// "syncing" and then, two frames after it read "live" again, or null after
// five seconds.
constexpr char kWatch[] = R"JS(
const done = arguments[arguments.length - 1];
const status = () => (document.querySelector('.status') || {}).textContent || '';
const now = () => performance.timeOrigin + performance.now();
let syncing = null;
const observer = new MutationObserver(() => {
  const text = status();
  if (syncing === null && text.startsWith('syncing')) syncing = now();
  if (syncing !== null && text === 'live') {
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => done({syncing, painted: now()})));
  }
});
observer.observe(document.getElementById('root'), {subtree: true, childList: true, characterData: true});
setTimeout(() => { observer.disconnect(); done(null); }, 5000);
)JS";

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::optional<elvane::server::testing::ServerFixture> own;
  int port = 0;
  std::string apiToken;
  if (argc > 3) {
    port = std::atoi(argv[2]);
    apiToken = argv[3];
  } else {
    own.emplace();
    own->clock = elvane::unixMillisNow();
    own->service().seedDemo();
    port = own->port;
    apiToken = own->token;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  DesktopSession desktop;
  if (!desktop.ready()) {
    std::fprintf(stderr, "round_trip_window_bench: no X server or session bus\n");
    return 1;
  }
  WebDriverSession web(desktop, {.arguments = {},
                                 .rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + base}});
  if (!web.ready()) {
    std::fprintf(stderr, "round_trip_window_bench: %s\n", web.lastError().c_str());
    return 1;
  }
  auto token = web.waitForElement("form.login input[type='password']");
  if (!token || !web.type(*token, apiToken + "\xEE\x80\x87") || !web.waitForText(".status", "live")) {
    std::fprintf(stderr, "round_trip_window_bench: the sign-in did not go live: %s\n", web.lastError().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));

  elvane::testing::TestHttpClient writer(port);
  std::vector<double> syncing, painted;
  int missed = 0;
  for (int run = 0; run < runs; ++run) {
    std::future<std::optional<Json>> watched = std::async(std::launch::async, [&] { return web.executeAsync(kWatch); });
    // The watcher is armed a moment after the driver has the script.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));

    Json body{{"id", elvane::newUuid7()}, {"title", "Round trip " + std::to_string(run)}};
    elvane::testing::TestHttpClient::Headers headers{{"Authorization", "Bearer " + apiToken},
                                                      {"Idempotency-Key", elvane::newUuid7()}};
    const double sent = epochMillis();
    auto answer = writer.send("POST", "/v1/tasks", headers, body.dump(), "application/json");
    std::optional<Json> times = watched.get();
    if (!answer.ok() || !times || !times->is_object()) {
      ++missed;
      std::printf("run %2d: not seen\n", run);
      continue;
    }
    syncing.push_back((*times)["syncing"].get<double>() - sent);
    painted.push_back((*times)["painted"].get<double>() - sent);
    std::printf("run %2d: syncing shown %6.1f ms, painted %6.1f ms\n", run, syncing.back(), painted.back());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::printf("median over %zu runs (%d not seen), from the write being sent:\n", painted.size(), missed);
  std::printf("  syncing shown   %6.1f ms\n", median(syncing));
  std::printf("  live painted    %6.1f ms\n", median(painted));
  return 0;
}
