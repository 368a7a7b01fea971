// ICS feed accounts: a feed served by a loopback HTTP server in the test, read through the API.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "server/calendars/ics_feed.h"
#include "tests/server/server_fixture.h"
#include "tests/support/loopback_server.h"

namespace elvane::server::testing {
namespace {

// Weekly stand-up from Monday 2 March 2026 09:00 Berlin, five times, without the second;
// an all-day school trip; a call at 09:00 New York time.
const char* kTeamFeed = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Test//Feed//EN
X-WR-CALNAME:Team calendar
BEGIN:VTIMEZONE
TZID:America/New_York
BEGIN:STANDARD
DTSTART:19701101T020000
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700308T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
END:DAYLIGHT
END:VTIMEZONE
BEGIN:VEVENT
UID:standup@example.org
DTSTAMP:20260101T000000Z
DTSTART;TZID=Europe/Berlin:20260302T090000
DTEND;TZID=Europe/Berlin:20260302T091500
RRULE:FREQ=WEEKLY;COUNT=5
EXDATE;TZID=Europe/Berlin:20260309T090000
SUMMARY:Stand-up
LOCATION:Room 1
END:VEVENT
BEGIN:VEVENT
UID:trip@example.org
DTSTAMP:20260101T000000Z
DTSTART;VALUE=DATE:20260305
DTEND;VALUE=DATE:20260307
TRANSP:TRANSPARENT
SUMMARY:School trip
END:VEVENT
BEGIN:VEVENT
UID:call@example.org
DTSTAMP:20260101T000000Z
DTSTART;TZID=America/New_York:20260310T090000
DURATION:PT30M
SUMMARY:Call with New York
END:VEVENT
END:VCALENDAR
)";

// Stands in for the remote calendar host. Tests change what a name serves between two refreshes to
// act out a feed that was edited or broke.
class FeedServer {
 public:
  // Serves the text at /name from now on (a name never served is answered 404).
  void serve(const std::string& name, const std::string& body) {
    // Serving a name again must replace its earlier answer, as the refresh tests rely on it.
    server_.answer("GET", "/" + name, {200, body, "text/calendar"});
  }
  std::string url(const std::string& name) const { return server_.baseUrl() + "/" + name; }

 private:
  elvane::testing::LoopbackServer server_;
};

class ServerIcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.service().seedStarter();
    feeds.serve("team.ics", kTeamFeed);
    feeds.serve("broken.ics", "BEGIN:VCALENDAR\nthis is not\n");
    feeds.serve("page.html", "<html><body>Not a calendar</body></html>");
  }

  // Rebuilds the current events by replaying the change feed: a later change to an id overwrites
  // the earlier one, and a deletion leaves null. Only ids that begin with "ics-" are kept, which
  // leaves out events from elsewhere.
  std::vector<Json> feedEvents() {
    std::map<std::string, Json> byId;
    for (const Json& c : server.allChanges()) {
      if (c["entity_type"] != "event") continue;
      // Null marks a deleted event, and must be skipped below before its fields are read.
      byId[c["id"].get<std::string>()] = c["op"] == "delete" ? Json(nullptr) : c["data"];
    }
    std::vector<Json> out;
    for (auto& [id, e] : byId)
      if (!e.is_null() && e["id"].get<std::string>().rfind("ics-", 0) == 0) out.push_back(e);
    // The times are compared as text, which orders them by local time. The mix of +01:00 and
    // +02:00 does no harm here, because the events lie far enough apart.
    std::sort(out.begin(), out.end(),
              [](const Json& a, const Json& b) { return a["start_at"] < b["start_at"]; });
    return out;
  }

  // Declared before the server and therefore destroyed after it, so the feeds can still be reached
  // for as long as the server lives.
  FeedServer feeds;
  ServerFixture server;
};

