// Long answers in the real window: search listing 2,000 events and a rule's
// preview matching them, each drawn as the rows in view and walked from the
// keyboard far past the rows first drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "client/core/json.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/ics_feed.h"
#include "tests/e2e/support/page_actions.h"
#include "tests/e2e/support/webdriver_session.h"
#include "tests/support/loopback_server.h"

namespace elvane::e2e {
namespace {

using elvane::testing::LoopbackServer;

constexpr int kEvents = 2000;

std::string title(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "Far %04d", i);
  return text;
}

// kEvents events half an hour apart from 15 days on (past the agenda's
// fourteen days, so the main area stays light): event i is the i-th in time.
std::string farFeed() {
  const std::time_t start = std::time(nullptr) / 86400 * 86400 + 15 * 86400;
  std::string events;
  for (int i = 0; i < kEvents; ++i) events += icsEvent("far-" + std::to_string(i) + "@test", start + i * 1800, 20, title(i));
  return icsCalendar("Far", events);
}

std::string script(WebDriverSession& web, const std::string& body, const Json& args = Json::array()) {
  auto answer = web.execute(body, args);
  if (!answer) return "<" + web.lastError() + ">";
  return answer->is_string() ? answer->get<std::string>() : answer->dump();
}

// The title of the row of `list` (a selector) holding the focus: "" when the
// focus is elsewhere, "BODY" when it fell out of the page.
std::string focusedRow(WebDriverSession& web, const std::string& list) {
  return script(web,
                "const a = document.activeElement;"
                "if (!a || a === document.body) return 'BODY';"
                "const li = a.closest(arguments[0] + ' li'); const t = li && li.querySelector('.title');"
                "return t ? t.textContent : '';",
                Json::array({list}));
}

// "all" once the list holds every row: its rows count kEvents and the list is
// as tall as all of them; else what it holds.
std::string whole(WebDriverSession& web, const std::string& list) {
  return script(web,
                "const l = document.querySelector(arguments[0]);"
                "const rows = l ? [...l.querySelectorAll('li[aria-posinset]')] : [];"
                "if (rows.length === 0) return 'no rows';"
                "const size = rows[0].getAttribute('aria-setsize');"
                "const tall = l.getBoundingClientRect().height >= rows[0].getBoundingClientRect().height * arguments[1];"
                "return size === String(arguments[1]) && tall ? 'all' : rows.length + ' rows of ' + size + ', ' +"
                " l.getBoundingClientRect().height + 'px';",
                Json::array({list, kEvents}));
}

class LongListsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.ready());
    ASSERT_TRUE(server.ready()) << server.error();
    ASSERT_TRUE(linkIcsFeed(server, feeds, "Far", farFeed()));
    web.emplace(desktop, WebDriverSession::Options{.arguments = {},
                                                   .rootView = "",
                                                   .environment = {"ELVANE_DEFAULT_SERVER=" + server.address(),
                                                                   "LANG=en_US.UTF-8"}});
    ASSERT_TRUE(web->ready()) << web->lastError();
    ASSERT_TRUE(signInAndWaitForLive(*web, server.token())) << web->lastError();
    ASSERT_TRUE(desktop.waitForWindow("Elvane"));
    ASSERT_TRUE(desktop.xdotool({"windowfocus", "--sync", *desktop.findWindow("Elvane")}));
  }

  // With the focus on the row of title(0) in `list`, presses `forward` 300
  // times and `back` 50 times, at a quick typist's pace: the focus must meet
  // each row once, in order, and never fall out of the page.
  void walk(const std::string& list, const std::string& forward, const std::string& back) {
    ASSERT_EQ(script(*web,
                     "const row = [...document.querySelectorAll(arguments[0] + ' li')].find(li =>"
                     " li.querySelector('.title') && li.querySelector('.title').textContent === arguments[1]);"
                     "if (!row) return 'no row'; row.focus();"
                     "window.walked = []; document.addEventListener('focusin', (e) => {"
                     "  const li = e.target.closest(arguments[0] + ' li'); const t = li && li.querySelector('.title');"
                     "  window.walked.push(t ? t.textContent : e.target.tagName); });"
                     "return 'ok';",
                     Json::array({list, title(0)})),
              "ok");
    ASSERT_EQ(focusedRow(*web, list), title(0));
    constexpr int kForward = 300, kBack = 50;
    ASSERT_TRUE(desktop.xdotool({"key", "--delay", "12", "--repeat", std::to_string(kForward), forward}));
    ASSERT_TRUE(waitUntil([&] { return focusedRow(*web, list) == title(kForward); }, std::chrono::seconds(20)))
        << focusedRow(*web, list);
    ASSERT_TRUE(desktop.xdotool({"key", "--delay", "12", "--repeat", std::to_string(kBack), back}));
    ASSERT_TRUE(waitUntil([&] { return focusedRow(*web, list) == title(kForward - kBack); }, std::chrono::seconds(20)))
        << focusedRow(*web, list);
    Json expected = Json::array();
    for (int i = 1; i <= kForward; ++i) expected.push_back(title(i));
    for (int i = kForward - 1; i >= kForward - kBack; --i) expected.push_back(title(i));
    const Json walked = Json::parse(script(*web, "return JSON.stringify(window.walked);"), nullptr, false);
    EXPECT_EQ(walkMismatch(walked, expected), "");
  }

  // Only the rows in view and a margin are drawn.
  void expectFewRowsDrawn(const std::string& list) {
    const int drawn =
        std::stoi(script(*web, "return String(document.querySelectorAll(arguments[0] + ' li[aria-posinset]').length);",
                         Json::array({list})));
    EXPECT_GT(drawn, 10);
    EXPECT_LT(drawn, 400);
  }

  DesktopSession desktop;
  DemoServer server{desktop};
  LoopbackServer feeds;
  std::optional<WebDriverSession> web;
};

