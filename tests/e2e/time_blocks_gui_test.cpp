// Time blocks in the real window, against the local demo server (in UTC, as the window): a
// quick-added line with a calendar and a time shows its block in the preview, lands in the
// agenda under its day with its calendar's dot, says in its panel which task it is from, and
// that task is completed from the panel; a placed line lands right after tomorrow's last event.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "client/core/civil_time.h"
#include "client/core/json.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/webdriver_session.h"

namespace elvane::e2e {
namespace {

std::string script(WebDriverSession& web, const std::string& body, const Json& args = Json::array()) {
  auto answer = web.execute(body, args);
  if (!answer) return "<" + web.lastError() + ">";
  return answer->is_string() ? answer->get<std::string>() : answer->dump();
}

// "Label: value" per preview row.
std::vector<std::string> previewRows(WebDriverSession& web) {
  auto rows = web.execute(
      "let label = ''; const out = [];"
      "for (const e of document.querySelectorAll('.qa-preview > *')) {"
      "  if (e.tagName === 'DT') { label = e.textContent; continue; }"
      "  out.push(label + ': ' + e.textContent.replace(/\\u202f/g, ' '));"
      "}"
      "return out;");
  std::vector<std::string> out;
  if (!rows || !rows->is_array()) return out;
  for (const Json& row : *rows) out.push_back(row.get<std::string>());
  return out;
}

// What the agenda row with exactly this title shows: "<section key> | <time> | <dot style>".
std::string agendaRow(WebDriverSession& web, const std::string& title) {
  return script(web,
                "for (const s of document.querySelectorAll('.agenda section')) {"
                "  const li = [...s.querySelectorAll('li')].find(li => li.querySelector('.title') &&"
                "    li.querySelector('.title').textContent === arguments[0]);"
                "  if (!li) continue;"
                "  const dot = li.querySelector('.dot');"
                "  return s.getAttribute('data-key') + ' | ' + li.querySelector('time').textContent.replace(/\\u202f/g, ' ')"
                "    + ' | ' + (dot ? dot.getAttribute('style') : '');"
                "}"
                "return '<no row>';",
                Json::array({title}));
}

bool openEvent(WebDriverSession& web, const std::string& title) {
  bool clicked = waitUntil([&] {
    return script(web,
                  "const li = [...document.querySelectorAll('.agenda li')].find(li => li.querySelector('.title') &&"
                  "  li.querySelector('.title').textContent === arguments[0]);"
                  "if (!li) return 'no'; li.click(); return 'yes';",
                  Json::array({title})) == "yes";
  });
  return clicked && web.waitForElement("aside.detail").has_value();
}

std::string panelText(WebDriverSession& web) {
  return script(web, "const d = document.querySelector('aside.detail'); return d ? d.textContent : '';");
}

// The quick-add line typed and committed with Enter, once the preview shows its rows.
::testing::AssertionResult quickAdd(DesktopSession& desktop, WebDriverSession& web, const std::string& line,
                                    std::vector<std::string>* rows = nullptr) {
  if (!desktop.xdotool({"key", "q"})) return ::testing::AssertionFailure() << "no key";
  if (!web.waitForElement(".qa-overlay [aria-label='Quick add'] input"))
    return ::testing::AssertionFailure() << web.lastError();
  if (!desktop.xdotool({"type", "--delay", "20", line})) return ::testing::AssertionFailure() << "no typing";
  if (!waitUntil([&] { return !previewRows(web).empty() && previewRows(web)[0] != "Title: "; }))
    return ::testing::AssertionFailure() << "no preview";
  if (rows) {
    waitUntil([&] { return previewRows(web).size() >= 4; });
    *rows = previewRows(web);
  }
  if (!desktop.xdotool({"key", "Return"})) return ::testing::AssertionFailure() << "no Enter";
  if (!waitUntil([&] { return web.findAll(".qa-overlay").empty(); }))
    return ::testing::AssertionFailure() << "the overlay stayed";
  return ::testing::AssertionSuccess();
}

// The server's task of this title once it has a block.
std::optional<Json> blockedTask(DemoServer& server, const std::string& title) {
  std::optional<Json> found;
  waitUntil([&] {
    found = server.record("task", "title", title);
    return found && (*found)["time_block"].is_object() && (*found)["time_block"]["event_id"].is_string();
  });
  return found;
}

std::string utcDate(std::int64_t at) {
  std::time_t seconds = static_cast<std::time_t>(at / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &utc);
  return out;
}

TEST(TimeBlocksGuiTest, AQuickAddedLineLandsOnItsCalendarAndIsCompletedFromItsBlock) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  DemoServer server(desktop);
  ASSERT_TRUE(server.ready()) << server.error();
  WebDriverSession web(desktop, {.arguments = {},
                                 .rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + server.address(), "TZ=UTC",
                                                 "LANG=en_US.UTF-8"}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(signInAndWaitForLive(web, server.token())) << web.lastError();
  ASSERT_TRUE(openView(web, "Agenda"));
  ASSERT_TRUE(web.waitForElement(".agenda section")) << web.lastError();
  auto family = server.record("calendar", "name", "Family");
  ASSERT_TRUE(family);

  // 1. The preview's block row, then the block under next Tuesday at 3 PM with Family's dot.
  std::vector<std::string> rows;
  ASSERT_TRUE(quickAdd(desktop, web, "dentist next Tue 3pm @Family", &rows));
  ASSERT_EQ(rows.size(), 4u) << ::testing::PrintToString(rows);
  EXPECT_EQ(rows[3].substr(0, 21), "Calendar block: Tue, ") << rows[3];
  EXPECT_NE(rows[3].find("3:00 PM \xE2\x80\x93 3:30 PM"), std::string::npos) << rows[3];
  std::optional<Json> dentist = blockedTask(server, "dentist");
  ASSERT_TRUE(dentist) << "no block";
  std::string due = (*dentist)["due_at"];
  std::int64_t dueAt = *parseInstant(due);
  std::string expected = "day-" + utcDate(dueAt) + " | 03:00 PM | background:" + (*family)["color"].get<std::string>();
  EXPECT_TRUE(waitUntil([&] { return agendaRow(web, "dentist") == expected; })) << agendaRow(web, "dentist");

  // 2. Its panel names the task; the task's tick there completes it on the server.
  ASSERT_TRUE(openEvent(web, "dentist"));
  EXPECT_TRUE(waitUntil([&] { return panelText(web).find("From task: dentist") != std::string::npos; }))
      << panelText(web);
  auto tick = web.waitForElement("aside.detail input[aria-label='Complete dentist']");
  ASSERT_TRUE(tick) << web.lastError();
  ASSERT_TRUE(web.click(*tick));
  EXPECT_TRUE(waitUntil([&] {
    auto task = server.record("task", "title", "dentist");
    return task && task->value("status", "") == "completed";
  }));

  // 3. A placed line: right after the last of tomorrow's demo events.
  std::int64_t now = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
  std::string tomorrow = utcDate(now + 86'400'000);
  std::int64_t lastStart = 0, lastEnd = 0;
  auto listed = server.get("/v1/events?start=" + tomorrow + "T00:00:00Z&end=" + utcDate(now + 2 * 86'400'000) +
                           "T00:00:00Z");
  ASSERT_TRUE(listed);
  for (const Json& e : (*listed)["items"]) {
    if (e.value("all_day", false)) continue;
    std::int64_t start = *parseInstant(e["start_at"].get<std::string>());
    if (utcDate(start) != tomorrow || start < lastStart) continue;
    lastStart = start;
    lastEnd = *parseInstant(e["end_at"].get<std::string>());
  }
  ASSERT_GT(lastEnd, 0) << "the demo has no event tomorrow";
  ASSERT_TRUE(quickAdd(desktop, web, "gym after my last meeting tomorrow"));
  std::optional<Json> gym = blockedTask(server, "gym");
  ASSERT_TRUE(gym) << "no block";
  EXPECT_EQ(*parseInstant((*gym)["time_block"]["start_at"].get<std::string>()), lastEnd) << gym->dump();
  EXPECT_TRUE(waitUntil([&] { return agendaRow(web, "gym") != "<no row>"; }));
  web.screenshot("time-block-panel");
}

}  // namespace
}  // namespace elvane::e2e