TEST_F(ServerIcsTest, FeedEventsAppearWithOccurrencesExceptionsAndZones) {
  // Connecting reads the feed before it answers: last_synced_at is already set in the reply. As no
  // name is given, the display name comes from the feed's X-WR-CALNAME.
  Reply linked =
      server.post("/v1/accounts/connect", Json{{"provider", "ics"}, {"url", feeds.url("team.ics")}});
  ASSERT_EQ(linked.status, 201) << linked.text;
  EXPECT_EQ(linked.body["provider"], "ics");
  EXPECT_EQ(linked.body["display_name"], "Team calendar");
  EXPECT_EQ(linked.body["status"], "active");
  EXPECT_FALSE(linked.body["last_synced_at"].is_null());

  std::vector<Json> events = feedEvents();
  struct Expected {
    std::string title, start, end;
    bool allDay;
    bool series;
  };
  // COUNT=5 covers 2, 9, 16, 23 and 30 March, and the EXDATE takes the 9th without adding another
  // at the end. New York has been on summer time since 8 March, so 09:00 there is 13:00 UTC, or
  // 14:00 in Berlin. The trip's end is exclusive: midnight on the 7th closes a trip of two days,
  // the 5th and 6th.
  const std::vector<Expected> expected = {
      {"Stand-up", "2026-03-02T09:00:00.000+01:00", "2026-03-02T09:15:00.000+01:00", false, true},
      {"School trip", "2026-03-05T00:00:00.000+01:00", "2026-03-07T00:00:00.000+01:00", true, false},
      {"Call with New York", "2026-03-10T14:00:00.000+01:00", "2026-03-10T14:30:00.000+01:00", false, false},
      {"Stand-up", "2026-03-16T09:00:00.000+01:00", "2026-03-16T09:15:00.000+01:00", false, true},
      {"Stand-up", "2026-03-23T09:00:00.000+01:00", "2026-03-23T09:15:00.000+01:00", false, true},
      {"Stand-up", "2026-03-30T09:00:00.000+02:00", "2026-03-30T09:15:00.000+02:00", false, true},  // summer time
  };
  ASSERT_EQ(events.size(), expected.size());
  // The four stand-ups must share one series id, while all six events have ids of their own.
  std::set<std::string> seriesIds, ids;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].title + " " + expected[i].start);
    EXPECT_EQ(events[i]["title"], expected[i].title);
    EXPECT_EQ(events[i]["start_at"], expected[i].start);
    EXPECT_EQ(events[i]["end_at"], expected[i].end);
    EXPECT_EQ(events[i]["all_day"], expected[i].allDay);
    EXPECT_EQ(events[i]["series_id"].is_string(), expected[i].series);
    if (expected[i].series) seriesIds.insert(events[i]["series_id"].get<std::string>());
    ids.insert(events[i]["id"].get<std::string>());
  }
  EXPECT_EQ(seriesIds.size(), 1u);
  EXPECT_EQ(ids.size(), expected.size());
  // The events are sorted by start, so 0 is the first stand-up, 1 the trip and 2 the call.
  EXPECT_EQ(events[1]["start_date"], "2026-03-05");
  EXPECT_EQ(events[1]["transparency"], "transparent");
  EXPECT_EQ(events[0]["transparency"], "opaque");
  EXPECT_EQ(events[0]["rrule"], "FREQ=WEEKLY;COUNT=5");
  EXPECT_TRUE(events[1]["rrule"].is_null());
  EXPECT_EQ(events[0]["location"], "Room 1");

  // The calendar is read-only and starts switched off; once read, its events are listed.
  std::string calendarId = events[0]["calendar_id"];
  // Reading may be switched on for a feed's calendar, but a request to make it writable is
  // refused.
  Reply write = server.patch("/v1/calendars/" + calendarId, Json{{"writable", true}});
  EXPECT_EQ(write.status, 422);
  EXPECT_EQ(write.body["code"], "calendar_read_only");
  // The times are encoded because they stand in a query string.
  std::string window =
      "/v1/events?start=" + encode("2026-03-01T00:00:00Z") + "&end=" + encode("2026-04-01T00:00:00Z");
  EXPECT_TRUE(server.get(window).body["items"].empty() ||
              server.get(window).body["items"][0]["calendar_id"] != Json(calendarId));
  ASSERT_EQ(server.patch("/v1/calendars/" + calendarId, Json{{"read_enabled", true}}).status, 200);
  // Events of other calendars may be listed in the same window, so only those of this calendar are
  // counted.
  size_t listed = 0;
  // Kept in a variable of its own, since before C++23 a range-for directly over part of a
  // temporary would outlive it.
  Json items = server.get(window).body["items"];
  for (const Json& e : items)
    if (e["calendar_id"] == calendarId) ++listed;
  EXPECT_EQ(listed, expected.size());

  // Feed events can't be edited, but Elvane's own notes can be kept on them.
  Reply edit = server.patch("/v1/events/" + events[2]["id"].get<std::string>(), Json{{"title", "x"}});
  EXPECT_EQ(edit.body["code"], "calendar_read_only");
  EXPECT_EQ(server
                .patch("/v1/events/" + events[2]["id"].get<std::string>() + "/overlay",
                       Json{{"notes", "agenda doc"}})
                .status,
            200);
}

