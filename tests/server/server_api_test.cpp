// The server's API over real HTTP on loopback, against a real SQLite database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <type_traits>

#include "server/store/tokens.h"
#include "tests/server/server_fixture.h"

namespace elvane::server::testing {
namespace {

// gtest builds a new object of this class for each test, so every test has its own server and demo
// data and may change them freely. The helpers read state back through the API: `events` asks for
// a window, `latest` folds the change feed into current records, and the lookups by title, name or
// id build on those two.
class ServerApiTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs against a half-filled
  // server.
  void SetUp() override { ASSERT_TRUE(server.service().seedDemo()); }

  Json events(Millis from, Millis to) {
    Reply r =
        server.get("/v1/events?start=" + encode(formatInstant(from)) + "&end=" + encode(formatInstant(to)));
    // EXPECT, since ASSERT macros return without a value and so don't compile in a function that
    // returns one. The body is still read after a wrong status.
    EXPECT_EQ(r.status, 200) << r.text;
    return r.body["items"];
  }
  // Searches from one day before the demo's Monday to thirty days after it. For a series this
  // gives the first occurrence listed, so callers that need a later one collect the ids
  // themselves.
  Json eventTitled(const std::string& title) {
    for (const Json& e : events(kMonday10 - kMillisPerDay, kMonday10 + 30 * kMillisPerDay))
      if (e["title"] == title) return e;
    ADD_FAILURE() << "no event " << title;
    return Json::object();
  }
  Json calendarNamed(const std::string& name) {
    for (const Json& c : latest("calendar"))
      if (c["name"] == name) return c;
    ADD_FAILURE() << "no calendar " << name;
    return Json::object();
  }
  // The latest record of every id of a kind, from the change feed.
  std::vector<Json> latest(const std::string& kind) {
    // `byId` keeps the last state per id and `order` the sequence in which ids first appeared, so
    // records come back in feed order and not sorted by id.
    std::map<std::string, Json> byId;
    std::vector<std::string> order;
    for (const Json& c : server.allChanges()) {
      if (c["entity_type"] != kind) continue;
      std::string id = c["id"].get<std::string>();
      // Has to run before the assignment below, which creates the entry.
      if (!byId.count(id)) order.push_back(id);
      // A delete is kept as null instead of erasing the entry. If the id is written again later,
      // the new data replaces the null and the id isn't listed twice.
      byId[id] = c["op"] == "delete" ? Json(nullptr) : c["data"];
    }
    std::vector<Json> out;
    for (const std::string& id : order)
      if (!byId[id].is_null()) out.push_back(byId[id]);
    return out;
  }
  // Returns null without a failure when there is no such task, unlike the lookups for events and
  // calendars.
  Json task(const std::string& id) {
    for (const Json& t : latest("task"))
      if (t["id"] == id) return t;
    return nullptr;
  }

  // These tests send hundreds of wrong tokens on purpose; how wrong tokens are
  // slowed is tested on its own (server_http_test.cpp).
  static HttpOptions manyGuesses() {
    HttpOptions options;
    // Both numbers lie far above the 443 requests that the token test makes, so that its answers
    // stay 401.
    options.tokenGuesses = {1e9, 1e9};
    return options;
  }
  ServerFixture server{{}, manyGuesses()};
};

// Security.

TEST_F(ServerApiTest, NoEndpointAnswersWithoutAValidToken) {
  // Contains paths that don't exist and a method that isn't allowed as well. They must answer 401
  // too, which means the token is checked before the route: with a valid token, requests of that
  // kind get 404 or 405.
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"GET", "/v1/me"},
      {"PATCH", "/v1/me"},
      {"GET", "/v1/sync"},
      {"GET", "/v1/stream"},
      {"GET", "/v1/events"},
      {"GET", "/v1/events/x"},
      {"PATCH", "/v1/events/x"},
      {"DELETE", "/v1/events/x"},
      {"PATCH", "/v1/events/x/overlay"},
      {"POST", "/v1/tasks"},
      {"POST", "/v1/tasks/x/complete"},
      {"PATCH", "/v1/calendars/x"},
      {"POST", "/v1/calendars/x/default-write-target"},
      {"POST", "/v1/dependencies"},
      {"PATCH", "/v1/dependencies/x"},
      {"POST", "/v1/trigger-rules"},
      {"PATCH", "/v1/trigger-rules/x"},
      {"DELETE", "/v1/trigger-rules/x"},
      {"POST", "/v1/trigger-rules/test"},
      {"GET", "/v1/accounts"},
      {"POST", "/v1/accounts/connect"},
      {"POST", "/v1/accounts/x/sync"},
      {"DELETE", "/v1/accounts/x"},
      {"GET", "/v1/writes"},
      {"POST", "/v1/writes/x/retry"},
      {"POST", "/v1/writes/x/cancel"},
      {"GET", "/v1/notification-settings"},
      {"PATCH", "/v1/notification-settings"},
      {"GET", "/v1/search?q=a"},
      {"POST", "/v1/quick-add"},
      {"GET", "/v1/no-such-endpoint"},
      {"PUT", "/v1/tasks"},
      {"GET", "/v1"},
      {"GET", "/v1/"},
      {"GET", "/"},
      {"GET", "/v2/me"},
      {"GET", "/v1/stream/extra"},
  };
  // Credentials that must not open anything: none, wrong ones, and the right
  // token in a place other than the Authorization header's Bearer scheme.
  struct Credential {
    std::string what;
    std::string header;  // "Name: value", or empty
    std::string query;   // appended to the path, or empty
  };
  const std::string& t = server.token;
  // One letter more or less would pass a comparison by prefix, and the right token under Basic or
  // without a scheme would pass a check that ignores the scheme.
  const std::vector<Credential> credentials = {
      {"no token", "", ""},
      {"a wrong token", "Authorization: Bearer elvane_wrong", ""},
      {"the token with a letter more", "Authorization: Bearer " + t + "x", ""},
      {"the token less its last letter", "Authorization: Bearer " + t.substr(0, t.size() - 1), ""},
      {"an empty bearer", "Authorization: Bearer ", ""},
      {"the token as Basic", "Authorization: Basic " + t, ""},
      {"the token without a scheme", "Authorization: " + t, ""},
      {"the token in another header", "X-Api-Token: " + t, ""},
      {"the token in a cookie", "Cookie: access_token=" + t, ""},
      {"the token as ?token", "", "token=" + t},
      {"a wrong access_token", "", "access_token=elvane_wrong"},
      {"the token as access_token", "", "access_token=" + t},
  };
  // 37 routes by 12 credentials, less the one pair skipped below, make 443 requests.
  for (const auto& [method, path] : routes) {
    for (const Credential& c : credentials) {
      // Compares the whole path, so `/v1/stream/extra` gets no exception.
      bool stream = path == "/v1/stream";
      if (stream && c.query == "access_token=" + t) continue;  // the stream's own way in
      // `/v1/search?q=a` already has a query, so the credential is joined with `&` there and with
      // `?` elsewhere.
      std::string target =
          path + (c.query.empty() ? "" : (path.find('?') == std::string::npos ? "?" : "&") + c.query);
      elvane::testing::TestHttpClient::Headers headers;
      if (!c.header.empty()) {
        // Splits at the first colon and skips the colon and the space after it. For the empty
        // bearer the value is `Bearer ` with its trailing space.
        size_t colon = c.header.find(':');
        headers.emplace(c.header.substr(0, colon), c.header.substr(colon + 2));
      }
      // Requests that normally carry a body get an empty JSON object, so a refusal can't be put
      // down to a missing body or content type.
      bool withBody = method != "GET" && method != "DELETE";
      elvane::testing::TestHttpClient client(server.port);
      auto reply = client.send(method, target, headers, withBody ? "{}" : "", withBody ? "application/json" : "");
      ASSERT_TRUE(reply.ok()) << method << " " << path << " with " << c.what;
      EXPECT_EQ(reply.status, 401) << method << " " << path << " with " << c.what;
      Json body = Json::parse(reply.body, nullptr, false);
      EXPECT_EQ(body.value("code", ""), "unauthorized") << method << " " << path << " with " << c.what;
      // The first seven characters are the fixed prefix `elvane_`. Only the rest is searched for,
      // so an answer may mention the prefix.
      EXPECT_EQ(reply.body.find(t.substr(7)), std::string::npos) << method << " " << path;
    }
  }
}

TEST_F(ServerApiTest, StoresOnlyTheTokensDigest) {
  ASSERT_EQ(server.token.rfind("elvane_", 0), 0u);
  EXPECT_GE(server.token.size(), 7u + 32u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(server.dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT digest FROM tokens", -1, &stmt, nullptr), SQLITE_OK);
  std::vector<std::string> digests;
  // SQLite may free the column's text at the next step, so it is copied into a string at once.
  while (sqlite3_step(stmt) == SQLITE_ROW)
    digests.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  // The statement goes first: `sqlite3_close` refuses to close a connection that still has one
  // open.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_EQ(digests[0], tokenDigest(server.token));
  EXPECT_EQ(digests[0].size(), 64u);
  // Nowhere in the database files does the token itself appear.
  for (const std::string suffix : {"", "-wal"}) {
    // In write-ahead mode a recent write can sit in the `-wal` file before it reaches the main
    // one, so both are searched, as raw bytes. A file that can't be opened reads as empty text.
    std::ifstream file(server.dbPath() + suffix, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(server.token.substr(7)), std::string::npos) << "file " << suffix;
  }
}

// SQL text can only come from a literal: run-time strings do not convert.
static_assert(!std::is_constructible_v<SqlText, std::string>);
// `c_str()` gives this type, so the check also covers a run-time string passed by its pointer.
static_assert(!std::is_constructible_v<SqlText, const char*>);
static_assert(!std::is_constructible_v<SqlText, std::string_view>);

// Reads the sources as text and looks at the first characters after the opening parenthesis. It
// needs the source tree at the compiled-in path when it runs.
TEST(ServerSourceTest, SqlIsBuiltOnlyFromConstantText) {
  // Every prepare() and execute() call in the server takes a string literal, so
  // values can reach SQL only as bound parameters.
  std::string dir = ELVANE_SERVER_SOURCE_DIR;
  int calls = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // Headers aren't searched; only `.cpp` files count.
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream file(entry.path());
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The short patterns also match inside the `db_.` ones, so a call through `db_` adds two to
    // `calls`. The count is a number of matches, not of calls.
    for (const char* call : {".prepare(", ".execute(", "db_.prepare(", "db_.execute("}) {
      for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
        // Skips spaces and line breaks, since a long call may have its text on the next line.
        size_t arg = text.find_first_not_of(" \n", at + std::string(call).size());
        ++calls;
        // Accepted are a plain literal, a raw literal whose delimiter begins with `s`, and an
        // element of `kMigrations` indexed by a name beginning with `versi`. A raw literal with
        // another delimiter fails here, so new code has to follow the same style.
        bool literal = text.compare(arg, 1, "\"") == 0 || text.compare(arg, 3, "R\"s") == 0 ||
                       text.compare(arg, 17, "kMigrations[versi") == 0;
        EXPECT_TRUE(literal) << entry.path().filename() << ": " << text.substr(at, 60);
      }
    }
  }
  // Guards against a search that finds nothing, for example after the folder or the calls are
  // renamed, and would otherwise pass.
  EXPECT_GT(calls, 20);
}

