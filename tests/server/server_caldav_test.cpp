// CalDAV accounts against a real CalDAV server (Radicale on loopback): linking, reading, writing
// back, conflicts and a calendar that is down.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "tests/server/caldav_fixtures.h"
#include "tests/support/dav_proxy.h"
#include "tests/support/loopback_server.h"
#include "tests/support/radicale_server.h"
#include "tests/server/server_fixture.h"

namespace elvane::server::testing {
namespace {

using elvane::testing::DavProxy;
using elvane::testing::LoopbackServer;
using elvane::testing::RadicaleServer;

// Radicale with alice's "work" calendar (writable) and "holidays" (read-only by the rights file).
class CalDavTest : public ::testing::Test {
 protected:
  // The calendars and objects are put in place before dav.start(), so Radicale already has them
  // when a test links. The zone is the user's in Elvane, not that of the events, and a derived
  // fixture can change it without touching the calendar data.
  explicit CalDavTest(const std::string& userZone = "Europe/Berlin", HttpOptions http = {})
      : dav({{"alice", "wonderland"}}, {"holidays"}), server(inZone(userZone), http) {
    dav.addCalendar("alice", "work", "Work", "#3d85c6");
    // The colour carries an alpha byte on purpose: the linking test expects #e07a5fff to come back
    // as #e07a5f.
    dav.addCalendar("alice", "holidays", "Holidays", "#e07a5fff");
    dav.putObject("alice", "work", "standup.ics", kStandup);
    dav.putObject("alice", "work", "dentist.ics", kDentist);
    dav.putObject("alice", "holidays", "holiday.ics", kHoliday);
    dav.start();
  }

  // Returns the reply unchecked, so that tests of refused links can use it too. An empty url means
  // Radicale itself; tests that watch or disturb the traffic pass a proxy's address instead.
  Reply link(const std::string& password = "wonderland", const std::string& url = "") {
    return server.post("/v1/accounts/connect", Json{{"provider", "caldav"},
                                                    {"flavor", "generic"},
                                                    {"server_url", url.empty() ? dav.baseUrl() + "/" : url},
                                                    {"username", "alice"},
                                                    {"password", password}});
  }

  // Links alice and lets Elvane write to her work calendar; the work calendar's id.
  std::string linkWritable(const std::string& url = "") {
    // EXPECT rather than ASSERT, because googletest's fatal assertions need a function that
    // returns void. After a failed link this therefore runs on, with an empty calendar id.
    Reply linked = link("wonderland", url);
    EXPECT_EQ(linked.status, 201) << linked.text;
    std::string work = calendarNamed("Work").value("id", "");
    // Linking alone does not let Elvane write: the calendar has to be switched with this PATCH
    // before an event on it can be edited.
    EXPECT_EQ(server.patch("/v1/calendars/" + work, Json{{"writable", true}}).status, 200);
    return work;
  }

  // The first calendar of that name, or an empty object. An empty object and not null, so that
  // callers can chain value("id", "") and get an empty string instead of an exception.
  Json calendarNamed(const std::string& name) {
    for (const Json& c : records(server, "calendar"))
      if (c.value("name", "") == name) return c;
    return Json::object();
  }

  // The writes that wait for a decision by the user, such as conflicts and refusals. A write that
  // is merely pending is not in this list, so an empty list alone does not prove that an edit
  // landed; tests also check push_state or the calendar itself.
  Json writes() { return server.get("/v1/writes").body["items"]; }

  // Goes straight to Radicale, never through a proxy, so it works while a proxy refuses or holds
  // and leaves no trace in a proxy's log. The status is not checked: for a missing object this is
  // the body of the error answer.
  std::string onRadicale(const std::string& path) {
    return dav.request("GET", path, "alice", "wonderland").body;
  }

  // An edit made by another program straight on the calendar server.
  void editOnRadicale(const std::string& path, const std::string& from, const std::string& to) {
    // The GET supplies both the text and its ETag. The PUT sends that ETag as If-Match, so it
    // replaces exactly the version that was read, and the object has a new ETag afterwards, which
    // is what turns a later write by Elvane into a conflict.
    RadicaleServer::Reply got = dav.request("GET", path, "alice", "wonderland");
    std::string ics = got.body;
    // Without this check a missing text would make replace() throw. A failed ASSERT only leaves
    // this helper, and the calling test carries on.
    ASSERT_NE(ics.find(from), std::string::npos) << ics;
    // Only the first match is replaced, and the rest of the line stays: replacing
    // "SUMMARY:Dentist" in "SUMMARY:Dentist (ours)" would keep " (ours)".
    ics.replace(ics.find(from), from.size(), to);
    RadicaleServer::Reply put =
        dav.request("PUT", path, "alice", "wonderland", ics, {{"If-Match", got.etag}});
    ASSERT_TRUE(put.status == 201 || put.status == 204) << put.status << " " << put.body;
  }

  // Static, since it is called in the constructor's initializer list, before the server it
  // configures exists.
  static ServiceOptions inZone(const std::string& zone) {
    ServiceOptions options;
    options.timeZone = zone;
    return options;
  }

  // Declared before the server and so destroyed after it: the calendar server outlives the Elvane
  // server that talks to it.
  RadicaleServer dav;
  ServerFixture server;
};

// The same, for a user in Chicago: the stand-up series is kept in Berlin's zone.
class CalDavInChicagoTest : public CalDavTest {
 protected:
  // The stand-up on 16 March is at 09:00 in Berlin, which is 08:00 UTC and 03:00 in Chicago.
  // Matching an override to its occurrence by wall-clock time in the user's zone would fail here,
  // while with a user in Berlin it would go unnoticed.
  CalDavInChicagoTest() : CalDavTest("America/Chicago") {}
};

// The server with a single database worker, its calendar servers behind proxies that can hold
// their answers back: Radicale, and an ICS feed.
class CalDavWaitTest : public CalDavTest {
 protected:
  // The base constructor has started Radicale by the time the proxy asks for its port.
  CalDavWaitTest() : CalDavTest("Europe/Berlin", oneDatabaseWorker()), proxy(dav.port()), feedProxy(feeds.port()) {
    feeds.answer("GET", "/holidays.ics", LoopbackServer::Answer(200, kHoliday, "text/calendar"));
  }

