// The web process's memory after a burst of live changes, in the real window.
//
//   build/<tree>/bench/web_memory_bench [--changes N] [--agenda-events N]
//
// Starts the local demo server and the program under an Xvfb of its own (with
// --agenda-events, a loopback ICS feed of N events over the agenda's fourteen
// days linked too), signs in and waits for the first sync to settle, then reads the resident
// memory of the page's web process (WebKitWebProcess). It then makes
// N edits on the server (default 2000), one every 10 ms, each renaming one of the
// agenda's events back and forth (so the page ends up showing as much as it
// started with), every one reaching the window through the live stream.
// Prints the web process's resident and proportional memory at the start,
// just after the burst and 60 s later, and how far the last is above the start:
//   web process 60 s after 2000 changes: RSS 181.2 MiB (+6.1 MiB over the start of 175.1 MiB) …
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/agenda_feed.h"
#include "bench/process_memory.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/webdriver_session.h"
#include "tests/support/loopback_server.h"

namespace {

using namespace elvane::e2e;
using elvane::Json;
using elvane::bench::Memory;

int fail(const std::string& what) {
  std::fprintf(stderr, "web_memory_bench: %s\n", what.c_str());
  return 1;
}

double mib(long kilobytes) { return kilobytes / 1024.0; }

// The memory, with the number of elements the page shows then.
void printMemory(WebDriverSession& web, const std::string& when, const Memory& memory) {
  const std::optional<Json> elements = web.execute("return document.getElementsByTagName('*').length;");
  std::printf("web process %s: RSS %.1f MiB, PSS %.1f MiB (the page has %s elements)\n", when.c_str(),
              mib(memory.rss), mib(memory.pss), elements ? elements->dump().c_str() : "an unknown number of");
}

// Events the server lets this user rename, with their titles.
std::vector<std::pair<std::string, std::string>> renamableEvents(DemoServer& server, std::size_t wanted) {
  std::set<std::string> writable;
  for (const Json& calendar : server.records("calendar"))
    if (calendar.value("writable", false)) writable.insert(calendar.value("id", ""));
  std::vector<std::pair<std::string, std::string>> found;
  for (const Json& event : server.records("event")) {
    if (found.size() == wanted) break;
    if (!writable.count(event.value("calendar_id", ""))) continue;
    if (!event.contains("id") || !event["id"].is_string() || !event.contains("title") || !event["title"].is_string())
      continue;
    const std::string id = event["id"].get<std::string>();
    const std::string title = event["title"].get<std::string>();
    if (server.send("PATCH", "/v1/events/" + id, Json{{"title", title}})) found.emplace_back(id, title);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  int changes = 2000;
  int agendaEvents = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    int* value = option == "--changes" ? &changes : option == "--agenda-events" ? &agendaEvents : nullptr;
    if (!value || i + 1 >= argc || std::atoi(argv[i + 1]) < 1)
      return fail("unknown option or missing count: " + option + " (--changes N, --agenda-events N)");
    *value = std::atoi(argv[++i]);
  }
  DesktopSession desktop;
  if (!desktop.ready()) return fail("no X display (Xvfb) or session bus");
  DemoServer server(desktop);
  if (!server.ready()) return fail("the demo server did not start: " + server.error());
  elvane::testing::LoopbackServer feeds;
  if (agendaEvents > 0 && !elvane::bench::linkAgendaFeed(server, feeds, agendaEvents))
    return fail("the agenda feed could not be linked");
  WebDriverSession web(desktop,
                       {.arguments = {}, .rootView = "", .environment = {"ELVANE_DEFAULT_SERVER=" + server.address()}});
  if (!web.ready()) return fail("the window did not open: " + web.lastError());
  if (!signInAndWaitForLive(web, server.token())) return fail("signing in failed: " + web.lastError());

  if (agendaEvents > 0 &&
      !waitUntil([&] { return web.execute("return document.body.textContent.includes('Busy hour');") == Json(true); },
                 std::chrono::seconds(60)))
    return fail("the agenda feed's events did not show");
  const auto events = renamableEvents(server, 12);
  if (events.empty()) return fail("the demo has no event to rename");
  std::this_thread::sleep_for(std::chrono::seconds(5 + agendaEvents / 500));
  const std::optional<int> webProcess =
      elvane::bench::processNamed(elvane::bench::processTree(getpid()), "WebKitWebProces");
  if (!webProcess) return fail("no web process among the program's");
  const Memory start = elvane::bench::memoryOf(*webProcess);
  printMemory(web, "at the start", start);

  for (int i = 0; i < changes; ++i) {
    const auto& [id, title] = events[static_cast<std::size_t>(i) % events.size()];
    const bool renamed = (i / events.size()) % 2 == 0;
    if (!server.send("PATCH", "/v1/events/" + id, Json{{"title", renamed ? title + " (moved)" : title}}))
      return fail("change " + std::to_string(i) + " was refused");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!web.waitForText(".status", "live")) return fail("the window did not go live again");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Memory burst = elvane::bench::memoryOf(*webProcess);
  printMemory(web, "just after " + std::to_string(changes) + " changes", burst);

  std::this_thread::sleep_for(std::chrono::seconds(60));
  const Memory later = elvane::bench::memoryOf(*webProcess);
  printMemory(web, "60 s later", later);
  const std::string over = agendaEvents ? " over " + std::to_string(agendaEvents) + " agenda events" : "";
  std::printf(
      "web process 60 s after %d changes%s: RSS %.1f MiB (%+.1f MiB over the start of %.1f MiB), "
      "PSS %.1f MiB (%+.1f MiB)\n",
      changes, over.c_str(), mib(later.rss), mib(later.rss - start.rss), mib(start.rss), mib(later.pss), mib(later.pss - start.pss));
  web.quit();
  return 0;
}