TEST_F(ServerApiTest, HostileTextStaysData) {
  // If pasted into a statement, the quote and parenthesis would end the value and the rest would
  // run as SQL.
  const std::string hostile = "x'); DROP TABLE entities; --";
  Reply made = server.post("/v1/tasks", Json{{"id", "t-hostile"}, {"title", hostile}});
  ASSERT_EQ(made.status, 201) << made.text;
  EXPECT_EQ(made.body["title"], hostile);
  Reply found = server.get("/v1/search?q=" + encode("'); DROP"));
  ASSERT_EQ(found.status, 200);
  ASSERT_EQ(found.body["items"].size(), 1u);
  EXPECT_EQ(found.body["items"][0]["title"], hostile);
  // As part of a statement this id would make the condition true for other rows; as a bound value
  // it is just an id that doesn't exist.
  EXPECT_EQ(server.get("/v1/events/" + encode("' OR '1'='1")).status, 404);
  EXPECT_FALSE(events(kMonday10, kMonday10 + 14 * kMillisPerDay).empty());
}

// Idempotency.

TEST_F(ServerApiTest, RepeatedKeyReplaysTheFirstAnswerAndChangesNothing) {
  Json body{{"id", "t-once"}, {"title", "Call the plumber"}};
  Reply first = server.post("/v1/tasks", body, "key-1");
  ASSERT_EQ(first.status, 201);
  // The feed's length stands in for side effects: a repeat that wrote a record would add a change.
  size_t changes = server.allChanges().size();
  Reply again = server.post("/v1/tasks", body, "key-1");
  // Without the stored answer this would be 409, as the id now exists; the last line of the test
  // shows that.
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(again.body, first.body);
  // The header is how a client tells a replayed answer from a fresh one.
  EXPECT_EQ(again.headers.count("Idempotent-Replayed"), 1u);
  EXPECT_EQ(server.allChanges().size(), changes);

  // Completing twice under one key completes once.
  Reply done = server.postEmpty("/v1/tasks/t-once/complete", "key-2");
  ASSERT_EQ(done.status, 200);
  changes = server.allChanges().size();
  EXPECT_EQ(server.postEmpty("/v1/tasks/t-once/complete", "key-2").body, done.body);
  EXPECT_EQ(server.allChanges().size(), changes);

  // The same key on another request is refused; after 24 hours the key is forgotten.
  EXPECT_EQ(server.post("/v1/tasks", Json{{"id", "t-other"}, {"title", "x"}}, "key-1").status, 422);
  // Moving the fixture's clock past the 24 hours makes the key expire without waiting.
  server.clock = kMonday10 + 25 * kMillisPerHour;
  EXPECT_EQ(server.post("/v1/tasks", body, "key-1").status, 409);  // a real second attempt: the id exists
}

// The change feed.

TEST_F(ServerApiTest, FeedPagesWithAnOpaqueCursor) {
  Reply first = server.get("/v1/sync?limit=5");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body["changes"].size(), 5u);
  EXPECT_TRUE(first.body["has_more"].get<bool>());
  std::set<std::string> kinds;
  size_t total = 0;
  std::string cursor = first.body["next_cursor"];
  for (const Json& c : first.body["changes"]) kinds.insert(c["entity_type"].get<std::string>());
  total += 5;
  // The bound ends the walk if `has_more` never turns false. At 50 changes a page it leaves room
  // for 25,000.
  for (int i = 0; i < 500; ++i) {
    Reply page = server.get("/v1/sync?limit=50&since=" + encode(cursor));
    ASSERT_EQ(page.status, 200);
    for (const Json& c : page.body["changes"]) {
      kinds.insert(c["entity_type"].get<std::string>());
      EXPECT_TRUE(c["op"] == "upsert" || c["op"] == "delete");
      // Both directions are checked: a delete has no data, and an upsert has some.
      EXPECT_EQ(c["op"] == "delete", c["data"].is_null());
    }
    total += page.body["changes"].size();
    cursor = page.body["next_cursor"];
    if (!page.body["has_more"].get<bool>()) break;
  }
  // Compared with a separate walk, so a change lost or repeated at a page border shows as a
  // different total.
  EXPECT_EQ(total, server.allChanges().size());
  // Overlays are missing from this set because the demo data holds none; a test that needs one
  // writes it first.
  EXPECT_EQ(kinds,
            (std::set<std::string>{"account", "calendar", "event", "task", "dependency", "trigger_rule"}));
  // Nothing new: an empty page at the same cursor.
  Reply idle = server.get("/v1/sync?since=" + encode(cursor));
  EXPECT_TRUE(idle.body["changes"].empty());
  EXPECT_EQ(idle.body["next_cursor"], cursor);
}

// The feed writes records out as they were stored: whatever their text holds,
// a record reads back equal to the one the write answered with.
TEST_F(ServerApiTest, FeedCarriesRecordsAsStored) {
  // Mixes characters that JSON must escape, such as the quote and the line break, with some it may
  // write directly, such as the accented letter, one outside the 16-bit range and U+2028. The
  // notes add control characters.
  const std::string title = "Quote \" back \\ tab \t line\n caf\u00e9 \U0001F600 </script> \u2028 end";
  Reply created = server.post("/v1/tasks", Json{{"id", "t-odd"}, {"title", title}, {"notes", "\x01 \x1f"}});
  ASSERT_EQ(created.status, 201);
  Json found;
  for (const Json& change : server.allChanges())
    if (change["id"] == "t-odd") found = change;
  // `found` starts as null, so a record missing from the feed fails here instead of in the lookups
  // below.
  ASSERT_TRUE(found.is_object());
  EXPECT_EQ(found["entity_type"], "task");
  EXPECT_EQ(found["op"], "upsert");
  EXPECT_EQ(found["data"], created.body);
  EXPECT_EQ(found["data"]["title"], title);
}

TEST_F(ServerApiTest, UnusableCursorsAnswer410) {
  std::string cursor = server.get("/v1/sync").body["next_cursor"];
  // A second server with its own database, whose cursor is well formed but belongs to another
  // feed.
  ServerFixture other;
  std::string foreign = other.get("/v1/sync").body["next_cursor"];
  // An empty `since` is refused as well; it doesn't count as a request without a cursor, which
  // starts from the beginning.
  for (const std::string& bad :
       {std::string("garbage"), std::string(""), foreign, cursor + "0", std::string(".1")}) {
    Reply r = server.get("/v1/sync?since=" + encode(bad));
    EXPECT_EQ(r.status, 410) << "cursor '" << bad << "'";
    EXPECT_EQ(r.body.value("code", ""), "cursor_expired");
  }
  EXPECT_EQ(server.get("/v1/sync?since=" + encode(cursor)).status, 200);
}

TEST_F(ServerApiTest, CompactionKeepsTheLatestChangePerRecordAndExpiresOlderCursors) {
  // Taken after a single change, so nearly the whole log comes after it. It is tried again after
  // both compactions.
  std::string early = server.get("/v1/sync?limit=1").body["next_cursor"];
  // Creating and completing give this record two changes, of which compaction should keep one.
  ASSERT_EQ(server.post("/v1/tasks", Json{{"id", "t-c"}, {"title", "v1"}}).status, 201);
  ASSERT_EQ(server.postEmpty("/v1/tasks/t-c/complete").status, 200);
  // The argument is an age in milliseconds. A superseded change goes even though it is younger
  // than thirty days, as the count below shows, but the early cursor stays usable.
  server.service().compactChangeLog(30 * kMillisPerDay);
  int seen = 0;
  for (const Json& c : server.allChanges())
    if (c["id"] == "t-c") ++seen;
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(server.get("/v1/sync?since=" + encode(early)).status, 200);  // nothing dropped that it needs

  // Squeezing the log drops old deletes, and cursors from before them expire.
  server.service().compactChangeLog(0);
  // With age 0 the early cursor has to be refused: a client that resumed from it would miss
  // deletes and keep records that no longer exist.
  EXPECT_EQ(server.get("/v1/sync?since=" + encode(early)).status, 410);
  Reply fresh = server.get("/v1/sync");
  ASSERT_EQ(fresh.status, 200);
  EXPECT_EQ(server.get("/v1/sync?since=" + encode(fresh.body["next_cursor"].get<std::string>())).status, 200);
}

// Events and series.

