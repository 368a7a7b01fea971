// caldav_refresh_bench: requests and bytes of a CalDAV account's link and refreshes, read from a
// loopback proxy between the real elvane-server and Radicale holding one calendar of N events
// (500 unless --events says otherwise): the link, a refresh with nothing changed, and one after
// a single event changed on the calendar. --server PATH measures another elvane-server build.
//
//   build/asan/bench/caldav_refresh_bench [--events 500] [--server path/to/elvane-server]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bench/server_process.h"
#include "client/core/json.h"
#include "tests/support/dav_proxy.h"
#include "tests/support/radicale_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_client.h"

namespace {

using elvane::Json;
using elvane::testing::DavProxy;
using elvane::testing::RadicaleServer;
using elvane::testing::TestHttpClient;

// Event i: an hour on day i % 300 from today (within the refresh window), every tenth one weekly.
std::string eventIcs(int i, const std::string& title) {
  // The date comes from the clock at each call, so two calls with the same i give the same start
  // only within one UTC day.
  std::time_t at = std::time(nullptr) + static_cast<std::time_t>(i % 300) * 86400;
  std::tm day{};
  gmtime_r(&at, &day);
  char start[64];
  // The trailing Z marks UTC, which is why the date was split with gmtime_r. Hours run from 08 to
  // 16: event 7 starts at 15:00 seven days from today, event 10 at 09:00 ten days from today.
  std::snprintf(start, sizeof start, "%04d%02d%02dT%02d0000Z", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday,
                8 + i % 9);
  std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\nUID:event-" +
                    std::to_string(i) + "@bench\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + start +
                    "\r\nDURATION:PT1H\r\nSUMMARY:" + title + "\r\nLOCATION:Room " + std::to_string(i % 40) + "\r\n";
  // With 500 events this makes 50 of them series (i = 0, 10, ... 490), so a refresh meets both
  // single and repeating events.
  if (i % 10 == 0) ics += "RRULE:FREQ=WEEKLY;COUNT=10\r\n";
  return ics + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Adds up one phase from the proxy's log. An exchange answered 401 counts among the requests and
// in both byte sums too, so the 401 column is a part of the first, not an addition to it.
void report(const char* what, const std::vector<DavProxy::Exchange>& log) {
  std::size_t sent = 0, received = 0, refused = 0;
  for (const DavProxy::Exchange& e : log) {
    sent += e.requestBytes;
    received += e.answerBytes;
    if (e.status == 401) ++refused;
  }
  std::printf("%-28s %6zu requests %6zu answered 401 %10zu bytes sent %10zu bytes received\n", what, log.size(),
              refused, sent, received);
}

}  // namespace

int main(int argc, char** argv) {
  int events = 500;
  std::string binary = ELVANE_SERVER_PATH;
  // Options are read as name and value pairs: an unknown pair is skipped, and so is a last name
  // with no value after it.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--events") == 0) events = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--server") == 0) binary = argv[i + 1];
  }
  // atoi gives 0 for text that is not a number, so that ends here as well.
  if (events < 1) {
    std::fprintf(stderr, "caldav_refresh_bench: --events must be a whole number above 0\n");
    return 64;
  }
  RadicaleServer dav(std::vector<RadicaleServer::User>{{"alice", "wonderland"}});
  dav.addCalendar("alice", "work", "Work", "#3d85c6");
  // The calendar is filled directly on Radicale before the proxy exists, so none of this shows up
  // in the counts.
  for (int i = 0; i < events; ++i)
    dav.putObject("alice", "work", "event-" + std::to_string(i) + ".ics", eventIcs(i, "Event " + std::to_string(i)));
  dav.start();
  DavProxy proxy(dav.port());

  elvane::testing::TempDir data;
  elvane::ServerProcess server;
  if (!server.start(binary, data.path(), false)) {
    std::fprintf(stderr, "caldav_refresh_bench: %s did not start\n", binary.c_str());
    return 1;
  }
  TestHttpClient api(server.port(), std::chrono::seconds(120));
  TestHttpClient::Headers auth = {{"Authorization", "Bearer " + server.token()}};
  // The account is given the proxy's address, not Radicale's, so the server's CalDAV traffic
  // passes through the log.
  Json body{{"provider", "caldav"},
            {"flavor", "generic"},
            {"server_url", proxy.baseUrl() + "/"},
            {"username", "alice"},
            {"password", "wonderland"}};
  TestHttpClient::Reply linked = api.send("POST", "/v1/accounts/connect", auth, body.dump(), "application/json");
  if (linked.status != 201) {
    std::fprintf(stderr, "caldav_refresh_bench: linking failed (%d)\n", linked.status);
    return 1;
  }
  std::string account = Json::parse(linked.body).value("id", "");
  std::printf("%d events on Radicale, %s\n", events, binary.c_str());
  // The log has not been cleared since the proxy was made, so it holds the whole link.
  report("link", proxy.log());

  // Clears the log first, so each report covers one sync alone. A failed sync prints its status
  // and is still reported.
  auto refresh = [&](const char* what) {
    proxy.clearLog();
    TestHttpClient::Reply synced = api.send("POST", "/v1/accounts/" + account + "/sync", auth);
    if (synced.status != 200) std::fprintf(stderr, "refresh failed (%d)\n", synced.status);
    report(what, proxy.log());
  };
  refresh("refresh, nothing changed");
  // Event 7 is not a multiple of ten, so the change touches a single event and no series.
  std::string path = "/alice/work/event-7.ics";
  // Sent straight to Radicale, past the proxy. The path and UID are those of the seeded event, so
  // this replaces it and the calendar still holds N events.
  RadicaleServer::Reply put =
      dav.request("PUT", path, "alice", "wonderland", eventIcs(7, "Event 7 moved"));
  if (put.status != 201 && put.status != 204) std::fprintf(stderr, "the change on Radicale failed (%d)\n", put.status);
  refresh("refresh, one event changed");
  return 0;
}