TEST_F(ServerIcsTest, APrivateFeedAddressIsNeverAnswered) {
  // Private feed addresses carry their secret in the user part or the query.
  std::string plain = feeds.url("team.ics");
  std::string address = "http://reader:pw-s3cret@" + plain.substr(7) + "?key=private-key-123";
  Reply linked = server.post("/v1/accounts/connect", Json{{"provider", "ics"}, {"url", address}});
  ASSERT_EQ(linked.status, 201) << linked.text;
  std::string id = linked.body["id"];
  // The account is identified by scheme, host and port only, with the user part, file name and
  // query gone.
  EXPECT_EQ(linked.body["external_account_id"], plain.substr(0, plain.rfind('/')));
  // A refresh that fails reports why, without the address either.
  feeds.serve("team.ics", "not a calendar");
  Reply refreshed = server.postEmpty("/v1/accounts/" + id + "/sync");
  // The reason must really be there, or an empty message would pass the search for secrets below.
  EXPECT_NE(refreshed.text.find("iCalendar"), std::string::npos) << refreshed.text;
  // The account list and the change feed are fetched after the failed refresh, so an error stored
  // with the account is searched too.
  std::vector<std::pair<std::string, std::string>> answers = {
      {"connect", linked.text},
      {"refresh", refreshed.text},
      {"accounts", server.get("/v1/accounts").text},
      {"feed", server.allChanges().dump()},
  };
  for (const auto& [what, text] : answers) {
    // The user name is looked for with its colon, which also catches an address where just the
    // password was masked.
    for (const std::string secret : {"pw-s3cret", "private-key-123", "reader:"})
      EXPECT_EQ(text.find(secret), std::string::npos) << what << " shows " << secret << ": " << text;
  }
}