TEST_F(ServerApiTest, EventsListTheWindowOfReadCalendars) {
  // Starts ten hours before the demo's reference time, so that events earlier on that Monday are
  // included.
  Json week = events(kMonday10 - kMillisPerHour * 10, kMonday10 + 7 * kMillisPerDay);
  std::set<std::string> titles;
  for (const Json& e : week) titles.insert(e["title"].get<std::string>());
  EXPECT_TRUE(titles.count("Team sync"));
  EXPECT_TRUE(titles.count("School holiday"));
  EXPECT_FALSE(titles.count("Dentist"));  // day 16
  Json kids = calendarNamed("Kids");
  Reply only = server.get("/v1/events?start=" + encode(formatInstant(kMonday10)) +
                          "&end=" + encode(formatInstant(kMonday10 + 7 * kMillisPerDay)) +
                          "&calendar_id=" + encode(kids["id"].get<std::string>()));
  // This loop passes on an empty list, so the next line checks that there is something in it.
  for (const Json& e : only.body["items"]) EXPECT_EQ(e["calendar_id"], kids["id"]);
  EXPECT_FALSE(only.body["items"].empty());
  Json holiday = eventTitled("School holiday");
  EXPECT_EQ(holiday["all_day"], true);
  EXPECT_EQ(holiday["start_date"], "2026-03-05");
  // A holiday or a birthday leaves the day free; a weekend away takes it.
  EXPECT_EQ(holiday["transparency"], "transparent");
  EXPECT_EQ(eventTitled("Grandma's birthday")["transparency"], "transparent");
  EXPECT_EQ(eventTitled("Weekend at the lake")["transparency"], "opaque");
  // Each occurrence of a series carries the series' rule, for saying how it repeats.
  EXPECT_EQ(eventTitled("Team sync")["rrule"], "FREQ=WEEKLY;BYDAY=MO");
  EXPECT_TRUE(eventTitled("Weekend at the lake")["rrule"].is_null());
  // Switching reading off hides the calendar's events.
  ASSERT_EQ(
      server.patch("/v1/calendars/" + kids["id"].get<std::string>(), Json{{"read_enabled", false}}).status,
      200);
  Reply hidden = server.get("/v1/events?start=" + encode(formatInstant(kMonday10)) +
                            "&end=" + encode(formatInstant(kMonday10 + 7 * kMillisPerDay)) +
                            "&calendar_id=" + encode(kids["id"].get<std::string>()));
  EXPECT_TRUE(hidden.body["items"].empty());
}

// Checks that an event keeps the offset it was written with, while an edit writes the offset of
// the user's current zone.
TEST(ServerEventTimesTest, StartAndEndCarryTheOffsetOfTheUsersZoneAtTheInstant) {
  ServiceOptions options;
  options.timeZone = "America/New_York";
  ServerFixture server(options);
  ASSERT_TRUE(server.service().seedStarter());
  std::string calendarId;
  for (const Json& c : server.allChanges())
    if (c["entity_type"] == "calendar") calendarId = c["id"];
  Millis evening = *parseInstant("2026-03-11T03:30:00Z");  // 23:30 in New York, summer time
  std::string late = server.service().addEvent(calendarId, "Late call", evening, evening + kMillisPerHour);
  // Noon in New York in winter, at UTC-5. Together with the summer event it shows that the offset
  // is taken for the event's instant and not for the current one.
  Millis winter = *parseInstant("2026-01-15T17:00:00Z");
  std::string early = server.service().addEvent(calendarId, "Winter lunch", winter, winter + kMillisPerHour);
  // The user moves to Tokyo: new times are written with its offset, older ones keep theirs.
  ASSERT_EQ(server.patch("/v1/me", Json{{"timezone", "Asia/Tokyo"}}).status, 200);
  // 02:00Z, or 11:00 in Tokyo. The event ends exactly when the late call starts, which the windows
  // below use.
  Millis before = evening - 90 * kMillisPerMinute;
  std::string tokyo = server.service().addEvent(calendarId, "Tokyo breakfast", before, evening);
  struct Case {
    std::string id, start, end;
  } cases[] = {
      {late, "2026-03-10T23:30:00.000-04:00", "2026-03-11T00:30:00.000-04:00"},
      {early, "2026-01-15T12:00:00.000-05:00", "2026-01-15T13:00:00.000-05:00"},
      {tokyo, "2026-03-11T11:00:00.000+09:00", "2026-03-11T12:30:00.000+09:00"},
  };
  for (const Case& c : cases) {
    Reply r = server.get("/v1/events/" + c.id);
    SCOPED_TRACE(r.text);
    EXPECT_EQ(r.body["start_at"], c.start);
    EXPECT_EQ(r.body["end_at"], c.end);
  }
  // A window is read by instant, whatever the offsets: the Tokyo event starts first
  // although its text sorts last, and one ending at the window's start is outside.
  auto titles = [&](Millis from, Millis to) {
    Reply r = server.get("/v1/events?start=" + encode(formatInstant(from)) + "&end=" + encode(formatInstant(to)));
    std::vector<std::string> out;
    for (const Json& e : r.body["items"]) out.push_back(e["title"]);
    return out;
  };
  // By text the Tokyo start, `2026-03-11T11:00`, sorts after `2026-03-10T23:30`, but its instant
  // is ninety minutes earlier, so it comes first.
  EXPECT_EQ(titles(before - kMillisPerHour, evening + kMillisPerMinute),
            (std::vector<std::string>{"Tokyo breakfast", "Late call"}));
  // The window opens at the instant the Tokyo event ends, so that event is outside: an end equal
  // to the window's start doesn't overlap.
  EXPECT_EQ(titles(evening, evening + kMillisPerMinute), (std::vector<std::string>{"Late call"}));
  // An edit sent in UTC is written back in the user's zone.
  Reply moved = server.patch("/v1/events/" + late, Json{{"start_at", "2026-03-11T04:00:00.000Z"},
                                                        {"end_at", "2026-03-11T05:00:00.000Z"}});
  ASSERT_EQ(moved.status, 200) << moved.text;
  // 04:00Z plus nine hours. The event was first written with New York's offset; after the edit it
  // has Tokyo's.
  EXPECT_EQ(moved.body["start_at"], "2026-03-11T13:00:00.000+09:00");
  EXPECT_EQ(moved.body["end_at"], "2026-03-11T14:00:00.000+09:00");
}

TEST(ServerEventTimesTest, InstantsInAZone) {
  struct Case {
    const char* name;
    const char* instant;
    const char* zone;
    const char* text;
  } cases[] = {
      {"summer time west of UTC", "2026-03-11T03:30:00.000Z", "America/New_York", "2026-03-10T23:30:00.000-04:00"},
      {"winter time west of UTC", "2026-01-01T04:59:59.999Z", "America/New_York", "2025-12-31T23:59:59.999-05:00"},
      {"half-hour offset", "2026-03-10T20:00:00.000Z", "Asia/Kolkata", "2026-03-11T01:30:00.000+05:30"},
      {"zero offset is Z", "2026-01-10T12:00:00.000Z", "Europe/London", "2026-01-10T12:00:00.000Z"},
      {"UTC", "2026-07-10T12:00:00.000Z", "UTC", "2026-07-10T12:00:00.000Z"},
      {"unknown zone reads as UTC", "2026-07-10T12:00:00.000Z", "Mars/Olympus", "2026-07-10T12:00:00.000Z"},
      {"before 1970", "1969-12-31T23:00:00.500Z", "Europe/Berlin", "1970-01-01T00:00:00.500+01:00"},
  };
  for (const Case& c : cases) {
    // The last row is before 1970, so its value is negative, -3,599,500 ms, and the half second
    // must still come out as `.500`.
    Millis at = *parseInstant(c.instant);
    EXPECT_EQ(formatInstantIn(at, c.zone), c.text) << c.name;
    // Parsing the text must give the same instant again, so the offset has to agree with the
    // wall-clock time printed beside it.
    EXPECT_EQ(parseInstant(formatInstantIn(at, c.zone)), at) << c.name;
  }
}

// A scope of a series edit with its expected effect, for an edit made on the second of four
// occurrences.
struct ScopeCase {
  std::string scope;
  int renamed;  // occurrences renamed, out of the four in the window
};

TEST_F(ServerApiTest, SeriesEditsFollowTheirScope) {
  // An edit with one scope would spoil the counts for the next, so each round starts a server of
  // its own and leaves the fixture's alone.
  for (const ScopeCase& c : {ScopeCase{"this", 1}, ScopeCase{"following", 3}, ScopeCase{"all", 4}}) {
    SCOPED_TRACE(c.scope);
    ServerFixture fresh;
    ASSERT_TRUE(fresh.service().seedDemo());
    // Picks the weekly meeting without looking at its title, which the edit changes: events of a
    // series that start at 10:00 by the local time in their text. Characters 11 to 15 of
    // `2026-03-02T10:00:00` are the hour and minute.
    auto window = [&] {
      Reply r = fresh.get("/v1/events?start=" + encode(formatInstant(kMonday10 - kMillisPerDay)) +
                          "&end=" + encode(formatInstant(kMonday10 + 27 * kMillisPerDay)));
      std::vector<Json> out;
      for (const Json& e : r.body["items"])
        if (e["series_id"].is_string() && e["calendar_id"] != Json(nullptr) &&
            e["start_at"].get<std::string>().substr(11, 5) == "10:00")
          out.push_back(e);
      return out;
    };
    std::vector<Json> syncs = window();
    ASSERT_EQ(syncs.size(), 4u);  // four Mondays
    // From the second Monday on there are three occurrences, so `this` changes 1, `following` 3
    // and `all` 4.
    std::string second = syncs[1]["id"];
    Reply r = fresh.patch("/v1/events/" + second + "?scope=" + c.scope,
                          Json{{"title", "Team sync (moved)"}, {"location", "Room 2"}});
    ASSERT_EQ(r.status, 200) << r.text;
    // The occurrence keeps its id even if the edit cuts the series in two, so a client can go on
    // using it.
    EXPECT_EQ(r.body["id"], second);
    EXPECT_EQ(r.body["title"], "Team sync (moved)");
    int renamed = 0;
    std::set<std::string> seriesIds;
    for (const Json& e : window()) {
      if (e["title"] == "Team sync (moved)") ++renamed;
      seriesIds.insert(e["series_id"].get<std::string>());
    }
    EXPECT_EQ(renamed, c.renamed);
    // `following` leaves the first Monday in the old series and puts the others in a new one. With
    // `this` the changed occurrence still belongs to its series.
    EXPECT_EQ(seriesIds.size(), c.scope == "following" ? 2u : 1u);
  }
}

