// The same reads and writes against each real CalDAV server the tests have (Radicale, and
// Xandikos behind a proxy that signs in): what every calendar server must get from us alike.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/server/caldav_fixtures.h"
#include "tests/server/server_fixture.h"
#include "tests/support/dav_proxy.h"
#include "tests/support/radicale_server.h"
#include "tests/support/xandikos_server.h"

namespace elvane::server::testing {
namespace {

using elvane::testing::DavProxy;
using elvane::testing::RadicaleServer;
using elvane::testing::XandikosServer;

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

  std::vector<Json> records(const std::string& kind) {
    std::map<std::string, Json> latest;
    for (const Json& c : server.allChanges()) {
      if (c["entity_type"] != kind) continue;
      if (c["op"] == "delete")
        latest.erase(c["id"].get<std::string>());
      else
        latest[c["id"].get<std::string>()] = c["data"];
    }
    std::vector<Json> out;
    for (auto& [id, r] : latest) out.push_back(r);
    return out;
  }

  std::vector<Json> eventsTitled(const std::string& title) {
    std::vector<Json> out;
    for (const Json& e : records("event"))
      if (e.value("title", "") == title) out.push_back(e);
    std::sort(out.begin(), out.end(), [](const Json& a, const Json& b) { return startOf(a) < startOf(b); });
    return out;
  }

  static std::string startOf(const Json& event) {
    return formatInstant(parseInstant(event.value("start_at", "")).value_or(0));
  }

  std::string calendarId(const std::string& name) {
    for (const Json& c : records("calendar"))
      if (c.value("name", "") == name) return c.value("id", "");
    return "";
  }

  RadicaleServer::Reply onServer(const std::string& method, const std::string& object,
                                 const std::string& body = {}, const httplib::Headers& headers = {}) {
    return dav.request(method, dav.objectPath("alice", "work", object), "alice", "wonderland", body, headers);
  }

  std::vector<DavProxy::Exchange> sync(const std::string& accountId) {
    proxy->clearLog();
    Reply synced = server.postEmpty("/v1/accounts/" + accountId + "/sync");
    EXPECT_EQ(synced.status, 200) << synced.text;
    return proxy->log();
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
  std::vector<Json> standups = this->eventsTitled("Stand-up");
  ASSERT_EQ(standups.size(), 3u);
  EXPECT_EQ(this->startOf(standups[0]), "2026-03-02T08:00:00.000Z");
  EXPECT_EQ(this->startOf(standups[2]), "2026-03-30T07:00:00.000Z");
  EXPECT_EQ(this->eventsTitled("Stand-up (late)").size(), 1u);
  EXPECT_EQ(this->eventsTitled("Dentist").size(), 1u);
  // A yearly event that began long before the window still has this year's occurrence.
  std::vector<Json> birthday = this->eventsTitled("Ada's birthday");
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
  std::string id = this->eventsTitled("Dentist")[0]["id"];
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
  EXPECT_EQ(this->eventsTitled("Daily stand-up").size(), 3u);
  EXPECT_EQ(this->eventsTitled("Dentist (check-up)").size(), 1u);
}

}  // namespace
}  // namespace elvane::server::testing