TEST_F(ServerIcsTest, RefreshFollowsTheFeedAndReportsABrokenOne) {
  // A name given when connecting wins over the feed's own "Team calendar".
  Reply linked = server.post("/v1/accounts/connect",
                             Json{{"provider", "ics"}, {"url", feeds.url("team.ics")}, {"name", "Team"}});
  ASSERT_EQ(linked.status, 201);
  EXPECT_EQ(linked.body["display_name"], "Team");
  std::string id = linked.body["id"];
  // The id is kept to show that an edited event stays the same event after a refresh.
  std::string before = feedEvents()[2]["id"];  // the call

  std::string changed = kTeamFeed;
  // 26 is the length of the summary line being replaced; a new text of another length needs no
  // other change.
  changed.replace(changed.find("SUMMARY:Call with New York"), 26, "SUMMARY:Call with Boston");
  size_t trip = changed.find("BEGIN:VEVENT\nUID:trip");
  // Removes the trip's whole block. The 11 covers "END:VEVENT" and its line break, so the next
  // event starts on a clean line.
  changed.erase(trip, changed.find("END:VEVENT", trip) + 11 - trip);
  feeds.serve("team.ics", changed);
  ASSERT_EQ(server.postEmpty("/v1/accounts/" + id + "/sync").status, 200);
  std::vector<Json> events = feedEvents();
  // Six events less the trip leave five, and the call moves up from index 2 to 1.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1]["id"], before);
  EXPECT_EQ(events[1]["title"], "Call with Boston");

  feeds.serve("team.ics", "BEGIN:VCALENDAR\ngarbage");
  // A refresh that cannot read the feed answers 502, where connecting to such a feed answers 422:
  // here the account exists and the fault lies with the remote side.
  Reply broken = server.postEmpty("/v1/accounts/" + id + "/sync");
  EXPECT_EQ(broken.status, 502);
  EXPECT_EQ(broken.body["code"], "feed_unavailable");
  Json account;
  Json accounts = server.get("/v1/accounts").body["items"];
  for (const Json& a : accounts)
    if (a["id"] == id) account = a;
  // The failure is also kept on the account, with a message, so that it can be seen after the
  // refresh has been answered.
  EXPECT_NE(account["status"], "active");
  EXPECT_FALSE(account["last_error"]["message"].get<std::string>().empty());
  EXPECT_EQ(feedEvents().size(), 5u);  // what was read stays

  // One good refresh is enough to make the account active again; it need not be connected anew.
  feeds.serve("team.ics", kTeamFeed);
  ASSERT_EQ(server.postEmpty("/v1/accounts/" + id + "/sync").status, 200);
  accounts = server.get("/v1/accounts").body["items"];
  for (const Json& a : accounts) {
    if (a["id"] == id) {
      EXPECT_EQ(a["status"], "active");
    }
  }

  // Removing the account must also send deletions for its events, or feedEvents would still find
  // them in the change feed.
  EXPECT_EQ(server.del("/v1/accounts/" + id).status, 204);
  EXPECT_TRUE(feedEvents().empty());
  EXPECT_EQ(server.get("/v1/accounts").body["items"].size(), 1u);
}

TEST_F(ServerIcsTest, FeedsThatCannotBeReadAreRefusedWithTheReason) {
  struct Case {
    std::string name, url, code;
  };
  // The page arrives but is not a calendar, so it is unreadable. The 404 and the port where nobody
  // listens give no feed at all, so both count as unavailable.
  const std::vector<Case> cases = {
      {"not iCalendar", feeds.url("page.html"), "feed_unreadable"},
      {"missing", feeds.url("nothing.ics"), "feed_unavailable"},
      {"nobody listening", "http://127.0.0.1:1/x.ics", "feed_unavailable"},
  };
  for (const Case& c : cases) {
    Reply r = server.post("/v1/accounts/connect", Json{{"provider", "ics"}, {"url", c.url}});
    // All three are 422, with the reason in the first entry of errors, and the code alone tells
    // them apart.
    EXPECT_EQ(r.status, 422) << c.name;
    EXPECT_EQ(r.body.value("code", ""), c.code) << c.name << ": " << r.text;
    EXPECT_FALSE(r.body["errors"][0]["message"].get<std::string>().empty()) << c.name;
  }
  // A refused connection must leave no half-made account behind.
  EXPECT_EQ(server.get("/v1/accounts").body["items"].size(), 1u);
}

TEST(IcsFeedTest, FetchKeepsToItsSizeLimit) {
  FeedServer feeds;
  // 64 KB is served against a limit of 1 KB. The text is no calendar either, but the fetch does
  // not parse, so the error must speak of the size.
  feeds.serve("big.ics", std::string(64 * 1024, 'x'));
  FeedLimits limits;
  limits.maxBytes = 1024;
  FeedFetch got = fetchFeed(feeds.url("big.ics"), limits);
  EXPECT_FALSE(got.ok);
  EXPECT_NE(got.error.find("larger than"), std::string::npos) << got.error;
  // Nothing but the scheme is needed to refuse this address.
  EXPECT_FALSE(fetchFeed("ftp://127.0.0.1/x.ics", limits).ok);
}