TEST_F(ServerApiTest, SeriesDeletesFollowTheirScopeAndPlainEventsIgnoreIt) {
  // Counts again through the API after each delete, over the same 28 days that hold eight
  // practices at the start.
  auto footballCount = [&] {
    int n = 0;
    for (const Json& e : events(kMonday10 - kMillisPerDay, kMonday10 + 27 * kMillisPerDay))
      if (e["title"] == "Football practice") ++n;
    return n;
  };
  ASSERT_EQ(footballCount(), 8);
  // The ids are collected once, before any delete, so the indexes below refer to the original
  // eight occurrences.
  std::vector<std::string> ids;
  for (const Json& e : events(kMonday10 - kMillisPerDay, kMonday10 + 27 * kMillisPerDay))
    if (e["title"] == "Football practice") ids.push_back(e["id"]);
  // Index 0 goes alone, which leaves 7. Index 5 with `following` takes 5, 6 and 7, which leaves 4.
  // Index 2 with `all` takes the rest, although the series was cut short before.
  EXPECT_EQ(server.del("/v1/events/" + ids[0] + "?scope=this").status, 204);
  EXPECT_EQ(footballCount(), 7);
  EXPECT_EQ(server.del("/v1/events/" + ids[5] + "?scope=following").status, 204);
  EXPECT_EQ(footballCount(), 4);
  EXPECT_EQ(server.del("/v1/events/" + ids[2] + "?scope=all").status, 204);
  EXPECT_EQ(footballCount(), 0);

  // Not part of a series, so the scopes sent for it must be accepted and have no effect.
  Json dinner = eventTitled("Family dinner");
  Reply moved =
      server.patch("/v1/events/" + dinner["id"].get<std::string>() + "?scope=following",
                   Json{{"start_at", "2026-03-02T19:00:00.000Z"}, {"end_at", "2026-03-02T20:00:00.000Z"}});
  ASSERT_EQ(moved.status, 200) << moved.text;
  EXPECT_EQ(moved.body["start_at"], "2026-03-02T20:00:00.000+01:00");
  EXPECT_EQ(server.del("/v1/events/" + dinner["id"].get<std::string>() + "?scope=all").status, 204);
  EXPECT_EQ(server.get("/v1/events/" + dinner["id"].get<std::string>()).status, 404);
}

