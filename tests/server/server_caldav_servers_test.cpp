// The same reads and writes against each real CalDAV server the tests have (Radicale, and
// Xandikos behind a proxy that signs in): what every calendar server must get from us alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/server/caldav_fixtures.h"
#include "tests/server/server_fixture.h"
#include "tests/support/dav_proxy.h"
#include "tests/support/radicale_server.h"
#include "tests/support/xandikos_server.h"

namespace elvane::server::testing {
namespace {

using elvane::testing::DavProxy;
using elvane::testing::RadicaleServer;
using elvane::testing::TestHttpClient;
using elvane::testing::XandikosServer;

// The VEVENTs of a calendar object's text, each with its lines unfolded.
std::vector<std::string> veventsOf(const std::string& ics) {
  std::string text;
  for (size_t i = 0; i < ics.size(); ++i) {
    if (ics[i] == '\r') continue;
    if (ics[i] == '\n' && i + 1 < ics.size() && (ics[i + 1] == ' ' || ics[i + 1] == '\t')) {
      ++i;
      continue;
    }
    text += ics[i];
  }
  std::vector<std::string> out;
  for (size_t at = text.find("BEGIN:VEVENT\n"); at != std::string::npos; at = text.find("BEGIN:VEVENT\n", at + 1))
    out.push_back(text.substr(at, text.find("END:VEVENT\n", at) - at));
  return out;
}

// The lines of an object's text that begin so (a property's name and parameters), in its order.
std::vector<std::string> linesOf(const std::vector<std::string>& events, const std::string& start) {
  std::vector<std::string> out;
  for (const std::string& event : events) {
    std::istringstream lines(event);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(start, 0) == 0) out.push_back(line);
  }
  return out;
}

// The event of an object that carries the line, or "" when none does.
std::string eventWith(const std::vector<std::string>& events, const std::string& line) {
  for (const std::string& event : events)
    if (event.find("\n" + line + "\n") != std::string::npos) return event;
  return "";
}

template <typename DavServer>
class CalDavServersTest : public ::testing::Test {
 protected:
  CalDavServersTest() : dav(std::vector<RadicaleServer::User>{{"alice", "wonderland"}}) {
    dav.addCalendar("alice", "work", "Work", "#3d85c6");
    dav.putObject("alice", "work", "standup.ics", kStandup);
    dav.putObject("alice", "work", "dentist.ics", kDentist);
    dav.putObject("alice", "work", "birthday.ics", kBirthday);
    dav.start();
    proxy = std::make_unique<DavProxy>(dav.port());
  }

  // Links alice through the counting proxy; the account's id.
  std::string link() {
    Reply linked = server.post("/v1/accounts/connect", Json{{"provider", "caldav"},
                                                            {"flavor", "generic"},
                                                            {"server_url", proxy->baseUrl() + "/"},
                                                            {"username", "alice"},
                                                            {"password", "wonderland"}});
    EXPECT_EQ(linked.status, 201) << linked.text;
    return linked.body.value("id", "");
  }

  std::string calendarId(const std::string& name) {
    for (const Json& c : records(server, "calendar"))
      if (c.value("name", "") == name) return c.value("id", "");
    return "";
  }

  RadicaleServer::Reply onServer(const std::string& method, const std::string& object,
                                 const std::string& body = {}, const TestHttpClient::Headers& headers = {}) {
    return dav.request(method, dav.objectPath("alice", "work", object), "alice", "wonderland", body, headers);
  }

  std::vector<DavProxy::Exchange> sync(const std::string& accountId) {
    proxy->clearLog();
    Reply synced = server.postEmpty("/v1/accounts/" + accountId + "/sync");
    EXPECT_EQ(synced.status, 200) << synced.text;
    return proxy->log();
  }

  // What Elvane last sent the server of the object, and what the server holds of it now.
  std::vector<std::string> lastPut(const std::string& object) {
    std::string body;
    for (const DavProxy::Exchange& e : proxy->log())
      if (e.method == "PUT" && e.target.find(object) != std::string::npos) body = e.requestBody;
    return veventsOf(body);
  }
  std::vector<std::string> heldOnServer(const std::string& object) {
    return veventsOf(onServer("GET", object).body);
  }

