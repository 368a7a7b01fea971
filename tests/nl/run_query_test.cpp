/*
 * Drives typed query lines through parsing, the API client and real HTTP to a loopback server,
 * then checks both the answer and the requests the server saw. The tests script the server's reply
 * first and then call run(), which pumps a loop until the callback fires. The clock, zone and
 * calendar list are fixed, so relative words such as "tomorrow" resolve to known UTC instants. The
 * last test builds the client by hand because it needs a port on which nothing listens.
 */
#include "client/nl/run_query.h"

#include <gtest/gtest.h>

#include "client/core/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_loop.h"

namespace elvane::nl {
namespace {

using elvane::testing::LoopbackServer;

// Query lines name calendars by title, as in "@Kids+Work", while the requests must carry the ids,
// here kids and work.
const std::vector<CalendarCandidate> kCalendars = {{"kids", "Kids"}, {"family", "Family"}, {"work", "Work"}};
constexpr const char* kNow = "2026-10-28T14:00:00Z";  // Wednesday 10:00 in New York
constexpr const char* kZone = "America/New_York";

// The requests are those of one run only, even when several runs share a server.
struct QueryRun {
  std::optional<QueryAnswer> answer;
  std::vector<LoopbackServer::Request> requests;
};

// Parses the line, runs it against the server and waits for the answer.
QueryRun run(LoopbackServer& server, const std::string& line) {
  // The loop comes first because the HTTP client is built on it; locals are destroyed in reverse
  // order, so the loop goes last.
  TestLoop loop;
  HttpClient http(loop);
  ApiClient api(http, server.baseUrl(), "secret");
  // Taken before the query starts, so that requests from an earlier run on the same server can be
  // cut off below.
  std::size_t before = server.requestCount();
  ParsedQuery parsed = parseQuery(line, {kNow, kZone, kCalendars});
  bool done = false;
  QueryRun result;
  // The callback writes to locals by reference, so run() must not return before it has fired;
  // runUntil below does that waiting.
  RequestHandle handle = runQuery(api, parsed.query, kZone, [&](std::optional<QueryAnswer> answer) {
    result.answer = std::move(answer);
    done = true;
  });
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. If the wait fails, the caller gets an empty answer.
  EXPECT_TRUE(loop.runUntil([&] { return done; })) << line;
  auto all = server.requests();
  result.requests.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  return result;
}

TEST(RunQueryTest, TextSearchMakesOneSearchRequest) {
  LoopbackServer server;
  server.answer("GET", "/v1/search", {200, R"({"items":[{"type":"event","id":"e1","title":"Dentist"}]})"});
  QueryRun r = run(server, "dentist & co");
  ASSERT_TRUE(r.answer);
  EXPECT_EQ(toJson(*r.answer).dump(),
            R"({"kind":"text","hits":[{"type":"event","id":"e1","title":"Dentist"}]})");
  ASSERT_EQ(r.requests.size(), 1u);
  EXPECT_EQ(r.requests[0].method, "GET");
  // The ampersand has to be escaped as %26, or it would end the q parameter early.
  EXPECT_EQ(r.requests[0].target, "/v1/search?q=dentist%20%26%20co&limit=20");
  EXPECT_EQ(r.requests[0].header("Authorization"), "Bearer secret");
}

// A refused text search still gives a text answer, with an empty list, unlike a refused event
// listing, which gives an error answer.
TEST(RunQueryTest, RefusedSearchGivesNoHits) {
  LoopbackServer server;
  server.answer("GET", "/v1/search", {500, R"({"error":{"code":"internal"}})"});
  QueryRun r = run(server, "dentist");
  ASSERT_TRUE(r.answer);
  EXPECT_EQ(toJson(*r.answer).dump(), R"({"kind":"text","hits":[]})");
}

TEST(RunQueryTest, AgendaListsTheRangeOnTheResolvedCalendars) {
  LoopbackServer server;
  server.answer("GET", "/v1/events", {200, R"({"items":[{"id":"e1","title":"Soccer"}]})"});
  QueryRun r = run(server, "what's on @Kids+Work this week");
  ASSERT_TRUE(r.answer);
  EXPECT_EQ(toJson(*r.answer).dump(),
            R"({"kind":"agenda","label":"this week","events":[{"id":"e1","title":"Soccer"}]})");
  ASSERT_EQ(r.requests.size(), 1u);
  // The week runs from Monday to Monday at midnight in New York. Daylight saving ends on November
  // 1, so the start is 04:00 UTC and the end 05:00 UTC, one hour more than seven days.
  EXPECT_EQ(r.requests[0].target,
            "/v1/events?start=2026-10-26T04%3A00%3A00.000Z&end=2026-11-02T05%3A00%3A00.000Z"
            "&calendar_id=kids&calendar_id=work");
}

TEST(RunQueryTest, TextWithARangeListsEveryCalendarsEvents) {
  LoopbackServer server;
  server.answer("GET", "/v1/events", {200, R"({"items":[]})"});
  // The range word turns the text search into an agenda. No candidate is called Gym, so the
  // listing goes out without a calendar filter.
  QueryRun r = run(server, "dentist tomorrow @Gym");
  ASSERT_TRUE(r.answer);
  EXPECT_EQ(r.answer->kind, "agenda");
  EXPECT_EQ(r.answer->label, "tomorrow");
  ASSERT_EQ(r.requests.size(), 1u);
  EXPECT_EQ(r.requests[0].path, "/v1/events");
  EXPECT_EQ(r.requests[0].query.find("calendar_id"), std::string::npos);
}

TEST(RunQueryTest, FreeTimeAnswersSlotsWithItsLabel) {
  LoopbackServer server;
  server.answer("GET", "/v1/events", {200, R"({"items":[
      {"id":"a","start_at":"2026-10-29T13:00:00Z","end_at":"2026-10-29T14:00:00Z","status":"confirmed"},
      {"id":"b","start_at":"2026-10-29T13:30:00Z","end_at":"2026-10-29T15:00:00Z","status":"confirmed"},
      {"id":"c","start_at":"2026-10-29T17:00:00Z","end_at":"2026-10-29T18:00:00Z","status":"cancelled"}]})"});
  // Events a and b overlap and count as one busy stretch, 13:00 to 15:00 UTC; c is cancelled and
  // blocks nothing. Slots lie between 12:00 and 00:00 UTC, 8:00 to 20:00 in New York, although the
  // request covers the full day. The first slot is exactly 60 minutes, which is enough for 1h.
  QueryRun r = run(server, "find 1h free on Family+Work Thursday");
  ASSERT_TRUE(r.answer);
  EXPECT_EQ(toJson(*r.answer).dump(),
            "{\"kind\":\"free\",\"label\":\"60 min free \u00B7 2026-10-29\",\"slots\":["
            R"({"start":"2026-10-29T12:00:00.000Z","end":"2026-10-29T13:00:00.000Z"},)"
            R"({"start":"2026-10-29T15:00:00.000Z","end":"2026-10-30T00:00:00.000Z"}]})");
  ASSERT_EQ(r.requests.size(), 1u);
  EXPECT_EQ(r.requests[0].target,
            "/v1/events?start=2026-10-29T04%3A00%3A00.000Z&end=2026-10-30T04%3A00%3A00.000Z"
            "&calendar_id=family&calendar_id=work");
}

TEST(RunQueryTest, FreeTimeOnADayWithATransparentBirthday) {
  LoopbackServer server;
  server.answer("GET", "/v1/events", {200, R"({"items":[
      {"id":"b","title":"Grandma's birthday","all_day":true,"start_date":"2026-10-29",
       "start_at":"2026-10-29T04:00:00Z","end_at":"2026-10-30T04:00:00Z","status":"confirmed",
       "transparency":"transparent"},
      {"id":"r","title":"Quarterly review","all_day":false,
       "start_at":"2026-10-29T17:00:00Z","end_at":"2026-10-29T18:00:00Z","status":"confirmed",
       "transparency":"opaque"}]})"});
  // The birthday spans the whole local day, so counting it as busy would leave no slot. Being
  // transparent it is passed over, and only the review from 17:00 to 18:00 splits the day.
  QueryRun r = run(server, "find 1h free on Family+Work Thursday");
  ASSERT_TRUE(r.answer);
  EXPECT_EQ(toJson(*r.answer)["slots"].dump(),
            R"([{"start":"2026-10-29T12:00:00.000Z","end":"2026-10-29T17:00:00.000Z"},)"
            R"({"start":"2026-10-29T18:00:00.000Z","end":"2026-10-30T00:00:00.000Z"}])");
}

