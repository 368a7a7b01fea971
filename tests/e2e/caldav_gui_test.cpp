// A CalDAV account end to end: the real window under Xvfb, driven through WebKitWebDriver, links a
// real CalDAV server (Radicale on loopback) through the Accounts view; a change made in Elvane
// lands on the calendar, and a conflicting one waits in the Accounts view until Retry sends it.
#include <gtest/gtest.h>

#include <string>

#include "client/core/json.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/page_actions.h"
#include "tests/e2e/support/webdriver_session.h"
#include "tests/support/radicale_server.h"

namespace elvane::e2e {
namespace {

using elvane::testing::RadicaleServer;

std::string dentist() {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//e2e//EN\r\nBEGIN:VEVENT\r\nUID:dentist@e2e\r\n"
         "DTSTAMP:20260101T000000Z\r\nDTSTART:" +
         dayFromNow(1) + "T140000Z\r\nDTEND:" + dayFromNow(1) +
         "T144500Z\r\nSUMMARY:Root canal\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// An edit made by another program straight on the calendar server.
bool editOnRadicale(RadicaleServer& dav, const std::string& from, const std::string& to) {
  RadicaleServer::Reply got = dav.request("GET", "/alice/work/dentist.ics", "alice", "wonderland");
  size_t at = got.body.find(from);
  if (at == std::string::npos) return false;
  std::string ics = got.body;
  ics.replace(at, from.size(), to);
  RadicaleServer::Reply put =
      dav.request("PUT", "/alice/work/dentist.ics", "alice", "wonderland", ics, {{"If-Match", got.etag}});
  return put.status == 201 || put.status == 204;
}

bool radicaleHas(RadicaleServer& dav, const std::string& text) {
  return waitUntil([&] {
    return dav.request("GET", "/alice/work/dentist.ics", "alice", "wonderland").body.find(text) !=
           std::string::npos;
  });
}

TEST(CalDavWindowTest, LinkWriteConflictAndRetry) {
  RadicaleServer dav({{"alice", "wonderland"}}, {});
  dav.addCalendar("alice", "work", "Team calendar", "#3d85c6");
  dav.putObject("alice", "work", "dentist.ics", dentist());
  dav.start();
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  DemoServer server(desktop);
  ASSERT_TRUE(server.ready()) << server.error();
  WebDriverSession web(
      desktop,
      {.arguments = {}, .rootView = "", .environment = {"ELVANE_DEFAULT_SERVER=" + server.address()}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(signInAndWaitForLive(web, server.token())) << web.lastError();

  // Accounts: link the CalDAV server as a person would.
  ASSERT_TRUE(openView(web, "Accounts"));
  ASSERT_TRUE(field(web, "Provider"));
  ASSERT_TRUE(choose(web, "Provider", "caldav"));
  ASSERT_TRUE(field(web, "Service"));
  ASSERT_TRUE(choose(web, "Service", "generic"));
  ASSERT_TRUE(web.type(*field(web, "Server URL"), dav.baseUrl() + "/"));
  ASSERT_TRUE(web.type(*field(web, "Username"), "alice"));
  ASSERT_TRUE(web.type(*field(web, "App password"), "wonderland"));
  ASSERT_TRUE(clickButton(web, "Connect"));
  EXPECT_TRUE(web.waitForText("main .attach [role='status']",
                              "Connected. Choose which calendars to read in Calendars."));
  EXPECT_TRUE(pageHas(web, "alice on 127.0.0.1"));
  web.screenshot("caldav-linked");

  // Calendars: the account's calendar is listed; writing to it is switched on.
  ASSERT_TRUE(openView(web, "Calendars"));
  auto write = field(web, "Write Team calendar");
  ASSERT_TRUE(write);
  ASSERT_TRUE(web.click(*write));
  ASSERT_TRUE(waitUntil([&] {
    auto calendar = server.record("calendar", "name", "Team calendar");
    return calendar && calendar->value("writable", false);
  }));
  web.screenshot("caldav-calendars");

  // An edit through Elvane lands on the calendar.
  auto event = server.record("event", "title", "Root canal");
  ASSERT_TRUE(event);
  std::string id = event->value("id", "");
  ASSERT_TRUE(server.send("PATCH", "/v1/events/" + id, Json{{"title", "Root canal (check-up)"}}));
  EXPECT_TRUE(radicaleHas(dav, "SUMMARY:Root canal (check-up)"));

  // A conflict: the calendar changed meanwhile; the Accounts view offers the decision.
  ASSERT_TRUE(editOnRadicale(dav, "SUMMARY:Root canal (check-up)", "SUMMARY:Root canal (moved by Bob)"));
  ASSERT_TRUE(server.send("PATCH", "/v1/events/" + id, Json{{"title", "Root canal (ours)"}}));
  ASSERT_TRUE(openView(web, "Agenda"));
  ASSERT_TRUE(openView(web, "Accounts"));
  EXPECT_TRUE(pageHas(web, "Changes that didn't reach the calendar \xC2\xB7 1"));
  EXPECT_TRUE(pageHas(web, "Changed on the calendar meanwhile"));
  web.screenshot("caldav-conflict");
  ASSERT_TRUE(clickButton(web, "Retry"));
  EXPECT_TRUE(pageLacks(web, "Changes that didn't reach the calendar"));
  EXPECT_TRUE(radicaleHas(dav, "SUMMARY:Root canal (ours)"));
  web.screenshot("caldav-retried");
  web.quit();
  server.stop();
}

}  // namespace
}  // namespace elvane::e2e