// A feed's own zone definitions: a TZID that names a tzdata zone is read with the machine's tzdata
// (whatever rules the feed wrote down for it); any other is read by the VTIMEZONE's own rules;
// a VTIMEZONE that cannot be read stands for its offset, or UTC, and the rest of the feed reads.
TEST(IcsFeedTest, FeedZonesAreReadInTheEnginesTerms) {
  // Winter time is UTC-5 from the first Sunday in November and summer time UTC-4 from the second
  // Sunday in March. So 09:00 is 13:00 UTC in July and 14:00 UTC in January.
  const std::string newYorkRules = R"(BEGIN:STANDARD
DTSTART:19701101T020000
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
TZNAME:EST
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700308T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
TZNAME:EDT
END:DAYLIGHT
)";
  // New York's rules before and after 2007, as calendars that define the zone by hand write them.
  const std::string changedRules = R"(BEGIN:DAYLIGHT
DTSTART:19870405T020000
RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU;UNTIL=20060402T070000Z
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
END:DAYLIGHT
BEGIN:STANDARD
DTSTART:19671029T020000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;UNTIL=20061029T060000Z
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:20070311T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
END:DAYLIGHT
BEGIN:STANDARD
DTSTART:20071104T020000
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
END:STANDARD
)";
  // Mexico's summer time as it was until 2022: stale rules under a tzdata name.
  const std::string oldMexicoRules = R"(BEGIN:STANDARD
DTSTART:19701025T020000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
TZOFFSETFROM:-0500
TZOFFSETTO:-0600
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19700405T020000
RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU
TZOFFSETFROM:-0600
TZOFFSETTO:-0500
END:DAYLIGHT
)";
  // On 8 March 2026 02:30 does not exist; read with the offset before the change, -5, it is 07:30
  // UTC, which local clocks show as 03:30. On 1 November 01:30 comes twice, and the first, still
  // at -4, is 05:30 UTC.
  struct Case {
    const char* name;
    // Decides which rules apply. "Eastern Standard Time" is no tzdata name, so the definition
    // counts; the path-like one ends in Europe/Berlin, so July is read at +2 and not at the +5
    // written in the feed.
    std::string tzid;
    // The stale Mexican rules would put July at -5 and noon at 17:00 UTC. The expected 18:00 shows
    // that tzdata's -6 was used.
    std::string definition;  // the VTIMEZONE's body after its TZID line
    // The 2005 values need the rules that ended in 2006: 10 April is already summer time under the
    // first Sunday in April, and 30 October is the very day winter time returns. By the old rules
    // 10 March 2026 would still be winter.
    const char* start;       // DTSTART's wall-clock value
    // Always in UTC, so the offset that was applied can be read off: 09:00 becoming 06:00 means
    // the broken definition's +3 was kept.
    const char* expected;    // the instant it reads as
  } cases[] = {
      {"a zone of the feed's own, in summer", "Eastern Standard Time", newYorkRules, "20260701T090000",
       "2026-07-01T13:00:00.000Z"},
      {"a zone of the feed's own, in winter", "Eastern Standard Time", newYorkRules, "20260115T090000",
       "2026-01-15T14:00:00.000Z"},
      {"its gap moves forward", "Eastern Standard Time", newYorkRules, "20260308T023000",
       "2026-03-08T07:30:00.000Z"},
      {"its repeated hour is the first", "Eastern Standard Time", newYorkRules, "20261101T013000",
       "2026-11-01T05:30:00.000Z"},
      {"rules that changed: the old ones", "US-Eastern-Custom", changedRules, "20050410T090000",
       "2005-04-10T13:00:00.000Z"},
      {"rules that changed: the old ones' end", "US-Eastern-Custom", changedRules, "20051030T090000",
       "2005-10-30T14:00:00.000Z"},
      {"rules that changed: the new ones", "US-Eastern-Custom", changedRules, "20260310T090000",
       "2026-03-10T13:00:00.000Z"},
      {"a tzdata name wins over stale rules", "America/Mexico_City", oldMexicoRules, "20250701T120000",
       "2025-07-01T18:00:00.000Z"},
      {"X-LIC-LOCATION names the zone", "Mexico", "X-LIC-LOCATION:America/Mexico_City\n" + oldMexicoRules,
       "20250701T120000", "2025-07-01T18:00:00.000Z"},
      {"a path-like TZID ends with the zone's name", "/mozilla.org/20050126_1/Europe/Berlin",
       "BEGIN:STANDARD\nDTSTART:19700101T000000\nTZOFFSETFROM:+0500\nTZOFFSETTO:+0500\nEND:STANDARD\n",
       "20260701T090000", "2026-07-01T07:00:00.000Z"},
      {"a malformed definition keeps its offset", "Broken", "BEGIN:STANDARD\nTZOFFSETTO:+0300\nEND:STANDARD\n",
       "20260701T090000", "2026-07-01T06:00:00.000Z"},
      {"a definition with nothing usable is UTC", "Empty",
       "BEGIN:STANDARD\nDTSTART:garbage\nTZOFFSETTO:nonsense\nEND:STANDARD\n", "20260701T090000",
       "2026-07-01T09:00:00.000Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string feed = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\n";
    feed += "BEGIN:VTIMEZONE\nTZID:" + c.tzid + "\n" + c.definition + "END:VTIMEZONE\n";
    // The second event is in plain UTC and must come out the same in every case, which shows that
    // a bad zone does not spoil the rest of the feed.
    feed += "BEGIN:VEVENT\nUID:zoned@test\nDTSTAMP:20260101T000000Z\nDTSTART;TZID=" + c.tzid + ":" + c.start +
            "\nDURATION:PT1H\nSUMMARY:Zoned\nEND:VEVENT\n"
            "BEGIN:VEVENT\nUID:plain@test\nDTSTAMP:20260101T000000Z\nDTSTART:20260701T120000Z\n"
            "DURATION:PT1H\nSUMMARY:Plain\nEND:VEVENT\nEND:VCALENDAR\n";
    // The window reaches back to 2000 to take in the 2005 cases. Tokyo is the zone passed in and
    // no case expects it: a fall back to it would turn 09:00 into 00:00 UTC and be noticed.
    ParsedFeed parsed = parseFeed(feed, *parseInstant("2000-01-01T00:00:00Z"), *parseInstant("2027-01-01T00:00:00Z"),
                                  "Asia/Tokyo");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.events.size(), 2u);
    for (const FeedEvent& e : parsed.events) {
      EXPECT_EQ(formatInstant(e.start), e.uid == "zoned@test" ? c.expected : "2026-07-01T12:00:00.000Z") << e.uid;
    }
  }
}