TEST(RunQueryTest, RefusedEventListingIsSearchFailed) {
  LoopbackServer server;
  server.answer("GET", "/v1/events", {503, "busy", "text/plain"});
  QueryRun r = run(server, "free tomorrow");
  ASSERT_TRUE(r.answer);
  EXPECT_EQ(toJson(*r.answer).dump(), R"j({"kind":"error","message":"Search failed (503)"})j");
  // A success status without an items list is a failure too, and the message then carries the 200.
  server.answer("GET", "/v1/events", {200, R"({"no_items":true})"});
  QueryRun odd = run(server, "@Work");
  ASSERT_TRUE(odd.answer);
  EXPECT_EQ(odd.answer->message, "Search failed (200)");
}

TEST(RunQueryTest, NoConnectionGivesNoAnswer) {
  int port = 0;
  {
    // A server that has answered once is listening, so stopping it is clean; its port is then closed.
    LoopbackServer closed;
    // Read while the server still exists; the end of this scope destroys it.
    port = closed.port();
    ASSERT_TRUE(run(closed, "@Work").answer);
  }
  TestLoop loop;
  HttpClient http(loop);
  ApiClient api(http, "http://127.0.0.1:" + std::to_string(port), "secret");
  ParsedQuery parsed = parseQuery("@Work", {kNow, kZone, kCalendars});
  bool done = false;
  std::optional<QueryAnswer> answer;
  // A failed connection must still call back, with an empty optional. That keeps it apart from an
  // HTTP refusal, which arrives as an answer of kind "error".
  runQuery(api, parsed.query, kZone, [&](std::optional<QueryAnswer> a) {
    answer = std::move(a);
    done = true;
  });
  ASSERT_TRUE(loop.runUntil([&] { return done; }));
  EXPECT_FALSE(answer);
}

}  // namespace
}  // namespace elvane::nl
