// The settings views inside the signed-in shell, against a scripted server:
// what the shell does with their callbacks and what it hands them.
#include "client/app/shell.h"

#include <gtest/gtest.h>

#include "client/core/records.h"
#include "tests/app/app_harness.h"
#include "tests/support/server_gate.h"

namespace elvane::app {
namespace {

using testing::AppHarness;
using elvane::testing::Gate;
using testing::reply;
using testing::upsert;
using ui::TestPage;
using Query = TestPage::Query;

Json calendar(const std::string& id, const std::string& name, bool isDefault) {
  return Json{{"id", id},         {"name", name},         {"read_enabled", true},
              {"writable", true}, {"access_role", "owner"}, {"is_default_write_target", isDefault}};
}

// A missing radio counts as unchecked too, so a false result says little by itself. The test pairs
// it with a true one for the other calendar.
bool checked(const TestPage& page, const std::string& label) {
  const ui::DomNode* radio = page.find(Query::tag("input").name(label));
  return radio && radio->has("checked");
}

TEST(ShellSettingsTest, TheDefaultMovesAtOnceAndComesBackOnRefusal) {
  // Declared before the harness and so destroyed after it: the server's handler holds a reference
  // to the gate.
  Gate gate;
  AppHarness h;
  h.scriptDefaults(Json::array({upsert("calendar", calendar("c1", "Home", true)),
                                upsert("calendar", calendar("c2", "Work", false))}));
  h.server.handle("POST", "/v1/calendars/c2/default-write-target", [&](const elvane::testing::LoopbackServer::Request&, elvane::testing::LoopbackServer::Response& res) {
    // Holding the answer back leaves time to look at the page between the choice and its refusal.
    gate.wait(h.server);
    res.status = 409;
    res.setContent(R"({"code":"conflict","title":"Conflict","detail":"No."})", "application/json");
  });
  h.start();
  ASSERT_TRUE(h.untilLive());
  h.shell()->navigate(View::Calendars);
  h.loop.runPending();
  ASSERT_TRUE(checked(h.page, "Default Home"));

  h.page.change(h.page.find(Query::tag("input").name("Default Work")), "on", true);
  h.loop.runPending();
  // The request has no answer yet, so these checks see the choice as the shell shows it ahead of
  // the server.
  EXPECT_TRUE(checked(h.page, "Default Work"));
  EXPECT_FALSE(checked(h.page, "Default Home"));

  gate.open();
  // The 409 puts the old default back without any new choice on the page.
  ASSERT_TRUE(h.runUntil([&] { return checked(h.page, "Default Home"); }));
  EXPECT_FALSE(checked(h.page, "Default Work"));
}

TEST(ShellSettingsTest, AVisitToNotificationsFillsFromItsOwnLoad) {
  AppHarness h;
  h.start();
  ASSERT_TRUE(h.untilLive());
  auto settings = [](const std::string& topic) {
    return reply(200, Json{{"ntfy", {{"base_url", "https://ntfy.sh"}, {"topic", topic}, {"token_set", false}}},
                           {"digest", {{"enabled", false}, {"time", "07:00"}, {"send_when_empty", false}}}}
                          .dump());
  };
  // Set once the window is live, so the visit below has a topic to show that the opening did not
  // script.
  h.server.answer("GET", "/v1/notification-settings", settings("before"));
  h.shell()->navigate(View::Notifications);
  ASSERT_TRUE(h.runUntil([&] { return h.page.field("ntfy topic") != nullptr; }));
  EXPECT_EQ(h.page.field("ntfy topic")->attr("value"), "before");

  // What was saved meanwhile shows on the next visit, never the earlier load.
  h.server.answer("GET", "/v1/notification-settings", settings("saved"));
  // Leaving and coming back without a turn of the loop in between must still start a new load.
  h.shell()->navigate(View::Agenda);
  h.shell()->navigate(View::Notifications);
  h.loop.runPending();
  const ui::DomNode* early = h.page.field("ntfy topic");
  // The field may not be drawn yet, or may show anything but the first load's topic; the wait
  // below then insists on the saved one.
  EXPECT_TRUE(!early || early->attr("value") != "before");
  ASSERT_TRUE(h.runUntil([&] {
    const ui::DomNode* topic = h.page.field("ntfy topic");
    return topic && topic->attr("value") == "saved";
  }));
}

TEST(ShellSettingsTest, ABrowserSignInOpensThePlatformsBrowserWithItsReturnAddress) {
  AppHarness h;
  // The server answers with an address to open rather than with an account; the shell hands it
  // unchanged to the platform.
  h.server.answer("POST", "/v1/accounts/connect",
                  reply(202, R"({"authorization_url":"https://accounts.example.com/auth?state=1"})"));
  h.start();
  ASSERT_TRUE(h.untilLive());
  h.shell()->navigate(View::Accounts);
  h.loop.runPending();
  h.page.click(h.page.button("Continue"));
  ASSERT_TRUE(h.runUntil([&] { return !h.platform.opened.empty(); }));
  EXPECT_EQ(h.platform.opened, (std::vector<std::string>{"https://accounts.example.com/auth?state=1"}));
  // The return address sent along is the deep link by which the browser comes back to the shell;
  // its handling is tested with the shell's other links.
  Json body = Json::parse(h.server.requestsTo("/v1/accounts/connect").at(0).body);
  EXPECT_EQ(body["return_to"], "elvane://oauth-done");
  // The view says that the rest happens in the browser, as nothing in the window moves until the
  // link arrives.
  ASSERT_TRUE(h.runUntil([&] { return h.page.find(Query::role("status").withText(
                                          "Finish signing in in your browser; this window updates when you return.")); }));
}

}  // namespace
}  // namespace elvane::app
