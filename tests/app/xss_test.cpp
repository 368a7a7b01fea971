// Text from the server (and from returned links) always shows as text.
#include <gtest/gtest.h>

#include "tests/app/app_harness.h"

namespace elvane::app {
namespace {

using testing::AppHarness;
using testing::reply;
using testing::upsert;
using ui::TestPage;

const std::string kHostile = "<img src=x onerror=alert(1)><script>alert(2)</script>\"'>";

// No element the hostile text could have made, and the text itself is there.
void expectOnlyText(const TestPage& page, const std::string& where) {
  EXPECT_TRUE(page.findAll(TestPage::Query::tag("img")).empty()) << where;
  EXPECT_TRUE(page.findAll(TestPage::Query::tag("script")).empty()) << where;
  EXPECT_EQ(page.html().find("<img"), std::string::npos) << where;
  EXPECT_NE(page.text().find("<img src=x onerror=alert(1)>"), std::string::npos)
      << where << ": " << page.text();
}

// The server names the user, and event e1 is titled, with the given text.
void answerNameAndEventTitle(AppHarness& h, const std::string& text) {
  Json me = {{"user", {{"display_name", text}, {"timezone", "UTC"}}}, {"scopes", {"write"}}};
  h.server.answer("GET", "/v1/me", reply(200, me.dump()));
  Json event = {{"id", "e1"},
                {"calendar_id", "c1"},
                {"title", text},
                {"start_at", "2026-03-04T10:00:00Z"},
                {"end_at", "2026-03-04T11:00:00Z"}};
  h.server.answer("GET", "/v1/events/e1", reply(200, event.dump()));
}

TEST(XssTest, HostileTextInEveryRecordShowsAsText) {
  AppHarness h;
  answerNameAndEventTitle(h, kHostile);
  Json changes = Json::array();
  for (const char* kind :
       {"task", "event", "calendar", "dependency", "overlay", "account", "trigger_rule", "x"}) {
    changes.push_back(upsert(kind, Json{{"id", std::string(kind) + "1"},
                                        {"title", kHostile},
                                        {"name", kHostile},
                                        {"display_name", kHostile},
                                        {"status", kHostile},
                                        {"state", kHostile}}));
  }
  h.setSyncChanges(changes);
  h.server.answer(
      "GET", "/v1/writes",
      reply(
          200,
          Json{{"items", {{{"id", "w1"}, {"kind", kHostile}, {"error", {{"message", kHostile}}}}}}}.dump()));
  h.start();
  ASSERT_TRUE(h.untilLive());

  // The checklist greets the user by the hostile name.
  ASSERT_TRUE(h.runUntil([&] {
    return h.page.find(TestPage::Query::cls("start")) != nullptr &&
           h.page.text().find("Welcome, <img") != std::string::npos;
  }));
  expectOnlyText(h.page, "getting started");

  // An event's title in the detail panel.
  h.shell()->overlays().openEventFromSearch("e1");
  ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::cls("detail")) != nullptr; }));
  expectOnlyText(h.page, "event detail");

  // A returned link's error.
  h.platform.deliverDeepLink("elvane://oauth-done?error=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E");
  h.loop.runPending();
  expectOnlyText(h.page, "accounts notice");

  // The status line with a hostile failure text.
  h.shell()->store().setStatus("offline", kHostile);
  h.loop.runPending();
  expectOnlyText(h.page, "status line");
}

// A right-to-left override in a name, a title or a failure text would flip what
// follows it on the line; each shows in an isolate (<bdi>) of its own.
TEST(XssTest, DirectionOverridesInServerTextStayInsideTheirIsolate) {
  const std::string flipped = "\u202Eeman s'ti\u202C";
  AppHarness h;
  answerNameAndEventTitle(h, flipped);
  h.start();
  ASSERT_TRUE(h.untilLive());
  auto isolatedIn = [&](const std::string& tag) {
    for (const ui::DomNode* bdi : h.page.findAll(TestPage::Query::tag("bdi").withText(flipped)))
      if (bdi->closest(tag)) return true;
    return false;
  };
  ASSERT_TRUE(h.runUntil([&] { return isolatedIn("h2"); })) << "the welcome heading: " << h.page.html();

  h.shell()->overlays().openEventFromSearch("e1");
  ASSERT_TRUE(h.runUntil([&] { return isolatedIn("aside"); })) << "the event's heading: " << h.page.html();

  h.shell()->store().setStatus("offline", flipped);
  h.loop.runPending();
  const ui::DomNode* status = h.page.find(TestPage::Query::cls("status"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->textContent(), "offline: " + flipped);
  ASSERT_FALSE(status->children.empty());
  EXPECT_EQ(status->children.back()->tag, "bdi") << "the status line: " << h.page.html();

  const ui::DomNode* server = h.page.find(TestPage::Query::cls("server"));
  ASSERT_TRUE(server);
  EXPECT_FALSE(server->children[0]->children.empty());
  EXPECT_EQ(server->children[0]->children[0]->tag, "bdi") << "the server's address";
}

TEST(XssTest, HostileServerAddressShowsAsText) {
  AppHarness h;
  h.credentials.secrets()["elvane.token"] = "elvane_t";
  h.storage.set("elvane.url", h.server.baseUrl() + "/<img src=x onerror=alert(1)>");
  h.makeRoot();
  ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::cls("server")) != nullptr; }));
  EXPECT_TRUE(h.page.findAll(TestPage::Query::tag("img")).empty());
  EXPECT_EQ(h.page.find(TestPage::Query::cls("server"))->children[0]->attr("title"),
            h.server.baseUrl() + "/<img src=x onerror=alert(1)>");
}

}  // namespace
}  // namespace elvane::app