// A weekly series in a zone of the feed's own keeps its wall-clock time across the clock change.
TEST(IcsFeedTest, SeriesInAFeedsOwnZoneKeepTheirWallClockTime) {
  // The rules start in 1601, centuries before the event, and the parser has to work from there to
  // the changes of 2026.
  const char* feed = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Test//EN
BEGIN:VTIMEZONE
TZID:Eastern Standard Time
BEGIN:STANDARD
DTSTART:16011104T020000
RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:16010311T020000
RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
END:DAYLIGHT
END:VTIMEZONE
BEGIN:VEVENT
UID:weekly@test
DTSTAMP:20260101T000000Z
DTSTART;TZID=Eastern Standard Time:20260302T090000
DURATION:PT30M
RRULE:FREQ=WEEKLY;COUNT=3
SUMMARY:Weekly
END:VEVENT
END:VCALENDAR
)";
  ParsedFeed parsed =
      parseFeed(feed, *parseInstant("2026-01-01T00:00:00Z"), *parseInstant("2027-01-01T00:00:00Z"), "UTC");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  std::vector<std::string> starts;
  for (const FeedEvent& e : parsed.events) starts.push_back(formatInstant(e.start));
  // The clocks go forward on 8 March, between the first two occurrences. 09:00 is therefore 14:00
  // UTC on the 2nd and 13:00 UTC on the 9th and 16th.
  EXPECT_EQ(starts, (std::vector<std::string>{"2026-03-02T14:00:00.000Z", "2026-03-09T13:00:00.000Z",
                                              "2026-03-16T13:00:00.000Z"}));
}