  // With one worker, a request that kept it while waiting on a calendar server would block every
  // other request that needs it. With several workers such a fault could stay hidden.
  static HttpOptions oneDatabaseWorker() {
    HttpOptions http;
    http.workerThreads = 1;
    return http;
  }

  DavProxy proxy;
  // Has to stay above feedProxy: members are built in the order of their declaration, and
  // feedProxy takes the port of feeds.
  LoopbackServer feeds;
  DavProxy feedProxy;
};

// Each case holds back the calendar server's answer, sends a request that needs it from a second
// thread, and then checks from this thread that the API still answers. The answer is let go only
// after that, and the held request must end with its usual status.
TEST_F(CalDavWaitTest, RequestsWaitingOnACalendarServerLeaveTheDatabaseWorkerFree) {
  // Filled in by earlier cases and read by later ones, so the order of the cases matters: the
  // account ids come from the two links, and the event's id from the step before the second sync.
  std::string feedAccount, davAccount, dentist;
  // An edit the calendar refuses as changed meanwhile: a write waiting for a decision.
  auto conflictingEdit = [&](const std::string& title) {
    // Refuses a single request, the one that carries the edit. The retry or cancel that follows is
    // then answered by Radicale itself.
    proxy.refuse(412, 1);
    ASSERT_EQ(server.patch("/v1/events/" + dentist, Json{{"title", title}}).status, 200);
    ASSERT_EQ(writes().size(), 1u);
  };
  auto writeId = [&] { return writes()[0].value("id", ""); };
  struct Case {
    // "held" is the proxy whose answers are kept back, "before" is preparation that still needs a
    // working calendar server, and "send" is the request under test, run on the second thread.
    const char* name;
    DavProxy& held;
    std::function<void()> before;
    std::function<Reply()> send;
    int status;
  };
  // The delete comes last because the cases before it work on the same event.
  const Case cases[] = {
      {"linking a feed", feedProxy, nullptr,
       [&] {
         Reply r = server.post("/v1/accounts/connect",
                               Json{{"provider", "ics"}, {"url", feedProxy.baseUrl() + "/holidays.ics"}});
         feedAccount = r.body.value("id", "");
         return r;
       },
       201},
      {"reading the feed again", feedProxy, nullptr,
       [&] { return server.postEmpty("/v1/accounts/" + feedAccount + "/sync"); }, 200},
      {"linking a calendar server", proxy, nullptr,
       [&] {
         Reply r = link("wonderland", proxy.baseUrl() + "/");
         davAccount = r.body.value("id", "");
         return r;
       },
       201},
      {"reading the calendar server again", proxy,
       [&] {
         // Runs once the link through the proxy is complete, so the calendar and its event exist
         // by now. The writable switch serves the edits and the delete in the later cases as well.
         std::string work = calendarNamed("Work").value("id", "");
         ASSERT_EQ(server.patch("/v1/calendars/" + work, Json{{"writable", true}}).status, 200);
         ASSERT_EQ(eventsTitled(server, "Dentist").size(), 1u);
         dentist = eventsTitled(server, "Dentist")[0].value("id", "");
       },
       [&] { return server.postEmpty("/v1/accounts/" + davAccount + "/sync"); }, 200},
      {"an edit of its event", proxy, nullptr,
       [&] { return server.patch("/v1/events/" + dentist, Json{{"location", "Room 2"}}); }, 200},
      {"a retry of a refused write", proxy, [&] { conflictingEdit("Dentist (ours)"); },
       [&] { return server.postEmpty("/v1/writes/" + writeId() + "/retry"); }, 200},
      {"keeping the calendar's version", proxy, [&] { conflictingEdit("Dentist (ours again)"); },
       [&] { return server.postEmpty("/v1/writes/" + writeId() + "/cancel"); }, 200},
      {"a delete of its event", proxy, nullptr,
       [&] { return server.del("/v1/events/" + dentist); }, 204},
  };
  // The probing requests below use a client of their own and so have to bring the token
  // themselves.
  elvane::testing::TestHttpClient::Headers auth{{"Authorization", "Bearer " + server.token}};
  for (const Case& c : cases) {
    // Cases without preparation carry nullptr, and calling an empty std::function would throw.
    if (c.before) c.before();
    // An ASSERT inside a lambda only leaves the lambda. This check is what stops the test when the
    // preparation failed.
    ASSERT_FALSE(::testing::Test::HasFatalFailure()) << c.name;
    // Only now, after the preparation, or the preparation's own requests would be held as well.
    c.held.hold();
    // Atomic because one thread sets it while the other reads it. The reply needs no such care: it
    // is read only after join().
    std::atomic<bool> answered{false};
    Reply reply;
    std::thread waiting([&] {
      reply = c.send();
      answered = true;
    });
    // Waits until the request has really reached the calendar server; otherwise the checks below
    // could run before there is anything to wait for. EXPECT and not ASSERT: returning here would
    // destroy a thread that is still joinable, which terminates the program.
    EXPECT_TRUE(c.held.waitForHeld(1)) << c.name;
    // While it waits on the calendar server, the API answers, a write too.
    elvane::testing::TestHttpClient client(server.port, std::chrono::seconds(5));
    // The client gives up after five seconds, so a blocked worker shows as a failed check and not
    // as a test that hangs.
    EXPECT_EQ(client.send("GET", "/v1/me", auth).status, 200) << c.name;
    EXPECT_EQ(client.send("POST", "/v1/tasks", auth, R"({"title":"Call the bank"})", "application/json").status,
              201)
        << c.name;
    // Still unanswered after both probes, so they were served during the wait and not after it.
    EXPECT_FALSE(answered.load()) << c.name;
    // Must come before join(): the thread ends only when its request is answered, and that needs
    // the held answer.
    c.held.release();
    waiting.join();
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.text;
  }
  // The conflicts were settled by the retry and the cancel, so no write is left over, and the
  // event is gone after the last case.
  EXPECT_TRUE(writes().empty());
  for (const Json& event : records(server, "event")) EXPECT_NE(event.value("id", ""), dentist);
}

// Each calendar's role follows the rights Radicale grants: "work" is alice's own, "holidays" is
// limited to reading. The later checks search whole answers for the password, so a leak in any
// field would be found.
TEST_F(CalDavTest, LinkingFindsTheCalendarsWithTheirRightsAndKeepsThePasswordInside) {
  Reply linked = link();
  ASSERT_EQ(linked.status, 201) << linked.text;
  EXPECT_EQ(linked.body["provider"], "caldav");
  EXPECT_EQ(linked.body["status"], "active");
  EXPECT_TRUE(linked.body["last_synced_at"].is_string());
  Json work = calendarNamed("Work");
  Json holidays = calendarNamed("Holidays");
  EXPECT_EQ(work["access_role"], "owner");
  EXPECT_EQ(work["color"], "#3d85c6");
  EXPECT_EQ(holidays["access_role"], "reader");
  EXPECT_EQ(holidays["color"], "#e07a5f");
  EXPECT_EQ(holidays["account_id"], linked.body["id"]);
  // The read-only calendar cannot be switched to writing.
  Reply refused = server.patch("/v1/calendars/" + holidays.value("id", ""), Json{{"writable", true}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body["code"], "calendar_read_only");
  // The password is in no answer and nowhere in the change feed.
  EXPECT_EQ(linked.text.find("wonderland"), std::string::npos);
  // Searches the complete change feed, since clients receive everything in it.
  EXPECT_EQ(server.allChanges().dump().find("wonderland"), std::string::npos);
  EXPECT_EQ(server.get("/v1/accounts").text.find("wonderland"), std::string::npos);
}

// The counts are taken before the attempts and compared after them, so the test does not depend on
// what the fixture already holds. A link that stored its account first and failed afterwards would
// show up here.
TEST_F(CalDavTest, RefusedLinksCreateNothing) {
  size_t accounts = records(server, "account").size();
  size_t calendars = records(server, "calendar").size();
  struct Case {
    const char* name;
    std::string password;
    std::string url;
    std::string code;
  };
  // The three ways to fail are told apart by code, though all answer 422: Radicale refuses the
  // password, Elvane's own address answers HTTP but is no calendar server, and on port 1 nothing
  // answers.
  const Case cases[] = {
      {"wrong password", "queen-of-hearts", "", "caldav_auth_failed"},
      {"an address that is no CalDAV server", "wonderland", server.base() + "/", "not_caldav"},
      {"nothing listening", "wonderland", "http://127.0.0.1:1/", "caldav_unreachable"},
  };
  for (const Case& c : cases) {
    Reply r = link(c.password, c.url);
    EXPECT_EQ(r.status, 422) << c.name << ": " << r.text;
    EXPECT_EQ(r.body["code"], c.code) << c.name;
    EXPECT_FALSE(r.body.value("detail", "").empty()) << c.name;
  }
  EXPECT_EQ(records(server, "account").size(), accounts);
  EXPECT_EQ(records(server, "calendar").size(), calendars);
}

// The weekly series gives five dates, 2, 9, 16, 23 and 30 March. The 9th is excluded and the 16th
// is replaced by an override with a title of its own, so three events keep the plain title. The
// tests index into eventsTitled() and rely on its order by start.
TEST_F(CalDavTest, EventsAndARecurringSeriesWithAnExceptionAndAnOverrideAreRead) {
  ASSERT_EQ(link().status, 201);
  std::vector<Json> standups = eventsTitled(server, "Stand-up");
  ASSERT_EQ(standups.size(), 3u);  // 2, 23 and 30 March; 9 March is excluded
  // 09:00 in Berlin is 08:00 UTC in winter. From 29 March the offset is two hours, so the same
  // local time on the 30th is 07:00 UTC.
  EXPECT_EQ(startOf(standups[0]), "2026-03-02T08:00:00.000Z");
  EXPECT_EQ(startOf(standups[1]), "2026-03-23T08:00:00.000Z");
  EXPECT_EQ(startOf(standups[2]), "2026-03-30T07:00:00.000Z");  // summer time in Berlin
  std::vector<Json> late = eventsTitled(server, "Stand-up (late)");
  ASSERT_EQ(late.size(), 1u);
  // 10:00 in Berlin, an hour later than the rest of the series. It is an event of its own but
  // shares the series_id.
  EXPECT_EQ(startOf(late[0]), "2026-03-16T09:00:00.000Z");
  EXPECT_EQ(late[0]["series_id"], standups[0]["series_id"]);
  std::vector<Json> dentist = eventsTitled(server, "Dentist");
  ASSERT_EQ(dentist.size(), 1u);
  EXPECT_EQ(dentist[0]["location"], "Smile Dental");
  EXPECT_TRUE(dentist[0]["series_id"].is_null());
  std::vector<Json> holiday = eventsTitled(server, "Bank holiday");
  ASSERT_EQ(holiday.size(), 1u);
  // An all-day event has a plain start_date and no instant, so no time zone can shift it to
  // another day.
  EXPECT_EQ(holiday[0]["all_day"], true);
  EXPECT_EQ(holiday[0]["start_date"], "2026-03-06");
}

// Goes through the kinds of write one after the other, each building on the state the last one
// left: editing a single event, overriding one occurrence, excluding another, and deleting the
// single event. Each is checked both in Elvane and in the raw object on Radicale.
TEST_F(CalDavTest, AnEditThroughTheApiLandsOnTheCalendar) {
  linkWritable();
  std::string id = eventsTitled(server, "Dentist")[0]["id"];
  Reply edited = server.patch("/v1/events/" + id, Json{{"title", "Dentist (check-up)"},
                                                       {"location", "Smile Dental, room 2"},
                                                       {"start_at", "2026-03-04T15:00:00.000Z"},
                                                       {"end_at", "2026-03-04T15:30:00.000Z"}});
  ASSERT_EQ(edited.status, 200) << edited.text;
  EXPECT_EQ(edited.body["title"], "Dentist (check-up)");
  // A null push_state means that nothing is left to send: the write had reached the calendar
  // before the API answered.
  EXPECT_TRUE(edited.body["push_state"].is_null());
  std::string raw = onRadicale("/alice/work/dentist.ics");
  EXPECT_NE(raw.find("SUMMARY:Dentist (check-up)"), std::string::npos) << raw;
  // iCalendar text values need a backslash before a comma; a bare comma separates values.
  EXPECT_NE(raw.find("LOCATION:Smile Dental\\, room 2"), std::string::npos) << raw;
  EXPECT_NE(raw.find("DTSTART:20260304T150000Z"), std::string::npos) << raw;
  EXPECT_NE(raw.find("DTEND:20260304T153000Z"), std::string::npos) << raw;
  EXPECT_TRUE(writes().empty());

  // One occurrence of the series: it becomes an override on the calendar.
  std::string second = eventsTitled(server, "Stand-up")[1]["id"];
  Reply one = server.patch("/v1/events/" + second + "?scope=this", Json{{"title", "Stand-up with Bob"}});
  ASSERT_EQ(one.status, 200) << one.text;
  raw = onRadicale("/alice/work/standup.ics");
  EXPECT_NE(raw.find("RECURRENCE-ID:20260323T080000Z"), std::string::npos) << raw;
  EXPECT_NE(raw.find("SUMMARY:Stand-up with Bob"), std::string::npos) << raw;
  // Two left, 2 and 30 March: the renamed occurrence no longer has this title.
  EXPECT_EQ(eventsTitled(server, "Stand-up").size(), 2u);

  // Deleting one occurrence excludes it.
  std::string first = eventsTitled(server, "Stand-up")[0]["id"];
  EXPECT_EQ(server.del("/v1/events/" + first + "?scope=this").status, 204);
  raw = onRadicale("/alice/work/standup.ics");
  EXPECT_NE(raw.find("EXDATE:20260302T080000Z"), std::string::npos) << raw;
  EXPECT_EQ(eventsTitled(server, "Stand-up").size(), 1u);

  // Deleting a single event deletes its object on the calendar.
  std::string dentist = eventsTitled(server, "Dentist (check-up)")[0]["id"];
  EXPECT_EQ(server.del("/v1/events/" + dentist).status, 204);
  // Asked of Radicale directly, so this proves that the object itself is gone and not just
  // Elvane's copy.
  EXPECT_EQ(dav.request("GET", "/alice/work/dentist.ics", "alice", "wonderland").status, 404);
  EXPECT_TRUE(eventsTitled(server, "Dentist (check-up)").empty());
  EXPECT_TRUE(writes().empty());
}

TEST_F(CalDavTest, ChangingTheFollowingOccurrencesSplitsTheSeriesOnTheCalendar) {
  linkWritable();
  // The fourth date of the weekly rhythm (2, 9, 16, 23) but only the second event titled
  // "Stand-up", hence index 1.
  std::string fourth = eventsTitled(server, "Stand-up")[1]["id"];  // 23 March
  Reply split = server.patch("/v1/events/" + fourth + "?scope=following", Json{{"title", "New stand-up"}});
  ASSERT_EQ(split.status, 200) << split.text;
  EXPECT_TRUE(writes().empty()) << writes().dump();
  // The old series keeps 2 March under this title, and 23 and 30 March move to the new one.
  EXPECT_EQ(eventsTitled(server, "Stand-up").size(), 1u);
  EXPECT_EQ(eventsTitled(server, "New stand-up").size(), 2u);
  std::string raw = onRadicale("/alice/work/standup.ics");
  // UNTIL is inclusive, so the old series has to end before the split: one second before 08:00:00
  // UTC on the 23rd is 07:59:59. Ending it at 08:00:00 would leave that occurrence in both series.
  EXPECT_NE(raw.find("UNTIL=20260323T075959Z"), std::string::npos) << raw;
  // Everything on the calendar reads back the same.
  EXPECT_EQ(server.postEmpty("/v1/accounts/" + records(server, "account").back().value("id", "") + "/sync").status,
            200);
  EXPECT_EQ(eventsTitled(server, "Stand-up").size(), 1u);
  EXPECT_EQ(eventsTitled(server, "Stand-up (late)").size(), 1u);
  EXPECT_EQ(eventsTitled(server, "New stand-up").size(), 2u);
}

// Dates instead of instants: the old series ends on the day before the split, and the new one
// starts on the day itself and takes over the exclusions that fall into its part.
TEST_F(CalDavTest, TheFollowingOccurrencesOfAnAllDaySeriesSplitOffFromTheirDayWithTheirExclusions) {
  dav.putObject("alice", "work", "bins.ics", kBins);
  // Linked through a proxy because the name of the new series' object is not known in advance; the
  // logged PUT gives it away.
  DavProxy proxy(dav.port());
  linkWritable(proxy.baseUrl() + "/");
  std::vector<Json> bins = eventsTitled(server, "Bins out");
  // Nine Thursdays from 5 March to 30 April, less the excluded 26 March.
  ASSERT_EQ(bins.size(), 8u);  // 5 March to 30 April, but 26 March
  EXPECT_EQ(bins[2]["start_date"], "2026-03-19");
  Reply split = server.patch("/v1/events/" + bins[2].value("id", "") + "?scope=following",
                             Json{{"title", "Recycling out"}});
  ASSERT_EQ(split.status, 200) << split.text;
  EXPECT_TRUE(writes().empty()) << writes().dump();
  std::string head = onRadicale("/alice/work/bins.ics");
  // For a series of whole days the end is a date too: the 18th, a day before the split on the
  // 19th.
  EXPECT_NE(head.find("UNTIL=20260318"), std::string::npos) << head;
  // The PUT that is not for bins.ics created the new series, and its path is valid on Radicale as
  // well. Without such a PUT the text stays empty and the checks below fail.
  std::string tail;
  for (const DavProxy::Exchange& e : proxy.log())
    if (e.method == "PUT" && e.target.find("bins.ics") == std::string::npos) tail = onRadicale(e.target);
  EXPECT_NE(tail.find("DTSTART;VALUE=DATE:20260319"), std::string::npos) << tail;
  // DTEND is exclusive, so a single day, the 19th, ends on the 20th.
  EXPECT_NE(tail.find("DTEND;VALUE=DATE:20260320"), std::string::npos) << tail;
  EXPECT_NE(tail.find("EXDATE;VALUE=DATE:20260326"), std::string::npos) << tail;
  std::vector<std::string> days;
  for (const Json& e : eventsTitled(server, "Recycling out")) days.push_back(e.value("start_date", ""));
  // 26 March is missing here too: an exclusion lost in the split would bring it back. These six
  // and the two left in the old series make up the original eight.
  const std::vector<std::string> rest = {"2026-03-19", "2026-04-02", "2026-04-09",
                                         "2026-04-16", "2026-04-23", "2026-04-30"};
  EXPECT_EQ(days, rest);
  EXPECT_EQ(eventsTitled(server, "Bins out").size(), 2u);
}

// Moving the first occurrence by one day with scope=all has to move three things together: the
// start, the weekdays in the rule, and the override along with the occurrence it replaces. If they
// moved separately, the start would not fit the rule or the override would match no occurrence.
TEST_F(CalDavTest, MovingAWeeklySeriesToAnotherDayMovesItsWeekdaysAndItsOverrides) {
  dav.putObject("alice", "work", "training.ics", kTraining);
  linkWritable();
  std::vector<Json> training = eventsTitled(server, "Training");
  ASSERT_EQ(training.size(), 6u);
  // Monday 2 March, 18:00 to Tuesday 3 March, 18:00, for the whole series.
  Reply moved = server.patch("/v1/events/" + training[0].value("id", "") + "?scope=all",
                             Json{{"start_at", "2026-03-03T17:00:00Z"}, {"end_at", "2026-03-03T18:30:00Z"}});
  ASSERT_EQ(moved.status, 200) << moved.text;
  std::string raw = onRadicale("/alice/work/training.ics");
  // The series keeps its local times with a TZID instead of turning into UTC, so it stays at 18:00
  // in Berlin across a change of the clocks. RECURRENCE-ID and DTSTART of the override both land
  // on Thursday the 12th.
  for (const char* line : {"DTSTART;TZID=Europe/Berlin:20260303T180000", "BYDAY=TU,TH",
                           "RECURRENCE-ID;TZID=Europe/Berlin:20260312T180000",
                           "DTSTART;TZID=Europe/Berlin:20260312T180000"})
    EXPECT_NE(raw.find(line), std::string::npos) << line << " in\n" << raw;
  std::vector<std::string> starts;
  for (const Json& e : eventsTitled(server, "Training")) starts.push_back(startOf(e));
  // 18:00 in Berlin is 17:00 UTC on each of these dates, as summer time starts only on 29 March.
  const std::vector<std::string> tuesdaysAndThursdays = {
      "2026-03-03T17:00:00.000Z", "2026-03-05T17:00:00.000Z", "2026-03-10T17:00:00.000Z",
      "2026-03-12T17:00:00.000Z", "2026-03-17T17:00:00.000Z", "2026-03-19T17:00:00.000Z"};
  EXPECT_EQ(starts, tuesdaysAndThursdays);
  // The override shares the title and is told apart by its place. Exactly one must be left, on the
  // moved day: an override cut off from its occurrence would vanish or stand next to it.
  std::vector<Json> gym;
  for (const Json& e : eventsTitled(server, "Training"))
    if (e["location"] == "Gym") gym.push_back(e);
  ASSERT_EQ(gym.size(), 1u);
  EXPECT_EQ(startOf(gym[0]), "2026-03-12T17:00:00.000Z");
}

TEST_F(CalDavTest, AnEditMadeOnTheCalendarReachesTheFeedAfterASync) {
  ASSERT_EQ(link().status, 201);
  std::string accountId = records(server, "account").back()["id"];
  for (const Json& a : records(server, "account"))
    if (a.value("provider", "") == "caldav") accountId = a["id"];
  // Made behind Elvane's back, so it knows of neither change until the sync below.
  editOnRadicale("/alice/work/dentist.ics", "SUMMARY:Dentist", "SUMMARY:Dentist moved");
  dav.putObject("alice", "work", "lunch.ics",
                "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:lunch@test\r\n"
                "DTSTAMP:20260101T000000Z\r\nDTSTART:20260305T120000Z\r\nDTEND:20260305T130000Z\r\n"
                "SUMMARY:Lunch\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  Reply synced = server.postEmpty("/v1/accounts/" + accountId + "/sync");
  ASSERT_EQ(synced.status, 200) << synced.text;
  // eventsTitled() matches the whole title: "Dentist moved" does not count as "Dentist".
  EXPECT_EQ(eventsTitled(server, "Dentist").size(), 0u);
  EXPECT_EQ(eventsTitled(server, "Dentist moved").size(), 1u);
  EXPECT_EQ(eventsTitled(server, "Lunch").size(), 1u);
}

// The test sets the clock and calls the upkeep itself, so no real time passes. The refresh must
// not be due after one minute and must be due after five.
TEST_F(CalDavTest, TheTimerReadsAnAccountAgainOnceItsRefreshIsDue) {
  ASSERT_EQ(link().status, 201);
  editOnRadicale("/alice/work/dentist.ics", "SUMMARY:Dentist", "SUMMARY:Dentist at four");
  server.clock = kMonday10 + kMillisPerMinute;
  server.service().runCalendarUpkeep();  // read a minute ago: not due
  EXPECT_EQ(eventsTitled(server, "Dentist").size(), 1u);
  server.clock = kMonday10 + 5 * kMillisPerMinute;
  server.service().runCalendarUpkeep();
  EXPECT_EQ(eventsTitled(server, "Dentist").size(), 0u);
  EXPECT_EQ(eventsTitled(server, "Dentist at four").size(), 1u);
}

// Elvane still holds the ETag from its last read, so an edit on Radicale in between makes its
// conditional write fail with 412. Both ways out are tried on the same event, one after the other.
TEST_F(CalDavTest, ConflictingEditsEndWithRetryOrCancel) {
  linkWritable();
  std::string id = eventsTitled(server, "Dentist")[0]["id"];

  // Changed on the calendar meanwhile: our edit is a conflict.
  editOnRadicale("/alice/work/dentist.ics", "SUMMARY:Dentist", "SUMMARY:Dentist (theirs)");
  Reply ours = server.patch("/v1/events/" + id, Json{{"title", "Dentist (ours)"}});
  // The API accepts the edit even though the calendar refused it: the edit is kept in Elvane, and
  // push_state tells that it did not get through.
  ASSERT_EQ(ours.status, 200) << ours.text;
  EXPECT_EQ(ours.body["push_state"], "failed");
  Json listed = writes();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["state"], "conflict");
  EXPECT_EQ(listed[0]["kind"], "update");
  EXPECT_EQ(listed[0]["event_id"], id);
  EXPECT_NE(listed[0]["error"].value("message", "").find("Precondition failed. (412)"), std::string::npos)
      << listed[0].dump();
  // The operations stored for the write are internal and must not appear in the answer.
  EXPECT_FALSE(listed[0].contains("ops"));

  // Retry: ours wins on the calendar.
  EXPECT_EQ(server.postEmpty("/v1/writes/" + listed[0].value("id", "") + "/retry").status, 200);
  EXPECT_TRUE(writes().empty());
  EXPECT_NE(onRadicale("/alice/work/dentist.ics").find("SUMMARY:Dentist (ours)"), std::string::npos);
  ASSERT_EQ(eventsTitled(server, "Dentist (ours)").size(), 1u);
  EXPECT_TRUE(eventsTitled(server, "Dentist (ours)")[0]["push_state"].is_null());

  // Cancel: theirs wins in Elvane.
  editOnRadicale("/alice/work/dentist.ics", "SUMMARY:Dentist (ours)", "SUMMARY:Dentist (theirs again)");
  ASSERT_EQ(server.patch("/v1/events/" + id, Json{{"title", "Dentist (ours again)"}}).status, 200);
  listed = writes();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(server.postEmpty("/v1/writes/" + listed[0].value("id", "") + "/cancel").status, 200);
  EXPECT_TRUE(writes().empty());
  // Cancelling drops our title and takes the calendar's version over at once, with no sync in
  // between. Radicale's copy stays as it was, as the last check shows.
  EXPECT_EQ(eventsTitled(server, "Dentist (ours again)").size(), 0u);
  ASSERT_EQ(eventsTitled(server, "Dentist (theirs again)").size(), 1u);
  EXPECT_TRUE(eventsTitled(server, "Dentist (theirs again)")[0]["push_state"].is_null());
  EXPECT_NE(onRadicale("/alice/work/dentist.ics").find("SUMMARY:Dentist (theirs again)"), std::string::npos);
}

TEST_F(CalDavTest, RetryAfterAConflictKeepsWhatTheCalendarChangedThatWeDidNot) {
  linkWritable();
  std::string id = eventsTitled(server, "Dentist")[0]["id"];
  // On the phone meanwhile: a new place and a note; in Elvane: a new title.
  editOnRadicale("/alice/work/dentist.ics", "LOCATION:Smile Dental",
                 "LOCATION:Smile Dental\\, 2nd floor\r\nDESCRIPTION:Bring the X-rays");
  ASSERT_EQ(server.patch("/v1/events/" + id, Json{{"title", "Dentist (check-up)"}}).status, 200);
  Json listed = writes();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  // The retry applies only the fields we changed to the calendar's current version. Sending
  // Elvane's whole older copy would bring the title through but wipe out the new place and the
  // note.
  EXPECT_EQ(server.postEmpty("/v1/writes/" + listed[0].value("id", "") + "/retry").status, 200);
  EXPECT_TRUE(writes().empty());
  std::string raw = onRadicale("/alice/work/dentist.ics");
  EXPECT_NE(raw.find("SUMMARY:Dentist (check-up)"), std::string::npos) << raw;
  EXPECT_NE(raw.find("LOCATION:Smile Dental\\, 2nd floor"), std::string::npos) << raw;
  EXPECT_NE(raw.find("DESCRIPTION:Bring the X-rays"), std::string::npos) << raw;
  std::vector<Json> dentist = eventsTitled(server, "Dentist (check-up)");
  ASSERT_EQ(dentist.size(), 1u);
  EXPECT_EQ(dentist[0]["location"], "Smile Dental, 2nd floor");
}

// Here the conflict is a missing object and not a newer one, and the message has to say so. The
// retry has nothing to merge with and creates the object again at its old path.
TEST_F(CalDavTest, AnEditOfAnEventDeletedOnTheCalendarSaysSoAndRetryMakesItAgain) {
  linkWritable();
  std::string id = eventsTitled(server, "Dentist")[0]["id"];
  ASSERT_EQ(dav.request("DELETE", "/alice/work/dentist.ics", "alice", "wonderland").status, 200);
  ASSERT_EQ(server.patch("/v1/events/" + id, Json{{"title", "Dentist (ours)"}}).status, 200);
  Json listed = writes();
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["state"], "conflict");
  EXPECT_NE(listed[0]["error"].value("message", "").find("deleted on the calendar"), std::string::npos)
      << listed[0].dump();
  EXPECT_EQ(server.postEmpty("/v1/writes/" + listed[0].value("id", "") + "/retry").status, 200);
  EXPECT_TRUE(writes().empty());
  EXPECT_NE(onRadicale("/alice/work/dentist.ics").find("SUMMARY:Dentist (ours)"), std::string::npos);
}

TEST_F(CalDavTest, AWriteWhileTheCalendarIsDownStaysPendingAcrossARestartAndLandsLater) {
  linkWritable();
  std::string id = eventsTitled(server, "Dentist")[0]["id"];
  // Nothing listens any more, so the write fails on the connection and not on an answer.
  dav.stop();
  Reply edited = server.patch("/v1/events/" + id, Json{{"title", "Dentist (offline edit)"}});
  ASSERT_EQ(edited.status, 200) << edited.text;
  EXPECT_EQ(edited.body["push_state"], "pending");
  EXPECT_TRUE(writes().empty());  // nothing to decide: it is still on its way

  // A sync while the calendar is down keeps the events and says why.
  std::string accountId;
  for (const Json& a : records(server, "account"))
    if (a.value("provider", "") == "caldav") accountId = a["id"];
  EXPECT_EQ(server.postEmpty("/v1/accounts/" + accountId + "/sync").status, 502);
  Json account = server.get("/v1/accounts").body["items"].back();
  // An outage is not a sign-in problem: the account stays active and only records the error.
  // Events already read stay too, the unsent edit among them.
  EXPECT_EQ(account["status"], "active");
  EXPECT_FALSE(account["last_error"].value("message", "").empty());
  EXPECT_EQ(eventsTitled(server, "Dentist (offline edit)").size(), 1u);
  EXPECT_EQ(eventsTitled(server, "Stand-up").size(), 3u);

  // The pending write has to come back from storage, as nothing in memory survives the restart.
  // The upkeep after it fails once more and must not give the write up.
  server.restart();
  server.service().runCalendarUpkeep();  // still down
  EXPECT_EQ(eventsTitled(server, "Dentist (offline edit)")[0]["push_state"], "pending");
  dav.start();
  server.service().runCalendarUpkeep();
  EXPECT_NE(onRadicale("/alice/work/dentist.ics").find("SUMMARY:Dentist (offline edit)"), std::string::npos);
  ASSERT_EQ(eventsTitled(server, "Dentist (offline edit)").size(), 1u);
  EXPECT_TRUE(eventsTitled(server, "Dentist (offline edit)")[0]["push_state"].is_null());
}

// For each answer that means "not now" the write stays pending through a sync and is sent later by
// the upkeep. An answer that refuses the content ends the attempts.
TEST_F(CalDavTest, AServerThatCannotAnswerForNowLeavesTheWritePendingAndOnlyARefusalEndsIt) {
  DavProxy proxy(dav.port());
  linkWritable(proxy.baseUrl() + "/");
  std::string id = eventsTitled(server, "Dentist")[0]["id"];
  struct Case {
    const char* name;
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    bool pending;
  };
  // The refusal has to be last: its case leaves a rejected write behind and the proxy still
  // refusing, which would spoil a case after it.
  const Case cases[] = {
      {"503 asking for two minutes", 503, {{"Retry-After", "120"}}, true},
      {"502 from a gateway", 502, {}, true},
      {"500", 500, {}, true},
      {"429 asking for two minutes", 429, {{"Retry-After", "120"}}, true},
      {"400: a refusal", 400, {}, false},
  };
  std::string accountId;
  for (const Json& a : records(server, "account"))
    if (a.value("provider", "") == "caldav") accountId = a["id"];
  int n = 0;
  for (const Case& c : cases) {
    // A new title for each case, so that a write that landed earlier cannot pass for this one.
    std::string title = "Dentist " + std::to_string(++n);
    // With -1 the proxy refuses everything until passThrough(), so the sync below meets the same
    // outage as the edit.
    proxy.refuse(c.status, -1, c.headers);
    Reply edited = server.patch("/v1/events/" + id, Json{{"title", title}});
    ASSERT_EQ(edited.status, 200) << c.name << ": " << edited.text;
    if (!c.pending) {
      EXPECT_EQ(edited.body["push_state"], "failed") << c.name;
      ASSERT_EQ(writes().size(), 1u) << c.name;
      // "rejected" and not "conflict": the calendar did not change meanwhile, it declined the
      // write itself.
      EXPECT_EQ(writes()[0]["state"], "rejected") << c.name;
      continue;
    }
    EXPECT_EQ(edited.body["push_state"], "pending") << c.name;
    EXPECT_TRUE(writes().empty()) << c.name << ": " << writes().dump();
    // A sync in the same outage keeps the write and says the calendar is unavailable.
    Reply synced = server.postEmpty("/v1/accounts/" + accountId + "/sync");
    EXPECT_EQ(synced.status, 502) << c.name;
    EXPECT_EQ(synced.body["code"], "calendar_unavailable") << c.name;
    EXPECT_EQ(eventsTitled(server, title)[0]["push_state"], "pending") << c.name;

    // The server is back; a write it asked to hold back waits until its time, then the timer lands it.
    proxy.passThrough();
    // Leaves only the upkeep's own requests in the log for the check below.
    proxy.clearLog();
    // One minute is less than the 120 seconds of Retry-After. Writes with that header must not be
    // sent yet, while those without it go out now.
    server.clock = server.clock + kMillisPerMinute;
    server.service().runCalendarUpkeep();
    bool sent = false;
    for (const DavProxy::Exchange& e : proxy.log()) sent = sent || e.method == "PUT";
    EXPECT_EQ(sent, c.headers.empty()) << c.name;
    // Three minutes in all since the edit, past the 120 seconds, so the held-back writes land now.
    // The others landed in the first upkeep, and the checks below hold for both.
    server.clock = server.clock + 2 * kMillisPerMinute;
    server.service().runCalendarUpkeep();
    EXPECT_NE(onRadicale("/alice/work/dentist.ics").find("SUMMARY:" + title), std::string::npos) << c.name;
    ASSERT_EQ(eventsTitled(server, title).size(), 1u) << c.name;
    EXPECT_TRUE(eventsTitled(server, title)[0]["push_state"].is_null()) << c.name;
  }
}

TEST_F(CalDavTest, ARefreshAsksOnlyForWhatChangedAndNoRequestIsSentWithoutTheSignIn) {
  DavProxy proxy(dav.port());
  ASSERT_EQ(link("wonderland", proxy.baseUrl() + "/").status, 201);
  std::string accountId;
  for (const Json& a : records(server, "account"))
    if (a.value("provider", "") == "caldav") accountId = a["id"];
  // Clears the log first, so the result holds just the exchanges of this one sync. It is returned
  // as a copy and survives the next clearing.
  auto refresh = [&] {
    proxy.clearLog();
    Reply synced = server.postEmpty("/v1/accounts/" + accountId + "/sync");
    EXPECT_EQ(synced.status, 200) << synced.text;
    return proxy.log();
  };
  // A client that waits to be asked for its password would get a 401 first. None in the log, and
  // Basic on each request, means that the sign-in goes along from the start.
  auto noneRefused = [](const std::vector<DavProxy::Exchange>& log) {
    for (const DavProxy::Exchange& e : log) {
      EXPECT_NE(e.status, 401) << e.method << " " << e.target;
      EXPECT_EQ(e.authScheme, "Basic") << e.method << " " << e.target;
    }
  };
  noneRefused(proxy.log());

  // Unchanged: one small request a calendar.
  std::vector<DavProxy::Exchange> unchanged = refresh();
  noneRefused(unchanged);
  ASSERT_EQ(unchanged.size(), 2u);  // work and holidays
  for (const DavProxy::Exchange& e : unchanged) EXPECT_EQ(e.method, "PROPFIND");

  // One event changed, one added and one removed on the calendar: only those two are read.
  editOnRadicale("/alice/work/dentist.ics", "SUMMARY:Dentist", "SUMMARY:Dentist moved");
  dav.putObject("alice", "work", "lunch.ics",
                "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:lunch@test\r\n"
                "DTSTAMP:20260101T000000Z\r\nDTSTART:20260305T120000Z\r\nDTEND:20260305T130000Z\r\n"
                "SUMMARY:Lunch\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  ASSERT_EQ(dav.request("DELETE", "/alice/work/standup.ics", "alice", "wonderland").status, 200);
  std::vector<DavProxy::Exchange> changed = refresh();
  noneRefused(changed);
  // The objects' contents are fetched with a calendar-multiget that lists their paths in its body,
  // so the bodies show exactly what was read.
  std::vector<std::string> read;
  for (const DavProxy::Exchange& e : changed)
    if (e.requestBody.find("calendar-multiget") != std::string::npos) read.push_back(e.requestBody);
  // One request for both objects. The deleted one must not be among them, as there is nothing left
  // to read.
  ASSERT_EQ(read.size(), 1u);
  EXPECT_NE(read[0].find("dentist.ics"), std::string::npos) << read[0];
  EXPECT_NE(read[0].find("lunch.ics"), std::string::npos) << read[0];
  EXPECT_EQ(read[0].find("standup.ics"), std::string::npos) << read[0];
  EXPECT_LE(changed.size(), 4u);  // work: version, changes, the two objects; holidays: version
  EXPECT_EQ(eventsTitled(server, "Dentist moved").size(), 1u);
  EXPECT_EQ(eventsTitled(server, "Lunch").size(), 1u);
  // Removing the one object takes away the whole series, its override included.
  EXPECT_TRUE(eventsTitled(server, "Stand-up").empty());
  EXPECT_TRUE(eventsTitled(server, "Stand-up (late)").empty());

  // Our own write is not read back.
  ASSERT_EQ(server.patch("/v1/calendars/" + calendarNamed("Work").value("id", ""), Json{{"writable", true}}).status,
            200);
  Reply edited = server.patch("/v1/events/" + eventsTitled(server, "Lunch")[0].value("id", ""), Json{{"title", "Long lunch"}});
  ASSERT_EQ(edited.status, 200) << edited.text;
  // Our write changed the calendar's version, so the sync does look for changes, but it has to
  // recognise the object as its own and not fetch it.
  for (const DavProxy::Exchange& e : refresh())
    EXPECT_EQ(e.requestBody.find("calendar-multiget"), std::string::npos) << e.requestBody;
  EXPECT_EQ(eventsTitled(server, "Long lunch").size(), 1u);
}

// A refused sign-in says nothing about the edit itself, so the write stays pending, unlike after a
// 400. The account turns to reauth_required, where a mere outage leaves it active.
TEST_F(CalDavTest, APasswordThatStopsWorkingAsksForANewSignIn) {
  linkWritable();
  std::string accountId;
  for (const Json& a : records(server, "account"))
    if (a.value("provider", "") == "caldav") accountId = a["id"];
  dav.setPassword("alice", "through-the-looking-glass");
  // A write the calendar refuses for the sign-in waits for the new password: it is not rejected.
  std::string id = eventsTitled(server, "Dentist")[0]["id"];
  Reply edited = server.patch("/v1/events/" + id, Json{{"title", "Dentist at 4"}});
  ASSERT_EQ(edited.status, 200) << edited.text;
  EXPECT_EQ(edited.body["push_state"], "pending");
  EXPECT_TRUE(writes().empty()) << writes().dump();
  EXPECT_EQ(server.postEmpty("/v1/accounts/" + accountId + "/sync").status, 502);
  Json account;
  for (const Json& a : records(server, "account"))
    if (a.value("id", "") == accountId) account = a;
  EXPECT_EQ(account["status"], "reauth_required");
  ASSERT_EQ(eventsTitled(server, "Dentist at 4").size(), 1u);
  EXPECT_EQ(eventsTitled(server, "Dentist at 4")[0]["push_state"], "pending");
}

TEST_F(CalDavTest, DisconnectingRemovesTheCalendarsAndTheirEvents) {
  ASSERT_EQ(link().status, 201);
  std::string accountId;
  for (const Json& a : records(server, "account"))
    if (a.value("provider", "") == "caldav") accountId = a["id"];
  EXPECT_EQ(server.del("/v1/accounts/" + accountId).status, 204);
  // calendarNamed() gives an empty object when there is no such calendar.
  EXPECT_EQ(calendarNamed("Work"), Json::object());
  EXPECT_TRUE(eventsTitled(server, "Dentist").empty());
  // Linking the same address and user again must not run into remains of the removed account.
  EXPECT_EQ(link().status, 201);  // and it can be linked again
}

TEST_F(CalDavInChicagoTest, AnOverrideInTheSeriesZoneReplacesItsOccurrenceAndIsEditedWhereItIs) {
  linkWritable();
  std::vector<Json> standups = eventsTitled(server, "Stand-up");
  ASSERT_EQ(standups.size(), 3u);  // 9 March excluded, 16 March replaced by its override
  EXPECT_EQ(startOf(standups[0]), "2026-03-02T08:00:00.000Z");
  EXPECT_EQ(startOf(standups[1]), "2026-03-23T08:00:00.000Z");
  std::vector<Json> late = eventsTitled(server, "Stand-up (late)");
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(startOf(late[0]), "2026-03-16T09:00:00.000Z");

  // Renaming the override renames it on the calendar; no second override appears.
  Reply renamed = server.patch("/v1/events/" + late[0].value("id", "") + "?scope=this",
                               Json{{"title", "Stand-up (later)"}});
  ASSERT_EQ(renamed.status, 200) << renamed.text;
  std::string raw = onRadicale("/alice/work/standup.ics");
  // Counts the RECURRENCE-ID lines, each search starting just behind the last hit. Two would mean
  // that the old override was kept beside a new one.
  size_t overrides = 0;
  for (size_t at = raw.find("RECURRENCE-ID"); at != std::string::npos; at = raw.find("RECURRENCE-ID", at + 1))
    ++overrides;
  EXPECT_EQ(overrides, 1u) << raw;
  EXPECT_NE(raw.find("SUMMARY:Stand-up (later)"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("SUMMARY:Stand-up (late)\r"), std::string::npos) << raw;
  EXPECT_EQ(eventsTitled(server, "Stand-up (later)").size(), 1u);
  EXPECT_TRUE(eventsTitled(server, "Stand-up (late)").empty());
  // Still three: the plain occurrence of 16 March has not come back next to its renamed override.
  EXPECT_EQ(eventsTitled(server, "Stand-up").size(), 3u);
}

}  // namespace
}  // namespace elvane::server::testing