TEST_F(ServerApiTest, EventEditsAreRefusedWithTheirCodes) {
  Json review = eventTitled("Quarterly review");
  std::string id = review["id"];
  struct Case {
    std::string name, path;
    Json body;
    int status;
    std::string code;
  };
  // The calendar is still writable here, so the code comes from what is wrong in the row itself. A
  // title of two spaces counts as empty, and a version that isn't the stored one is a conflict,
  // not bad input.
  const std::vector<Case> cases = {
      {"bad scope", "/v1/events/" + id + "?scope=some", Json{{"title", "x"}}, 422, "scope_not_supported"},
      {"empty title", "/v1/events/" + id, Json{{"title", "  "}}, 422, "invalid_request"},
      {"end before start", "/v1/events/" + id,
       Json{{"start_at", "2026-03-06T12:00:00Z"}, {"end_at", "2026-03-06T11:00:00Z"}}, 422,
       "invalid_request"},
      {"stale version", "/v1/events/" + id, Json{{"title", "x"}, {"version", 99}}, 409, "version_mismatch"},
      {"unknown event", "/v1/events/nope", Json{{"title", "x"}}, 404, "not_found"},
  };
  for (const Case& c : cases) {
    Reply r = server.patch(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.text;
    EXPECT_EQ(r.body.value("code", ""), c.code) << c.name;
  }
  Json work = calendarNamed("Work");
  // Taking write access away comes after the table, because from here on edits to this event are
  // refused for that reason.
  ASSERT_EQ(server.patch("/v1/calendars/" + work["id"].get<std::string>(), Json{{"writable", false}}).status,
            200);
  Reply refused = server.patch("/v1/events/" + id, Json{{"title", "Q1 review"}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body["code"], "calendar_not_writable");
  EXPECT_EQ(server.del("/v1/events/" + id).body["code"], "calendar_not_writable");
  EXPECT_EQ(eventTitled("Quarterly review")["id"], id);
}

TEST_F(ServerApiTest, OverlayNotesShowInTheEvent) {
  Json doctor = eventTitled("Doctor");
  std::string id = doctor["id"];
  Reply r = server.patch("/v1/events/" + id + "/overlay", Json{{"notes", "Bring the vaccination card"}});
  ASSERT_EQ(r.status, 200) << r.text;
  EXPECT_EQ(server.get("/v1/events/" + id).body["overlay"]["notes"], "Bring the vaccination card");
  // An overlay travels in the feed as a record of its own kind and points to its event by
  // `event_id`, so clients have to join the two.
  bool overlaySynced = false;
  for (const Json& o : latest("overlay")) overlaySynced |= o["event_id"] == id;
  EXPECT_TRUE(overlaySynced);
  EXPECT_EQ(server.patch("/v1/events/nope/overlay", Json{{"notes", "x"}}).status, 404);
}

// Optional members of a request body may be left out or be of the wrong type: the
// first reads as its default, the second is refused or read as absent, never a server error.
TEST_F(ServerApiTest, OptionalMembersLeftOutOrOfAnotherTypeNeverFailTheServer) {
  std::string doctorId = eventTitled("Doctor")["id"];
  ASSERT_EQ(server.post("/v1/tasks", Json{{"id", "t-opt"}, {"title", "Fill in forms"}}).status, 201);
  // The least a rule needs: keywords and a task with a title. The rare keyword also serves to pick
  // these rules out of the feed at the end.
  Json bareRule{{"match", Json{{"keywords", {"zumba"}}}}, {"tasks", Json::array({Json{{"title", "Call"}}})}};
  // Wrong types in these members are read as the defaults, and the rule is created.
  Json oddFlags = bareRule;
  oddFlags["match"]["case_sensitive"] = "yes";
  oddFlags["name"] = 7;
  oddFlags["active"] = "no";
  oddFlags["backfill_days"] = "lots";
  oddFlags["apply_to_existing"] = Json::array();
  // Mode, lead time and preset are stricter: a wrong type there is refused with 422, as the table
  // shows, and no rule is stored.
  Json oddMode = bareRule;
  oddMode["match"]["mode"] = 3;
  Json oddLead = bareRule;
  oddLead["tasks"][0]["lead_time"] = 14;
  Json oddPreset = bareRule;
  oddPreset["tasks"][0]["nag_policy"] = Json{{"preset", false}};
  Json anchor{{"type", "event"}, {"event_id", doctorId}};
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    Json body;
    int status;
  };
  const std::vector<Case> cases = {
      {"a rule with only keywords and a task", "POST", "/v1/trigger-rules", bareRule, 201},
      {"a rule test with only keywords and a task", "POST", "/v1/trigger-rules/test", bareRule, 200},
      {"a rule whose flags, name and backfill are of other types", "POST", "/v1/trigger-rules", oddFlags, 201},
      {"a rule whose mode is a number", "POST", "/v1/trigger-rules", oddMode, 422},
      {"a rule task whose lead time is a number", "POST", "/v1/trigger-rules", oddLead, 422},
      {"a rule task whose preset is not text", "POST", "/v1/trigger-rules", oddPreset, 422},
      {"a dependency without lead time or policy", "POST", "/v1/dependencies",
       Json{{"dependent_task_id", "t-opt"}, {"anchor", anchor}}, 201},
      {"a dependency whose lead time is a number", "POST", "/v1/dependencies",
       Json{{"dependent_task_id", "t-opt"}, {"anchor", anchor}, {"lead_time", 3}}, 422},
      {"a dependency whose anchor type is a number", "POST", "/v1/dependencies",
       Json{{"dependent_task_id", "t-opt"}, {"anchor", Json{{"type", 1}, {"event_id", doctorId}}}}, 422},
      {"an overlay without notes", "PATCH", "/v1/events/" + doctorId + "/overlay", Json::object(), 200},
      {"a quick add without commit", "POST", "/v1/quick-add", Json{{"text", "dentist friday 3pm"}}, 200},
      {"a quick add whose commit is not a flag", "POST", "/v1/quick-add",
       Json{{"text", "dentist friday 3pm"}, {"commit", "yes"}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The method is a C string, so it is made a `std::string` first; `==` on the pointers would
    // compare addresses.
    Reply r = std::string(c.method) == "POST" ? server.post(c.path, c.body) : server.patch(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << r.text;
  }
  // The rules read what was missing or unusable as their defaults.
  for (const Json& rule : latest("trigger_rule")) {
    // Skips the demo's rule. Both rules created above have this keyword, so the bare one and the
    // one with odd types must read the same.
    if (rule["match"]["keywords"] != Json::array({"zumba"})) continue;
    // Neither rule has a usable name, so the title of its first task is taken.
    EXPECT_EQ(rule["name"], "Call");
    EXPECT_EQ(rule["match"]["mode"], "word");
    EXPECT_EQ(rule["match"]["case_sensitive"], false);
    EXPECT_EQ(rule["active"], true);
    EXPECT_EQ(rule["backfill_days"], 90);
    EXPECT_EQ(rule["tasks"][0]["lead_time"], "P0D");
  }
}

// Dependencies and orphaning.

TEST_F(ServerApiTest, DependencyDeadlineOrphaningAndDismissal) {
  Json doctor = eventTitled("Doctor");
  std::string eventId = doctor["id"];
  ASSERT_EQ(server.post("/v1/tasks", Json{{"id", "t-forms"}, {"title", "Fill in forms"}}).status, 201);
  Reply dep = server.post("/v1/dependencies", Json{{"id", "d-forms"},
                                                   {"dependent_task_id", "t-forms"},
                                                   {"anchor", Json{{"type", "event"}, {"event_id", eventId}}},
                                                   {"lead_time", "P2DT1H"},
                                                   {"nag_policy", Json{{"preset", "daily-until-done"}}}});
  ASSERT_EQ(dep.status, 201) << dep.text;
  // `P2DT1H` is two days and one hour, so the deadline lies 49 hours before the start.
  Millis start = *parseInstant(doctor["start_at"].get<std::string>());
  EXPECT_EQ(dep.body["deadline"], formatInstant(start - 2 * kMillisPerDay - kMillisPerHour));
  EXPECT_EQ(dep.body["anchor"]["title"], "Doctor");
  // The event counts its dependencies and the task takes over the deadline, so one new record
  // changes how two others read.
  EXPECT_EQ(server.get("/v1/events/" + eventId).body["dependency_count"], 1);
  EXPECT_EQ(task("t-forms")["deadline"], dep.body["deadline"]);

  // Moving the event moves the deadline.
  Reply moved =
      server.patch("/v1/events/" + eventId, Json{{"start_at", formatInstant(start + kMillisPerDay)}});
  ASSERT_EQ(moved.status, 200);
  for (const Json& d : latest("dependency")) {
    if (d["id"] != "d-forms") continue;
    // The start moved by one day and the lead time stayed, so the deadline is now 25 hours before
    // the old start.
    EXPECT_EQ(d["deadline"], formatInstant(start + kMillisPerDay - 2 * kMillisPerDay - kMillisPerHour));
  }

  // Deleting the event must not delete the dependency. It stays as orphaned and keeps the event's
  // title, which can no longer be looked up.
  ASSERT_EQ(server.del("/v1/events/" + eventId).status, 204);
  Json orphan;
  for (const Json& d : latest("dependency"))
    if (d["id"] == "d-forms") orphan = d;
  EXPECT_EQ(orphan["state"], "orphaned");
  EXPECT_EQ(orphan["anchor"]["title"], "Doctor");
  // The mark on the task follows from its dependencies: dismissal clears it again below.
  EXPECT_EQ(task("t-forms")["has_orphaned_dependency"], true);

  Reply dismissed = server.patch("/v1/dependencies/d-forms", Json{{"state", "dismissed"}});
  ASSERT_EQ(dismissed.status, 200);
  EXPECT_EQ(dismissed.body["state"], "dismissed");
  EXPECT_EQ(task("t-forms")["has_orphaned_dependency"], false);
  // A dismissed dependency can't be made active again; the request is refused instead of ignored.
  EXPECT_EQ(server.patch("/v1/dependencies/d-forms", Json{{"state", "active"}}).status, 422);
}

TEST_F(ServerApiTest, DemoHoldsOneActiveAndOneOrphanedDependency) {
  int orphaned = 0, active = 0;
  for (const Json& d : latest("dependency")) {
    if (d["state"] == "orphaned") ++orphaned;
    if (d["state"] == "active") ++active;
  }
  EXPECT_EQ(orphaned, 1);
  EXPECT_EQ(active, 2);  // the slides for the review, and the rule's "Request PTO" for the dentist
  std::vector<Json> defaults;
  for (const Json& c : latest("calendar"))
    if (c["is_default_write_target"] == true) defaults.push_back(c);
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_EQ(defaults[0]["name"], "Family");
}

// Trigger rules.

Json ruleBody(const std::string& id, const std::vector<std::string>& keywords, bool applyToExisting) {
  // An empty name makes the server use the first task's title, which
  // RuleCreatesItsTaskOncePerMatchingEvent checks.
  Json body{{"name", ""},
            {"match", Json{{"keywords", keywords},
                           {"mode", "word"},
                           {"fields", Json::array({"title"})},
                           {"case_sensitive", false}}},
            {"active", true},
            {"backfill_days", 90},
            {"calendar_ids", Json::array()},
            {"tasks", Json::array({Json{{"title", "Book a sitter"},
                                        {"lead_time", "P3D"},
                                        {"nag_policy", Json{{"preset", "default"}}}}})},
            {"apply_to_existing", applyToExisting}};
  if (!id.empty()) body["id"] = id;
  return body;
}

TEST_F(ServerApiTest, RuleTestCreatesNothingAndReportsExistingTasks) {
  // Taken first and compared at the end: a preview that wrote a record would lengthen the feed.
  size_t before = server.allChanges().size();
  // `DENTIST` matches `Dentist` because the rule isn't case-sensitive.
  Reply preview = server.post("/v1/trigger-rules/test", ruleBody("", {"DENTIST", "meeting"}, false));
  ASSERT_EQ(preview.status, 200) << preview.text;
  std::map<std::string, bool> seen;
  for (const Json& m : preview.body["matches"])
    seen[m["event"]["title"]] = m["would_create"][0]["already_exists"];
  EXPECT_EQ(seen.size(), 2u);  // "Dentist" and "Parent-teacher meeting"; not "Team sync"
  EXPECT_FALSE(seen["Dentist"]);
  // The demo's own rule has made `Request PTO` for this event. The lower-case title must be
  // recognised as the same task.
  Json pto = ruleBody("", {"dentist"}, false);
  pto["tasks"][0]["title"] = "request pto";
  Reply again = server.post("/v1/trigger-rules/test", pto);
  ASSERT_EQ(again.body["matches"].size(), 1u);
  EXPECT_TRUE(again.body["matches"][0]["would_create"][0]["already_exists"].get<bool>());
  EXPECT_EQ(server.allChanges().size(), before);
  EXPECT_EQ(server.post("/v1/trigger-rules/test", ruleBody("", {}, false)).status, 422);
}

TEST_F(ServerApiTest, RuleCreatesItsTaskOncePerMatchingEvent) {
  auto sitterTasks = [&] {
    int n = 0;
    for (const Json& t : latest("task"))
      if (t["title"] == "Book a sitter") ++n;
    return n;
  };
  // `apply_to_existing` is true, so the tasks for events already in the calendar exist as soon as
  // the rule is made, before any event changes.
  Reply made = server.post("/v1/trigger-rules", ruleBody("r-sitter", {"meeting", "dinner"}, true));
  ASSERT_EQ(made.status, 201) << made.text;
  EXPECT_EQ(made.body["name"], "Book a sitter");
  // "Family dinner" (today 18:30) and "Parent-teacher meeting" are upcoming.
  EXPECT_EQ(sitterTasks(), 2);
  Json meeting = eventTitled("Parent-teacher meeting");
  EXPECT_EQ(meeting["dependency_count"], 1);
  // Renaming a matching event keeps its single task; renaming another one into a match adds one.
  ASSERT_EQ(server.patch("/v1/events/" + meeting["id"].get<std::string>(), Json{{"title", "Parent meeting"}})
                .status,
            200);
  // The new title `Parent meeting` matches again, but the event has its task already.
  EXPECT_EQ(sitterTasks(), 2);
  Json lunch = eventTitled("Lunch with Alex");
  ASSERT_EQ(server.patch("/v1/events/" + lunch["id"].get<std::string>(), Json{{"title", "Dinner with Alex"}})
                .status,
            200);
  EXPECT_EQ(sitterTasks(), 3);
  // Switched off, the rule does nothing; deleted, it is gone from the feed.
  Reply off = server.patch("/v1/trigger-rules/r-sitter", Json{{"active", false}});
  ASSERT_EQ(off.status, 200);
  EXPECT_EQ(off.body["active"], false);
  Json design = eventTitled("Design review");
  ASSERT_EQ(
      server.patch("/v1/events/" + design["id"].get<std::string>(), Json{{"title", "Design meeting"}}).status,
      200);
  EXPECT_EQ(sitterTasks(), 3);
  EXPECT_EQ(server.del("/v1/trigger-rules/r-sitter").status, 204);
  for (const Json& r : latest("trigger_rule")) EXPECT_NE(r["id"], "r-sitter");
  EXPECT_EQ(server.del("/v1/trigger-rules/r-sitter").status, 404);
}

TEST_F(ServerApiTest, DeletingARuleMatchedEventOrphansItsTask) {
  // This event's task comes from the demo's own rule; the dependency's anchor is the way from the
  // event to the task.
  Json dentist = eventTitled("Dentist");
  std::string taskId;
  for (const Json& d : latest("dependency"))
    if (d["anchor"]["event_id"] == dentist["id"]) taskId = d["dependent_task_id"];
  ASSERT_FALSE(taskId.empty());
  EXPECT_EQ(task(taskId)["title"], "Request PTO");
  Millis start = *parseInstant(dentist["start_at"].get<std::string>());
  EXPECT_EQ(task(taskId)["deadline"], formatInstant(start - 14 * kMillisPerDay));
  ASSERT_EQ(server.del("/v1/events/" + dentist["id"].get<std::string>()).status, 204);
  EXPECT_EQ(task(taskId)["has_orphaned_dependency"], true);
}

// Tasks.

TEST_F(ServerApiTest, CompletingRepeatingTasksMakesTheirNextInstance) {
  struct Case {
    std::string name;
    Json fields;
    std::string nextDueAt, nextDueDate;
  };
  // 3 March 2026 is a Tuesday, so the weekly rule gives 10 March at the same time; the monthly
  // rule gives 1 April. A dated task gets a dated successor and no time.
  const std::vector<Case> cases = {
      {"weekly rule, timed", Json{{"due_at", "2026-03-03T08:00:00.000Z"}, {"rrule", "FREQ=WEEKLY;BYDAY=TU"}},
       "2026-03-10T08:00:00.000Z", ""},
      {"monthly rule, dated", Json{{"due_date", "2026-03-01"}, {"rrule", "FREQ=MONTHLY;BYMONTHDAY=1"}}, "",
       "2026-04-01"},
      {"plain task", Json{{"due_date", "2026-03-01"}}, "", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Ids are numbered so that the rows don't collide; the row's name serves as title and finds
    // the successor later.
    std::string id = "t-rep-" + std::to_string(n++);
    Json body = c.fields;
    body["id"] = id;
    body["title"] = c.name;
    Reply made = server.post("/v1/tasks", body);
    ASSERT_EQ(made.status, 201) << c.name << made.text;
    Reply done = server.postEmpty("/v1/tasks/" + id + "/complete");
    ASSERT_EQ(done.status, 200) << c.name;
    EXPECT_EQ(done.body["status"], "completed") << c.name;
    EXPECT_EQ(done.body["completed_at"], formatInstant(kMonday10)) << c.name;
    // The completed task keeps its title, so the status tells it apart from its successor.
    std::vector<Json> next;
    for (const Json& t : latest("task"))
      if (t["title"] == c.name && t["status"] == "open") next.push_back(t);
    if (c.nextDueAt.empty() && c.nextDueDate.empty()) {
      EXPECT_TRUE(next.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(next.size(), 1u) << c.name;
    // The field that doesn't apply must be null, so a timed task can't get a date as well.
    EXPECT_EQ(next[0].value("due_at", Json(nullptr)), c.nextDueAt.empty() ? Json(nullptr) : Json(c.nextDueAt))
        << c.name;
    EXPECT_EQ(next[0].value("due_date", Json(nullptr)),
              c.nextDueDate.empty() ? Json(nullptr) : Json(c.nextDueDate))
        << c.name;
  }
  // The demo's plants are watered three days after each watering.
  std::string plants;
  for (const Json& t : latest("task"))
    if (t["title"] == "Water plants") plants = t["id"];
  // Done on 2 March by the fixture's clock, so the next watering is due on the 5th.
  ASSERT_EQ(server.postEmpty("/v1/tasks/" + plants + "/complete").status, 200);
  bool found = false;
  for (const Json& t : latest("task"))
    if (t["title"] == "Water plants" && t["status"] == "open") found = t["due_date"] == "2026-03-05";
  EXPECT_TRUE(found);
}

TEST_F(ServerApiTest, TaskCreationChecksItsFields) {
  Reply made = server.post("/v1/tasks", Json{{"id", "t-full"}, {"title", "Pay rent"}});
  ASSERT_EQ(made.status, 201);
  // A task made from an id and a title still answers with each of these keys, so readers need no
  // check for a missing one.
  for (const char* key : {"id",
                          "title",
                          "notes",
                          "project",
                          "priority",
                          "due_at",
                          "due_date",
                          "rrule",
                          "recurrence_mode",
                          "status",
                          "completed_at",
                          "target_calendar_id",
                          "time_block",
                          "nag_policy",
                          "deadline",
                          "version",
                          "urgency",
                          "next_nag_at",
                          "has_orphaned_dependency",
                          "created_at",
                          "updated_at"})
    EXPECT_TRUE(made.body.contains(key)) << key;
  EXPECT_EQ(made.body["status"], "open");
  EXPECT_EQ(made.body["priority"], 4);
  const std::vector<std::pair<std::string, Json>> refused = {
      {"bad due", Json{{"title", "x"}, {"due_at", "tomorrow"}}},
      {"bad priority", Json{{"title", "x"}, {"priority", 9}}},
      {"bad rule", Json{{"title", "x"}, {"rrule", "FREQ=SOMETIMES"}}},
      {"bad id", Json{{"id", "a b"}, {"title", "x"}}},
      {"not an object", Json::array()},
  };
  for (const auto& [name, body] : refused) EXPECT_EQ(server.post("/v1/tasks", body).status, 422) << name;
  // An id already taken is a conflict, while a malformed one, with a space, is bad input.
  EXPECT_EQ(server.post("/v1/tasks", Json{{"id", "t-full"}, {"title", "again"}}).status, 409);
  EXPECT_EQ(server.postEmpty("/v1/tasks/none/complete").status, 404);
  Reply broken = server.request("POST", "/v1/tasks", nullptr, "", "\x01");
  EXPECT_EQ(broken.status, 422);
}

// Calendars.

TEST_F(ServerApiTest, OneDefaultWriteTarget) {
  Json work = calendarNamed("Work");
  // The demo's default is the Family calendar, so this request has to take the mark away from it
  // too.
  EXPECT_EQ(
      server.postEmpty("/v1/calendars/" + work["id"].get<std::string>() + "/default-write-target").status,
      204);
  int defaults = 0;
  for (const Json& c : latest("calendar"))
    if (c["is_default_write_target"] == true) {
      ++defaults;
      EXPECT_EQ(c["name"], "Work");
    }

  EXPECT_EQ(defaults, 1);
  EXPECT_EQ(server.postEmpty("/v1/calendars/none/default-write-target").status, 404);
  EXPECT_EQ(server.patch("/v1/calendars/" + work["id"].get<std::string>(), Json::object()).status, 422);
}

// Me and notification settings.

TEST_F(ServerApiTest, MeCarriesQuietHoursAndTimeZone) {
  Reply me = server.get("/v1/me");
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["scopes"], Json::array({"write", "admin"}));
  EXPECT_EQ(me.body["linkable_providers"], Json::array({"caldav", "ics"}));
  EXPECT_EQ(me.body["user"]["timezone"], "Europe/Berlin");
  EXPECT_TRUE(me.body["user"]["quiet_hours"].is_null());
  ASSERT_EQ(server.patch("/v1/me", Json{{"quiet_hours", Json{{"start", "22:00"}, {"end", "07:00"}}}}).status,
            200);
  EXPECT_EQ(server.get("/v1/me").body["user"]["quiet_hours"], (Json{{"start", "22:00"}, {"end", "07:00"}}));
  // An explicit null clears the quiet hours, and the zone changes in the same request.
  ASSERT_EQ(server.patch("/v1/me", Json{{"quiet_hours", nullptr}, {"timezone", "America/New_York"}}).status,
            200);
  EXPECT_TRUE(server.get("/v1/me").body["user"]["quiet_hours"].is_null());
  EXPECT_EQ(server.get("/v1/me").body["user"]["timezone"], "America/New_York");
  EXPECT_EQ(server.patch("/v1/me", Json{{"quiet_hours", Json{{"start", "25:00"}, {"end", "07:00"}}}}).status,
            422);
  // An unknown zone is refused on input, although `formatInstantIn` would read it as UTC.
  EXPECT_EQ(server.patch("/v1/me", Json{{"timezone", "Mars/Olympus"}}).status, 422);
}

TEST_F(ServerApiTest, NtfyTokenIsStoredButNeverAnswered) {
  Reply initial = server.get("/v1/notification-settings");
  EXPECT_TRUE(initial.body["ntfy"].is_null());
  EXPECT_EQ(initial.body["digest"]["time"], "07:30");
  const std::string secret = "tk_very_secret_value";
  Json body{{"ntfy", Json{{"base_url", "https://ntfy.sh"}, {"topic", "family-nags"}, {"token", secret}}},
            {"digest", Json{{"enabled", true}, {"time", "07:00"}, {"send_when_empty", false}}}};
  Reply saved = server.patch("/v1/notification-settings", body);
  ASSERT_EQ(saved.status, 200) << saved.text;
  EXPECT_EQ(saved.text.find(secret), std::string::npos);
  Reply read = server.get("/v1/notification-settings");
  EXPECT_EQ(read.text.find(secret), std::string::npos);
  // The whole object is compared, so an extra member would fail; `token_set` is all a client
  // learns about the token.
  EXPECT_EQ(read.body["ntfy"],
            (Json{{"base_url", "https://ntfy.sh"}, {"topic", "family-nags"}, {"token_set", true}}));
  EXPECT_EQ(read.body["digest"]["enabled"], true);
  // Saving without a token keeps it; switching ntfy off drops it.
  body["ntfy"].erase("token");
  // The body now has the ntfy settings without a token, which means keep the stored one, not clear
  // it.
  ASSERT_EQ(server.patch("/v1/notification-settings", body).status, 200);
  EXPECT_EQ(server.get("/v1/notification-settings").body["ntfy"]["token_set"], true);
  ASSERT_EQ(server.patch("/v1/notification-settings", Json{{"ntfy", nullptr}}).status, 200);
  EXPECT_TRUE(server.get("/v1/notification-settings").body["ntfy"].is_null());
  body["ntfy"]["topic"] = "has spaces";
  EXPECT_EQ(server.patch("/v1/notification-settings", body).status, 422);
  for (const Json& c : server.allChanges()) EXPECT_EQ(c.dump().find(secret), std::string::npos);
}

// Search, writes, accounts.

TEST_F(ServerApiTest, SearchFindsEventAndTaskTitles) {
  Reply r = server.get("/v1/search?q=review&limit=20");
  ASSERT_EQ(r.status, 200);
  std::set<std::string> found;
  for (const Json& hit : r.body["items"])
    found.insert(hit["type"].get<std::string>() + ":" + hit["title"].get<std::string>());
  EXPECT_EQ(found, (std::set<std::string>{"event:Design review", "event:Quarterly review"}));
  Reply tasks = server.get("/v1/search?q=PRESENT");
  ASSERT_EQ(tasks.body["items"].size(), 1u);
  EXPECT_EQ(tasks.body["items"][0]["type"], "task");
  EXPECT_EQ(server.get("/v1/search?q=football&limit=2").body["items"].size(), 2u);
  // An empty query gives no hits instead of matching every title.
  EXPECT_TRUE(server.get("/v1/search?q=").body["items"].empty());
}

TEST_F(ServerApiTest, FailedWritesAreRetriedOrCancelled) {
  Json doctor = eventTitled("Doctor");
  std::string eventId = doctor["id"];
  // Recorded directly in the service, since the demo's only account is local and has no remote
  // calendar that could refuse a write.
  server.service().recordFailedWrite(eventId, "update", "conflict", "Changed on the calendar meanwhile");
  server.service().recordFailedWrite(eventId, "delete", "rejected", "Forbidden");
  Reply listed = server.get("/v1/writes");
  ASSERT_EQ(listed.body["items"].size(), 2u);
  // Writes are listed in the order they were recorded, which the indexes below depend on.
  EXPECT_EQ(listed.body["items"][0]["error"]["message"], "Changed on the calendar meanwhile");
  EXPECT_EQ(server.get("/v1/events/" + eventId).body["push_state"], "failed");
  EXPECT_EQ(
      server.postEmpty("/v1/writes/" + listed.body["items"][0]["id"].get<std::string>() + "/retry").status,
      200);
  EXPECT_EQ(
      server.postEmpty("/v1/writes/" + listed.body["items"][1]["id"].get<std::string>() + "/cancel").status,
      200);
  EXPECT_TRUE(server.get("/v1/writes").body["items"].empty());
  EXPECT_TRUE(server.get("/v1/events/" + eventId).body["push_state"].is_null());
  EXPECT_EQ(server.postEmpty("/v1/writes/none/retry").status, 404);
}

TEST_F(ServerApiTest, AccountsThisServerCannotLinkAreRefusedClearly) {
  // CalDAV accounts are linked for real (server_caldav_test.cpp); here only unusable requests.
  struct Case {
    Json body;
    std::string code;
  };
  // Two rows name google and differ in `return_to`: the bad address is reported, so it takes
  // precedence over the provider. The CalDAV rows each break one thing: an ftp address, a missing
  // password, plain http, or credentials inside the URL.
  const std::vector<Case> cases = {
      {Json{{"provider", "google"}, {"return_to", "elvane://oauth-done"}}, "provider_not_supported"},
      {Json{{"provider", "microsoft"}, {"return_to", "elvane://oauth-done"}}, "provider_not_supported"},
      {Json{{"provider", "google"}, {"return_to", "https://evil.example/"}}, "invalid_return_to"},
      {Json{{"provider", "caldav"},
            {"flavor", "icloud"},
            {"server_url", "ftp://calendar.example"},
            {"username", "u"},
            {"password", "p"}},
       "invalid_request"},
      {Json{{"provider", "caldav"}, {"server_url", "https://calendar.example"}, {"username", "u"}},
       "invalid_request"},
      {Json{{"provider", "caldav"},
            {"server_url", "http://calendar.example/dav"},
            {"username", "u"},
            {"password", "p"}},
       "invalid_request"},
      {Json{{"provider", "caldav"},
            {"server_url", "https://u:p@calendar.example/dav"},
            {"username", "u"},
            {"password", "p"}},
       "invalid_request"},
      {Json{{"provider", "ics"}, {"url", "file:///etc/passwd"}}, "invalid_request"},
  };
  for (const Case& c : cases) {
    Reply r = server.post("/v1/accounts/connect", c.body);
    EXPECT_EQ(r.status, 422) << c.body.dump();
    EXPECT_EQ(r.body.value("code", ""), c.code) << c.body.dump();
    EXPECT_FALSE(r.body.value("detail", "").empty());
  }
  Reply google = server.post("/v1/accounts/connect", cases[0].body);
  EXPECT_NE(google.body["errors"][0]["message"].get<std::string>().find("can't link Google"),
            std::string::npos);
  // Only the local account is listed, so none of the refused requests left an account behind.
  Reply accounts = server.get("/v1/accounts");
  ASSERT_EQ(accounts.body["items"].size(), 1u);
  EXPECT_EQ(accounts.body["items"][0]["provider"], "local");
  // The local account can't be removed, but a request to sync it is accepted.
  EXPECT_EQ(server.del("/v1/accounts/local").status, 409);
  EXPECT_EQ(server.postEmpty("/v1/accounts/local/sync").status, 200);
}

// Record shapes: every field a reader relies on is there, with its type.

// Whether a value has the named type; "?" at the end also allows null.
bool hasType(const Json& value, std::string type) {
  // `type` is a copy, so the mark can be cut off and the rest compared as usual. It must not be
  // empty, as `back` needs a character.
  if (type.back() == '?') {
    if (value.is_null()) return true;
    type.pop_back();
  }
  // For a value that isn't a string this gives a text that isn't a valid date, time or duration,
  // so the branches below return false and needn't check the type first.
  auto text = [&] { return value.is_string() ? value.get<std::string>() : std::string("\x01"); };
  if (type == "text") return value.is_string();
  if (type == "bool") return value.is_boolean();
  if (type == "int") return value.is_number_integer();
  if (type == "object") return value.is_object();
  if (type == "list") return value.is_array();
  if (type == "any") return true;
  // `2026-03-02T15:00:00Z` has 20 characters. The length check turns down shorter forms that the
  // parser might accept.
  if (type == "instant") return parseInstant(text()).has_value() && text().size() >= 20;
  if (type == "date") return parseDate(text()).has_value() && text().size() == 10;
  if (type == "hhmm") return isTimeOfDay(text());
  if (type == "duration") return parseDuration(text()).has_value();
  // A misspelt type name gets a failure of its own instead of looking like bad data.
  ADD_FAILURE() << "unknown type " << type;
  return false;
}

// Checks one field, named by a path such as "anchor.event_id" or "tasks[].title"
// (every element of a list); "record" names the record in failure messages.
void expectField(const Json& record, const std::string& path, const std::string& type,
                 const std::string& what) {
  // Handles one step of the path and calls itself for the rest. For `items[].error.message` the
  // head is `items[]`; each element is then checked for `error.message`, whose head `error` leads
  // to the final `message`.
  size_t dot = path.find('.');
  std::string head = path.substr(0, dot);
  // The size check keeps the comparison from starting before the beginning of a short head.
  bool each = head.size() > 2 && head.compare(head.size() - 2, 2, "[]") == 0;
  if (each) head.resize(head.size() - 2);
  // A missing field fails even for an optional type: `?` allows null, not absence.
  if (!record.is_object() || !record.contains(head)) {
    ADD_FAILURE() << what << ": no field " << path << " in " << record.dump();
    return;
  }
  const Json& value = record[head];
  if (dot == std::string::npos && !each) {
    EXPECT_TRUE(hasType(value, type))
        << what << ": " << path << " should be " << type << ", is " << value.dump();
    return;
  }
  std::string rest = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  if (each) {
    // In this void function ASSERT returns just from this call, and the caller goes on with its
    // next field.
    ASSERT_TRUE(value.is_array()) << what << ": " << head << " is not a list";
    // An empty list passes, so a caller that needs elements has to check that itself.
    for (const Json& element : value) {
      if (rest.empty())
        EXPECT_TRUE(hasType(element, type)) << what << ": element of " << head << " " << element.dump();
      else
        expectField(element, rest, type, what);
    }
    return;
  }
  // Only an optional type allows a null parent. With `overlay.notes` as `text?` an event without
  // an overlay passes; `anchor.type` as `text` needs the anchor.
  if (value.is_null() && type.back() == '?') return;  // an optional object that is absent
  expectField(value, rest, type, what);
}

using Shape = std::vector<std::pair<std::string, std::string>>;

// Checks every listed field and reports them separately; fields that aren't in the shape are
// ignored.
void expectShape(const Json& record, const Shape& shape, const std::string& what) {
  for (const auto& [path, type] : shape) expectField(record, path, type, what);
}

// `overlay` is `object?` and `overlay.notes` is `text?`, so both an event without an overlay and
// one whose notes are null fit.
const Shape kEventShape = {
    {"id", "text"},          {"calendar_id", "text"},    {"title", "text"},       {"location", "text?"},
    {"start_at", "instant"}, {"end_at", "instant"},      {"all_day", "bool"},     {"start_date", "date?"},
    {"status", "text"},      {"transparency", "text"}, {"series_id", "text?"},  {"rrule", "text?"},     {"recurrence", "any?"},  {"dependency_count", "int"},
    {"overlay", "object?"},  {"overlay.notes", "text?"}, {"push_state", "text?"},
};
const Shape kTaskShape = {
    {"id", "text"},
    {"title", "text"},
    {"notes", "text"},
    {"project", "text?"},
    {"priority", "int"},
    {"due_at", "instant?"},
    {"due_date", "date?"},
    {"rrule", "text?"},
    {"recurrence_mode", "text?"},
    {"status", "text"},
    {"completed_at", "instant?"},
    {"target_calendar_id", "text?"},
    {"time_block", "any?"},
    {"nag_policy", "object?"},
    {"deadline", "instant?"},
    {"version", "int"},
    {"urgency", "any?"},
    {"next_nag_at", "instant?"},
    {"has_orphaned_dependency", "bool"},
    {"created_at", "instant"},
    {"updated_at", "instant"},
};
const Shape kCalendarShape = {
    {"id", "text"},
    {"name", "text"},
    {"color", "text?"},
    {"read_enabled", "bool"},
    {"writable", "bool"},
    {"access_role", "text"},
    {"is_default_write_target", "bool"},
};
const Shape kDependencyShape = {
    {"id", "text"},
    {"dependent_task_id", "text"},
    {"anchor.type", "text"},
    {"anchor.event_id", "text"},
    {"anchor.title", "text?"},
    {"lead_time", "duration"},
    {"nag_policy", "object"},
    {"deadline", "instant?"},
    {"state", "text"},
};
const Shape kAccountShape = {
    {"id", "text"},
    {"provider", "text"},
    {"display_name", "text?"},
    {"external_account_id", "text"},
    {"status", "text"},
    {"last_synced_at", "instant?"},
};
// A list marked with `[]` may be empty, as `calendar_ids` is in `ruleBody`.
const Shape kRuleShape = {
    {"id", "text"},
    {"name", "text"},
    {"match.keywords[]", "text"},
    {"active", "bool"},
    {"calendar_ids[]", "text"},
    {"tasks[].title", "text"},
    {"tasks[].lead_time", "duration"},
};
const Shape kChangeShape = {{"entity_type", "text"}, {"id", "text"}, {"op", "text"}, {"data", "object?"}};
const Shape kErrorShape = {
    {"code", "text"}, {"errors[].message", "text"}, {"detail", "text"}, {"title", "text"}};

TEST_F(ServerApiTest, SyncedRecordsCarryEveryFieldWithItsType) {
  Json doctor = eventTitled("Doctor");
  // The demo has no overlay, so one is written first; the count at the end asks for each kind.
  ASSERT_EQ(
      server.patch("/v1/events/" + doctor["id"].get<std::string>() + "/overlay", Json{{"notes", "Card"}})
          .status,
      200);
  // Completing a task puts a set `completed_at` in the feed, so its format is checked and not just
  // null.
  ASSERT_EQ(server.postEmpty("/v1/tasks/" + latest("task")[0]["id"].get<std::string>() + "/complete").status,
            200);
  // Also the list of kinds allowed in the feed. A null pointer marks a kind that is expected but
  // has no shape to check.
  const std::map<std::string, const Shape*> shapes = {
      {"event", &kEventShape},       {"task", &kTaskShape},
      {"calendar", &kCalendarShape}, {"dependency", &kDependencyShape},
      {"account", &kAccountShape},   {"trigger_rule", &kRuleShape},
      {"overlay", nullptr},
  };
  std::map<std::string, int> seen;
  for (const Json& change : server.allChanges()) {
    expectShape(change, kChangeShape, "change record");
    std::string kind = change["entity_type"];
    // Must stop here for an unknown kind, since `shapes.at` below would throw.
    ASSERT_TRUE(shapes.count(kind)) << "unexpected kind " << kind;
    if (change["op"] == "delete") {
      EXPECT_TRUE(change["data"].is_null()) << kind;
      continue;
    }
    EXPECT_EQ(change["op"], "upsert") << kind;
    ASSERT_TRUE(change["data"].is_object()) << kind;
    EXPECT_EQ(change["id"], change["data"]["id"]) << kind;
    ++seen[kind];
    if (shapes.at(kind) != nullptr)
      expectShape(change["data"], *shapes.at(kind), kind + " " + change["id"].dump());
  }
  // `seen[kind]` creates a zero for a kind that never came, which then fails the comparison.
  for (const auto& [kind, shape] : shapes) EXPECT_GT(seen[kind], 0) << "no " << kind << " in the demo feed";
}

TEST_F(ServerApiTest, AnswersCarryTheRecordsTheirReadersNeed) {
  Json doctor = eventTitled("Doctor");
  std::string eventId = doctor["id"];
  std::string calendarId = calendarNamed("Work")["id"];
  server.service().recordFailedWrite(eventId, "update", "conflict", "Changed meanwhile");
  ASSERT_EQ(server.post("/v1/tasks", Json{{"id", "t-shape"}, {"title", "Shape"}}).status, 201);
  ASSERT_EQ(
      server
          .patch("/v1/notification-settings",
                 Json{{"ntfy", Json{{"base_url", "https://ntfy.example"}, {"topic", "t"}}},
                      {"digest", Json{{"enabled", true}, {"time", "07:00"}, {"send_when_empty", true}}}})
          .status,
      200);
  struct Case {
    std::string what;
    std::string method;
    std::string path;
    Json body;
    int status;
    Shape shape;
  };
  const std::string window = "?start=" + encode(formatInstant(kMonday10)) +
                             "&end=" + encode(formatInstant(kMonday10 + 14 * kMillisPerDay));
  // The rows run in order against one server and build on each other: quiet hours are set before
  // they are read back, `d-shape` is created before its dismissal and `r-shape` before it is
  // switched. Reordering them changes the answers.
  const std::vector<Case> cases = {
      {"me",
       "GET",
       "/v1/me",
       nullptr,
       200,
       {{"user.display_name", "text"},
        {"user.timezone", "text"},
        {"user.quiet_hours", "object?"},
        {"scopes[]", "text"}}},
      {"me with quiet hours",
       "PATCH",
       "/v1/me",
       Json{{"quiet_hours", Json{{"start", "22:00"}, {"end", "07:00"}}}},
       200,
       {}},
      {"me after",
       "GET",
       "/v1/me",
       nullptr,
       200,
       {{"user.quiet_hours.start", "hhmm"}, {"user.quiet_hours.end", "hhmm"}}},
      {"sync page",
       "GET",
       "/v1/sync?limit=500",
       nullptr,
       200,
       {{"changes", "list"}, {"next_cursor", "text"}, {"has_more", "bool"}}},
      {"events", "GET", "/v1/events" + window, nullptr, 200, {{"items", "list"}}},
      {"event", "GET", "/v1/events/" + eventId, nullptr, 200, kEventShape},
      {"event edit", "PATCH", "/v1/events/" + eventId + "?scope=this",
       Json{{"title", "Doctor"}, {"location", "Room 4"}}, 200, kEventShape},
      {"task", "POST", "/v1/tasks", Json{{"id", "t-shape-2"}, {"title", "Shape 2"}}, 201, kTaskShape},
      {"completion", "POST", "/v1/tasks/t-shape/complete", nullptr, 200, kTaskShape},
      {"calendar", "PATCH", "/v1/calendars/" + calendarId, Json{{"writable", true}}, 200, kCalendarShape},
      {"dependency", "POST", "/v1/dependencies",
       Json{{"id", "d-shape"},
            {"dependent_task_id", "t-shape"},
            {"anchor", Json{{"type", "event"}, {"event_id", eventId}}},
            {"lead_time", "P1D"},
            {"nag_policy", Json{{"preset", "default"}}}},
       201, kDependencyShape},
      {"dismissal", "PATCH", "/v1/dependencies/d-shape", Json{{"state", "dismissed"}}, 200, kDependencyShape},
      {"rule", "POST", "/v1/trigger-rules", ruleBody("r-shape", {"doctor"}, false), 201, kRuleShape},
      {"rule switch", "PATCH", "/v1/trigger-rules/r-shape", Json{{"active", false}}, 200, kRuleShape},
      {"rule test",
       "POST",
       "/v1/trigger-rules/test",
       ruleBody("", {"doctor"}, false),
       200,
       {{"matches[].event.id", "text"},
        {"matches[].event.title", "text"},
        {"matches[].would_create[].title", "text"},
        {"matches[].would_create[].already_exists", "bool"}}},
      {"writes",
       "GET",
       "/v1/writes",
       nullptr,
       200,
       {{"items[].id", "text"},
        {"items[].kind", "text"},
        {"items[].event_id", "text"},
        {"items[].state", "text"},
        {"items[].error.message", "text"}}},
      {"notification settings",
       "GET",
       "/v1/notification-settings",
       nullptr,
       200,
       {{"ntfy.base_url", "text"},
        {"ntfy.topic", "text"},
        {"ntfy.token_set", "bool"},
        {"digest.enabled", "bool"},
        {"digest.time", "hhmm"},
        {"digest.send_when_empty", "bool"}}},
      {"event hits",
       "GET",
       "/v1/search?q=doctor&limit=20",
       nullptr,
       200,
       {{"items[].type", "text"},
        {"items[].id", "text"},
        {"items[].title", "text"},
        {"items[].start_at", "instant"}}},
      {"task hits",
       "GET",
       "/v1/search?q=shape&limit=20",
       nullptr,
       200,
       {{"items[].type", "text"},
        {"items[].id", "text"},
        {"items[].title", "text"},
        {"items[].due_at", "instant?"},
        {"items[].due_date", "date?"}}},
      {"accounts", "GET", "/v1/accounts", nullptr, 200, {{"items[].id", "text"}}},
  };
  for (const Case& c : cases) {
    // A null body in the table means that no body is sent, not the JSON text `null`.
    Reply r = server.request(c.method, c.path, c.body.is_null() ? nullptr : &c.body, "");
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.text;
    expectShape(r.body, c.shape, c.what);
  }
  Reply listed = server.get("/v1/events" + window);
  ASSERT_FALSE(listed.body["items"].empty());
  for (const Json& e : listed.body["items"]) expectShape(e, kEventShape, "listed event");
  // The writes and search rows use `[]` paths, which pass on empty lists, so it is checked here
  // that there was something to look at.
  EXPECT_FALSE(server.get("/v1/writes").body["items"].empty());
  EXPECT_FALSE(server.get("/v1/search?q=shape").body["items"].empty());
}

TEST_F(ServerApiTest, RefusalsCarryAnErrorBody) {
  std::string eventId = eventTitled("Doctor")["id"];
  struct Case {
    std::string method;
    std::string path;
    std::string body;  // raw request text
    std::string token;
    int status;
    std::string code;
  };
  // Broken JSON gives 400, while JSON that parses but holds an unusable value gives 422. The
  // unknown path and the wrong method carry a valid token, as without one they would answer 401.
  const std::vector<Case> cases = {
      {"GET", "/v1/me", "", "elvane_wrong", 401, "unauthorized"},
      {"GET", "/v1/nothing-here", "", server.token, 404, "not_found"},
      {"PUT", "/v1/me", "{}", server.token, 405, "method_not_allowed"},
      {"POST", "/v1/tasks", "{not json", server.token, 400, "invalid_json"},
      {"GET", "/v1/sync?since=garbage", "", server.token, 410, "cursor_expired"},
      {"PATCH", "/v1/events/" + eventId + "?scope=some", R"({"title":"x"})", server.token, 422,
       "scope_not_supported"},
      {"PATCH", "/v1/events/" + eventId, R"({"title":"x","version":99})", server.token, 409,
       "version_mismatch"},
      {"POST", "/v1/accounts/connect", R"({"provider":"google","return_to":"https://elsewhere.example/"})",
       server.token, 422, "invalid_return_to"},
      {"POST", "/v1/tasks", R"({"title":"x","priority":9})", server.token, 422, "invalid_request"},
  };
  for (const Case& c : cases) {
    // Uses the plain client, because a body that isn't JSON can't be passed as a `Json` value.
    elvane::testing::TestHttpClient client(server.port);
    elvane::testing::TestHttpClient::Headers headers{{"Authorization", "Bearer " + c.token}};
    auto reply = client.send(c.method, c.path, headers, c.body, c.body.empty() ? "" : "application/json");
    ASSERT_TRUE(reply.ok()) << c.method << " " << c.path;
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << ": " << reply.body;
    Json body = Json::parse(reply.body, nullptr, false);
    EXPECT_EQ(body.value("code", ""), c.code) << c.method << " " << c.path;
    // The same shape must hold for each of these refusals, from 400 to 422, so a client needs one
    // way to read errors.
    expectShape(body, kErrorShape, c.method + " " + c.path);
  }
}

}  // namespace
}  // namespace elvane::server::testing