// An all-day EXDATE on a timed series takes away that day's occurrence; an event
// that only touches the window (ends at its start, starts at its end) is not in it.
TEST(IcsFeedTest, AnAllDayExdateTakesTheDayAndTheWindowsEdgesAreOpen) {
  const char* feed = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Test//EN
BEGIN:VEVENT
UID:daily@test
DTSTAMP:20260101T000000Z
DTSTART:20260302T090000Z
DTEND:20260302T093000Z
RRULE:FREQ=DAILY;COUNT=3
EXDATE;VALUE=DATE:20260303
SUMMARY:Daily
END:VEVENT
BEGIN:VEVENT
UID:before@test
DTSTAMP:20260101T000000Z
DTSTART:20260301T230000Z
DTEND:20260302T000000Z
SUMMARY:Ends at the start
END:VEVENT
BEGIN:VEVENT
UID:after@test
DTSTAMP:20260101T000000Z
DTSTART:20260310T000000Z
DTEND:20260310T010000Z
SUMMARY:Starts at the end
END:VEVENT
BEGIN:VEVENT
UID:inside@test
DTSTAMP:20260101T000000Z
DTSTART:20260301T233000Z
DTEND:20260302T003000Z
SUMMARY:Across the start
END:VEVENT
END:VCALENDAR
)";
  // The window runs from 2 March 00:00 to 10 March 00:00 UTC, the exact moments at which one event
  // ends and another starts.
  ParsedFeed parsed =
      parseFeed(feed, *parseInstant("2026-03-02T00:00:00Z"), *parseInstant("2026-03-10T00:00:00Z"), "UTC");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  std::vector<std::string> seen;
  for (const FeedEvent& e : parsed.events) seen.push_back(e.title + " " + formatInstant(e.start));
  // Sorted by title and time, so the test does not depend on the order in which the parser returns
  // events.
  std::sort(seen.begin(), seen.end());
  // The event across the start keeps its real start of 23:30 and is not cut to the window. The
  // daily series loses the 3rd and gets no 5th in its place.
  EXPECT_EQ(seen, (std::vector<std::string>{"Across the start 2026-03-01T23:30:00.000Z",
                                            "Daily 2026-03-02T09:00:00.000Z", "Daily 2026-03-04T09:00:00.000Z"}));
}

TEST(IcsFeedTest, ParserSurvivesHostileInput) {
  // Among these are an empty text, a calendar that is never closed, unreadable dates and rules, an
  // unknown zone and bytes that are not UTF-8. The rule that repeats every second has no end: a
  // single day holds 86400 occurrences.
  const std::vector<std::string> inputs = {
      "",
      "BEGIN:VCALENDAR",
      "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:a\nDTSTART:garbage\nEND:VEVENT\nEND:VCALENDAR\n",
      "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:a\nDTSTART:20260302T090000Z\nRRULE:FREQ=SECONDLY\nEND:VEVENT\nEND:"
      "VCALENDAR\n",
      "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:a\nDTSTART:20260302T090000Z\nRRULE:FREQ=NEVER;;;\nEND:VEVENT\nEND:"
      "VCALENDAR\n",
      "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:a\nDTSTART;TZID=Nowhere/"
      "Land:20260302T090000\nSUMMARY:\xff\xfe\nEND:VEVENT\nEND:VCALENDAR\n",
  };
  for (const std::string& input : inputs) {
    // The last argument caps the events at 500, which is what keeps the endless rule within
    // bounds.
    ParsedFeed feed =
        parseFeed(input, kMonday10 - 30 * kMillisPerDay, kMonday10 + 365 * kMillisPerDay, "UTC", 500);
    // Whether an input counts as readable is left open; the parser only has to return, with no
    // more events than the cap.
    EXPECT_LE(feed.events.size(), 500u) << input;
  }
}

}  // namespace
}  // namespace elvane::server::testing
