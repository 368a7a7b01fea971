// Nags end to end: the real window under Xvfb against elvane-server --demo and
// an ntfy receiver on loopback. The Notifications view sets ntfy up and sends
// a test ping; a task falls due and its ping reaches the receiver; the ping's
// link, launched as the click on it would, shows the task (warm and cold start).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "client/core/instant.h"
#include "client/core/json.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/page_actions.h"
#include "tests/e2e/support/webdriver_session.h"
#include "tests/support/ntfy_receiver.h"

namespace elvane::e2e {
namespace {

using elvane::testing::LoopbackServer;
using elvane::testing::NtfyReceiver;

std::optional<LoopbackServer::Request> publishTitled(const NtfyReceiver& ntfy, const std::string& title) {
  for (const auto& r : ntfy.publishes())
    if (r.header("Title") == title) return r;
  return std::nullopt;
}

std::string inSeconds(int seconds) {
  return formatUtcInstant(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
}

TEST(NagsWindowTest, ATestPingAndADueTaskReachNtfy) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  DemoServer server(desktop);
  ASSERT_TRUE(server.ready()) << server.error();
  NtfyReceiver ntfy("elvane-e2e");
  // Pings may go at any hour of this test.
  ASSERT_TRUE(server.send("PATCH", "/v1/me", Json{{"quiet_hours", nullptr}}));
  WebDriverSession web(desktop, {.arguments = {}, .rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + server.address()}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(signInAndWaitForLive(web, server.token())) << web.lastError();

  // Notifications: the receiver as the ntfy server, saved; then a test ping.
  ASSERT_TRUE(openView(web, "Notifications"));
  auto base = field(web, "ntfy server");
  ASSERT_TRUE(base);
  ASSERT_TRUE(web.clear(*base));
  ASSERT_TRUE(web.type(*base, ntfy.baseUrl()));
  ASSERT_TRUE(web.type(*field(web, "ntfy topic"), ntfy.topic()));
  ASSERT_TRUE(clickButton(web, "Save"));
  ASSERT_TRUE(web.waitForText("main [role='status']", "Saved."));
  ASSERT_TRUE(clickButton(web, "Send a test ping"));
  EXPECT_TRUE(web.waitForText("main [role='status']", "ntfy accepted the test ping."));
  ASSERT_TRUE(waitUntil([&] { return publishTitled(ntfy, "Elvane test ping").has_value(); }));
  EXPECT_EQ(ntfy.problems(*publishTitled(ntfy, "Elvane test ping")), "");
  web.screenshot("nags-test-ping");

  // A task due a few seconds ahead: its ping comes when it falls due, with a link to it.
  auto made = server.send("POST", "/v1/tasks", Json{{"title", "Call the bank"}, {"due_at", inSeconds(3)}});
  ASSERT_TRUE(made);
  std::string id = (*made)["id"].get<std::string>();
  EXPECT_TRUE((*made)["next_nag_at"].is_string());
  ASSERT_TRUE(waitUntil([&] { return publishTitled(ntfy, "Call the bank").has_value(); }));
  auto ping = *publishTitled(ntfy, "Call the bank");
  EXPECT_EQ(ntfy.problems(ping), "");
  EXPECT_EQ(ping.header("Click"), "elvane://task/" + id);
  EXPECT_EQ(ping.header("Priority"), "3");

  // The next visit says when the last ping went.
  ASSERT_TRUE(openView(web, "Agenda"));
  ASSERT_TRUE(openView(web, "Notifications"));
  EXPECT_TRUE(waitUntil([&] { return pageHas(web, "Last ping sent "); }));
  web.screenshot("nags-last-ping");

  // The click on the ping: `elvane <link>` hands it to this window, which shows the task.
  ElvaneProcess click(desktop, {.arguments = {ping.header("Click")}, .rootView = "", .name = "click"});
  EXPECT_EQ(click.waitForExit(), 0) << click.stderrText();
  EXPECT_TRUE(web.waitForText("main .tasks li.shown .title", "Call the bank"));
  web.screenshot("nags-link-warm");
  // An id the server does not know is said in the status line.
  ElvaneProcess gone(desktop, {.arguments = {"elvane://task/no-such-task"}, .rootView = "", .name = "gone"});
  EXPECT_EQ(gone.waitForExit(), 0) << gone.stderrText();
  EXPECT_TRUE(web.waitForText(".status", "live \xC2\xB7 No task for this link: it may have been deleted."));
  // An event's link opens the agenda with its panel.
  auto review = server.record("event", "title", "Design review");
  ASSERT_TRUE(review);
  ElvaneProcess event(desktop, {.arguments = {"elvane://event/" + (*review)["id"].get<std::string>()}, .rootView = "",
                                .name = "event"});
  EXPECT_EQ(event.waitForExit(), 0) << event.stderrText();
  EXPECT_TRUE(web.waitForText("aside.detail h2", "Design review"));
  web.screenshot("nags-link-event");
  web.quit();
}

TEST(NagsWindowTest, AColdStartWithATaskLinkShowsTheTaskAfterSignIn) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  DemoServer server(desktop);
  ASSERT_TRUE(server.ready()) << server.error();
  auto made = server.send("POST", "/v1/tasks", Json{{"title", "Call the bank"}});
  ASSERT_TRUE(made);
  std::string link = "elvane://task/" + (*made)["id"].get<std::string>();
  WebDriverSession web(desktop, {.arguments = {link}, .rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + server.address()}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  // Signed out, the link waits for the sign-in.
  ASSERT_TRUE(signInAndWaitForLive(web, server.token())) << web.lastError();
  EXPECT_TRUE(web.waitForText("main .tasks li.shown .title", "Call the bank"));
  web.screenshot("nags-link-cold");
  web.quit();
}

}  // namespace
}  // namespace elvane::e2e