  // Links alice afresh, so that every event is read again from the server; the account's id.
  std::string linkAgain(const std::string& accountId) {
    EXPECT_EQ(server.del("/v1/accounts/" + accountId).status, 204);
    std::string again = link();
    EXPECT_EQ(server.patch("/v1/calendars/" + calendarId("Work"), Json{{"writable", true}}).status, 200);
    return again;
  }

  // An edit as the event form makes it: every field, changed or not.
  Reply editWithForm(const Json& event, const std::string& scope, const Json& changes) {
    Json form{{"title", event["title"]},
              {"location", event["location"].is_string() ? event["location"] : Json("")},
              {"start_at", event["start_at"]},
              {"end_at", event["end_at"]}};
    form.update(changes);
    return server.patch("/v1/events/" + event.value("id", "") + "?scope=" + scope, form);
  }

  DavServer dav;
  std::unique_ptr<DavProxy> proxy;
  ServerFixture server;
};

struct ServerName {
  template <typename T>
  static std::string GetName(int) {
    return T::name();
  }
};

using Servers = ::testing::Types<RadicaleServer, XandikosServer>;
TYPED_TEST_SUITE(CalDavServersTest, Servers, ServerName);

TYPED_TEST(CalDavServersTest, EveryEventIsReadWithItsOccurrencesInTheWindow) {
  this->link();
  std::vector<Json> standups = eventsTitled(this->server, "Stand-up");
  ASSERT_EQ(standups.size(), 3u);
  EXPECT_EQ(startOf(standups[0]), "2026-03-02T08:00:00.000Z");
  EXPECT_EQ(startOf(standups[2]), "2026-03-30T07:00:00.000Z");
  EXPECT_EQ(eventsTitled(this->server, "Stand-up (late)").size(), 1u);
  EXPECT_EQ(eventsTitled(this->server, "Dentist").size(), 1u);
  // A yearly event that began long before the window still has this year's occurrence.
  std::vector<Json> birthday = eventsTitled(this->server, "Ada's birthday");
  ASSERT_EQ(birthday.size(), 1u);
  EXPECT_EQ(birthday[0]["start_date"], "2026-03-08");
  for (const DavProxy::Exchange& e : this->proxy->log()) {
    EXPECT_NE(e.status, 401) << e.method << " " << e.target;
    EXPECT_EQ(e.requestBody.find("time-range"), std::string::npos) << e.requestBody;
  }
}

TYPED_TEST(CalDavServersTest, AnEditLandsAndARefreshReadsOnlyWhatChanged) {
  std::string accountId = this->link();
  ASSERT_EQ(this->server.patch("/v1/calendars/" + this->calendarId("Work"), Json{{"writable", true}}).status, 200);
  std::string id = eventsTitled(this->server, "Dentist")[0]["id"];
  Reply edited = this->server.patch("/v1/events/" + id, Json{{"title", "Dentist (check-up)"}});
  ASSERT_EQ(edited.status, 200) << edited.text;
  EXPECT_TRUE(edited.body["push_state"].is_null()) << edited.text;
  EXPECT_NE(this->onServer("GET", "dentist.ics").body.find("SUMMARY:Dentist (check-up)"), std::string::npos);

  // Our own write is not read back; then nothing changed: one request.
  this->sync(accountId);
  std::vector<DavProxy::Exchange> unchanged = this->sync(accountId);
  ASSERT_EQ(unchanged.size(), 1u);
  EXPECT_EQ(unchanged[0].method, "PROPFIND");
  EXPECT_NE(unchanged[0].status, 401);

  // Changed on the server: only that object is read.
  RadicaleServer::Reply got = this->onServer("GET", "standup.ics");
  std::string ics = got.body;
  ics.replace(ics.find("SUMMARY:Stand-up\r\n"), 18, "SUMMARY:Daily stand-up\r\n");
  RadicaleServer::Reply put = this->onServer("PUT", "standup.ics", ics, {{"If-Match", got.etag}});
  ASSERT_TRUE(put.status == 201 || put.status == 204) << put.status << " " << put.body;
  std::vector<DavProxy::Exchange> changed = this->sync(accountId);
  EXPECT_LE(changed.size(), 3u);
  for (const DavProxy::Exchange& e : changed) {
    EXPECT_NE(e.status, 401) << e.method << " " << e.target;
    if (e.requestBody.find("calendar-multiget") == std::string::npos) continue;
    EXPECT_NE(e.requestBody.find("standup.ics"), std::string::npos) << e.requestBody;
    EXPECT_EQ(e.requestBody.find("dentist.ics"), std::string::npos) << e.requestBody;
  }
  EXPECT_EQ(eventsTitled(this->server, "Daily stand-up").size(), 3u);
  EXPECT_EQ(eventsTitled(this->server, "Dentist (check-up)").size(), 1u);
}

// The stand-up series (weekly at 09:00 Berlin from 2 March, 9 March excluded, 16 March moved to
// 10:00 as "Stand-up (late)"), moved twice with scope "all": what is sent and kept on the server.
TYPED_TEST(CalDavServersTest, MovingTheWholeSeriesMovesItByWallClockTimeInItsZoneWithItsExceptions) {
  std::string accountId = this->link();
  ASSERT_EQ(this->server.patch("/v1/calendars/" + this->calendarId("Work"), Json{{"writable", true}}).status, 200);
  auto sentAndHeld = [this](const std::vector<std::string>& expected) {
    for (const std::vector<std::string>& events : {this->lastPut("standup.ics"), this->heldOnServer("standup.ics")}) {
      ASSERT_EQ(events.size(), 2u);
      for (const std::string& line : expected)
        EXPECT_NE(eventWith(events, line), "") << line << " in\n" << events[0] << events[1];
      // Every time of the series is written in its zone, none in UTC.
      for (std::string name : {"DTSTART", "DTEND", "EXDATE", "RECURRENCE-ID"})
        for (const std::string& line : linesOf(events, name))
          EXPECT_EQ(line.rfind(name + ";TZID=Europe/Berlin:", 0), 0u) << line;
    }
  };

  // The first occurrence, in winter, from 09:00 to 10:00.
  std::vector<Json> standups = eventsTitled(this->server, "Stand-up");
  ASSERT_EQ(standups.size(), 3u);
  Reply moved = this->editWithForm(standups[0], "all", {{"start_at", "2026-03-02T09:00:00Z"}, {"end_at", "2026-03-02T09:15:00Z"}});
  ASSERT_EQ(moved.status, 200) << moved.text;
  EXPECT_TRUE(moved.body["push_state"].is_null()) << moved.text;
  sentAndHeld({"DTSTART;TZID=Europe/Berlin:20260302T100000", "DTEND;TZID=Europe/Berlin:20260302T101500",
               "EXDATE;TZID=Europe/Berlin:20260309T100000", "RECURRENCE-ID;TZID=Europe/Berlin:20260316T100000",
               // the override was moved to 10:00 on its own: it stays there
               "DTSTART;TZID=Europe/Berlin:20260316T100000", "SUMMARY:Stand-up (late)", "SUMMARY:Stand-up"});
  accountId = this->linkAgain(accountId);
  standups = eventsTitled(this->server, "Stand-up");
  ASSERT_EQ(standups.size(), 3u);
  EXPECT_EQ(startOf(standups[0]), "2026-03-02T09:00:00.000Z");
  EXPECT_EQ(startOf(standups[1]), "2026-03-23T09:00:00.000Z");
  EXPECT_EQ(startOf(standups[2]), "2026-03-30T08:00:00.000Z");  // 10:00 in summer time too
  std::vector<Json> late = eventsTitled(this->server, "Stand-up (late)");
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(startOf(late[0]), "2026-03-16T09:00:00.000Z");

  // The 23 March one (a Monday, in winter) to Tuesday 31 March at 10:00, in summer: eight days on
  // the clock, an hour less in elapsed time.
  moved = this->editWithForm(standups[1], "all", {{"start_at", "2026-03-31T08:00:00Z"}, {"end_at", "2026-03-31T08:15:00Z"}});
  ASSERT_EQ(moved.status, 200) << moved.text;
  sentAndHeld({"DTSTART;TZID=Europe/Berlin:20260310T100000", "DTEND;TZID=Europe/Berlin:20260310T101500",
               "EXDATE;TZID=Europe/Berlin:20260317T100000", "RECURRENCE-ID;TZID=Europe/Berlin:20260324T100000",
               // now at its occurrence's time, the override moves with it
               "DTSTART;TZID=Europe/Berlin:20260324T100000", "DTEND;TZID=Europe/Berlin:20260324T101500",
               "SUMMARY:Stand-up (late)"});
  this->linkAgain(accountId);
  standups = eventsTitled(this->server, "Stand-up");
  ASSERT_EQ(standups.size(), 3u);
  EXPECT_EQ(startOf(standups[0]), "2026-03-10T09:00:00.000Z");
  EXPECT_EQ(startOf(standups[1]), "2026-03-31T08:00:00.000Z");
  EXPECT_EQ(startOf(standups[2]), "2026-04-07T08:00:00.000Z");
  late = eventsTitled(this->server, "Stand-up (late)");
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(startOf(late[0]), "2026-03-24T09:00:00.000Z");
}

// Renaming the series and changing its place keep what an override has of its own; an override
// that had the series' title or place follows it.
TYPED_TEST(CalDavServersTest, EditingTheWholeSeriesKeepsTheTitlesAndPlacesItsOverridesHaveOfTheirOwn) {
  std::string accountId = this->link();
  ASSERT_EQ(this->server.patch("/v1/calendars/" + this->calendarId("Work"), Json{{"writable", true}}).status, 200);
  // 23 March gets a room of its own, keeping the series' title.
  std::vector<Json> standups = eventsTitled(this->server, "Stand-up");
  ASSERT_EQ(standups.size(), 3u);
  ASSERT_EQ(this->editWithForm(standups[1], "this", {{"location", "Room 4"}}).status, 200);
  // Renamed through the 30 March occurrence.
  Reply renamed = this->editWithForm(standups[2], "all", {{"title", "Team stand-up"}});
  ASSERT_EQ(renamed.status, 200) << renamed.text;
  // A new place for the series, set through the "late" override (its own title stays in the form).
  std::vector<Json> late = eventsTitled(this->server, "Stand-up (late)");
  ASSERT_EQ(late.size(), 1u);
  Reply placed = this->editWithForm(late[0], "all", {{"location", "Room 5"}});
  ASSERT_EQ(placed.status, 200) << placed.text;

  for (const std::vector<std::string>& events : {this->lastPut("standup.ics"), this->heldOnServer("standup.ics")}) {
    ASSERT_EQ(events.size(), 3u);
    std::string series = eventWith(events, "RRULE:FREQ=WEEKLY;COUNT=5");
    std::string own = eventWith(events, "RECURRENCE-ID;TZID=Europe/Berlin:20260316T090000");
    std::string roomFour = eventWith(events, "LOCATION:Room 4");
    EXPECT_NE(series.find("\nSUMMARY:Team stand-up\n"), std::string::npos) << series;
    EXPECT_NE(series.find("\nLOCATION:Room 5\n"), std::string::npos) << series;
    EXPECT_NE(own.find("\nSUMMARY:Stand-up (late)\n"), std::string::npos) << own;
    EXPECT_NE(own.find("\nLOCATION:Room 5\n"), std::string::npos) << own;
    EXPECT_NE(roomFour.find("\nSUMMARY:Team stand-up\n"), std::string::npos) << roomFour;
    EXPECT_NE(roomFour.find("RECURRENCE-ID"), std::string::npos) << roomFour;
    EXPECT_EQ(linesOf(events, "SUMMARY:").size(), 3u);
  }
  this->linkAgain(accountId);
  std::vector<Json> team = eventsTitled(this->server, "Team stand-up");
  ASSERT_EQ(team.size(), 3u);
  EXPECT_EQ(team[0]["location"], "Room 5");
  EXPECT_EQ(team[1]["location"], "Room 4");
  EXPECT_EQ(team[2]["location"], "Room 5");
  std::vector<Json> own = eventsTitled(this->server, "Stand-up (late)");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0]["location"], "Room 5");
  EXPECT_EQ(startOf(own[0]), "2026-03-16T09:00:00.000Z");
  EXPECT_TRUE(eventsTitled(this->server, "Stand-up").empty());
}

}  // namespace
}  // namespace elvane::server::testing