// Tab and Shift+Tab through the answer to "what's on", from row to row inside
// the overlay's scrolling list; Escape from a far row still closes it.
TEST_F(LongListsWindowTest, SearchAnswersOfTwoThousandEventsAreWalkedInOrder) {
  ASSERT_TRUE(desktop.xdotool({"key", "slash"}));
  ASSERT_TRUE(web->waitForElement(".qa-overlay [role='dialog'][aria-label='Search'] input"));
  ASSERT_TRUE(desktop.xdotool({"type", "--delay", "20", "what's on @Far next 60 days"}));
  ASSERT_TRUE(waitUntil([&] { return whole(*web, ".qa .results") == "all"; }, std::chrono::seconds(60)))
      << whole(*web, ".qa .results");
  expectFewRowsDrawn(".qa .results");
  walk(".qa .results", "Tab", "shift+Tab");
  web->screenshot("long-lists-search-answer");

  // Down and Up move between the same rows.
  ASSERT_TRUE(desktop.xdotool({"key", "Down"}));
  EXPECT_TRUE(waitUntil([&] { return focusedRow(*web, ".qa .results") == title(251); })) << focusedRow(*web, ".qa .results");
  expectFewRowsDrawn(".qa .results");
  ASSERT_TRUE(desktop.xdotool({"key", "Escape"}));
  EXPECT_TRUE(waitUntil([&] { return web->findAll(".qa-overlay").empty(); }));
}

// Down and Up through a preview matching every one of them, in the main area.
TEST_F(LongListsWindowTest, ARulePreviewOfTwoThousandMatchesIsWalkedInOrder) {
  ASSERT_TRUE(waitUntil([&] { return openView(*web, "Rules"); }));
  ASSERT_TRUE(web->type(*field(*web, "Keywords"), "far"));
  ASSERT_TRUE(web->type(*field(*web, "Task title"), "Pack"));
  ASSERT_TRUE(clickButton(*web, "Preview matches"));
  const std::string preview = "ul.results[aria-label='Preview']";
  ASSERT_TRUE(waitUntil([&] { return whole(*web, preview) == "all"; }, std::chrono::seconds(60))) << whole(*web, preview);
  expectFewRowsDrawn(preview);
  walk(preview, "Down", "Up");
  web->screenshot("long-lists-rule-preview");

  // Tab goes on from the row the walk ended on.
  ASSERT_TRUE(desktop.xdotool({"key", "Tab"}));
  EXPECT_TRUE(waitUntil([&] { return focusedRow(*web, preview) == title(251); })) << focusedRow(*web, preview);
}

}  // namespace
}  // namespace elvane::e2e
