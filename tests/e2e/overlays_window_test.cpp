// Quick add and search in the real window, against the local demo server:
// the global shortcut from another application's window, the preview and its
// marks while typing, the commit reaching the server, the line kept across a
// close, and search's agenda, free-slot and text answers, in both palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/other_window.h"
#include "tests/e2e/support/page_actions.h"
#include "tests/e2e/support/webdriver_session.h"

namespace elvane::e2e {
namespace {

// The id of the calendar with this name.
// The English name of the weekday the given number of days from today (UTC, as the demo and the
// window in these tests see it).
std::string weekdayInDays(int days) {
  static const char* const kNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  std::time_t later = std::time(nullptr) + days * 86400;
  std::tm utc{};
  gmtime_r(&later, &utc);
  return kNames[utc.tm_wday];
}

// The id of the calendar with this name.
std::string calendarId(DemoServer& server, const std::string& name) {
  // The empty string stands both for a calendar that is not there and for one without an id, so a
  // caller has to check for it before comparing ids.
  auto calendar = server.record("calendar", "name", name);
  return calendar ? calendar->value("id", "") : "";
}

// The page's answer to a script, as text ("" when it is not text).
// "Label: value" per preview row, "! text" per warning.
std::vector<std::string> previewRows(WebDriverSession& web) {
  // The script walks the preview's children in page order and remembers the last DT as the label
  // for what follows. A warning is written without a label, so it can stand anywhere in the list.
  auto rows = web.execute(
      "let label = ''; const out = [];"
      "for (const e of document.querySelectorAll('.qa-preview > *')) {"
      "  if (e.tagName === 'DT') { label = e.textContent; continue; }"
      "  out.push(e.classList.contains('warn') ? '! ' + e.textContent : label + ': ' + e.textContent);"
      "}"
      "return out;");
  std::vector<std::string> out;
  // A failed script gives no rows rather than a test failure; inside waitUntil that counts as a
  // mismatch and is tried again.
  if (!rows || !rows->is_array()) return out;
  for (const Json& row : *rows) out.push_back(row.get<std::string>());
  return out;
}

// "[kind|name|text]" per mark of the marked line.
std::vector<std::string> marks(WebDriverSession& web) {
  // The class "mk" is filtered out, so what remains in the first part is the mark's kind, such as
  // "date" or "calendar".
  auto found = web.execute(
      "return [...document.querySelectorAll('.qa-marks mark')].map(m =>"
      "  '[' + [...m.classList].filter(c => c !== 'mk').join(' ') + '|' + m.getAttribute('aria-label') + '|' +"
      "  m.textContent + ']');");
  std::vector<std::string> out;
  if (!found || !found->is_array()) return out;
  for (const Json& mark : *found) out.push_back(mark.get<std::string>());
  return out;
}

// The text of each result row, its parts joined by " | ".
std::vector<std::string> resultRows(WebDriverSession& web) {
  // A row without child elements, such as the "this week" heading, gives its plain text. A row
  // with children gives one part per child, as in "task | <img src=x onerror=window.hit=1> tax".
  auto rows = web.execute(
      "return [...document.querySelectorAll('.results li')].map(li =>"
      "  li.children.length ? [...li.children].map(c => c.textContent).join(' | ') : li.textContent);");
  std::vector<std::string> out;
  if (!rows || !rows->is_array()) return out;
  for (const Json& row : *rows) out.push_back(row.get<std::string>());
  return out;
}

// The label of the focused element, or "" when nothing has the focus or the element has no
// aria-label. The tests wait on this before typing, because xdotool sends keys to whatever holds
// the focus.
std::string focusedLabel(WebDriverSession& web) {
  return pageText(web, "return document.activeElement && document.activeElement.getAttribute('aria-label');");
}

// One run of the test: the name ends up in the test's name and its screenshots, the theme in the
// window's GTK_THEME.
struct Palette {
  const char* name;
  const char* gtkTheme;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Palette. Without it a failure would print the struct's raw bytes.
void PrintTo(const Palette& palette, std::ostream* out) { *out << palette.name; }

class OverlaysWindowTest : public ::testing::TestWithParam<Palette> {};

TEST_P(OverlaysWindowTest, QuickAddAndSearchAgainstTheDemoServer) {
  const Palette& palette = GetParam();
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  DemoServer server(desktop);
  ASSERT_TRUE(server.ready()) << server.error();
  WebDriverSession web(desktop, {.arguments = {},
                                 .rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + server.address(), "TZ=UTC",
                                                 "LANG=en_US.UTF-8", std::string("GTK_THEME=") + palette.gtkTheme}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(signInAndWaitForLive(web, server.token())) << web.lastError();
  ASSERT_TRUE(desktop.waitForWindow("Elvane"));
  std::string elvaneWindow = *desktop.findWindow("Elvane");
  const std::string family = calendarId(server, "Family");
  ASSERT_FALSE(family.empty());

  // 1. The global shortcut, pressed while another program's window has the
  //    focus, brings the window forward with the quick-add field focused.
  OtherWindow other(desktop, "Another program");
  ASSERT_FALSE(other.id().empty());
  ASSERT_TRUE(desktop.xdotool({"windowfocus", "--sync", other.id()}));
  ASSERT_TRUE(waitUntil([&] { return desktop.focusedWindow() == other.id(); }));
  ASSERT_TRUE(desktop.xdotool({"key", "ctrl+shift+space"}));
  ASSERT_TRUE(web.waitForElement(".qa-overlay [role='dialog'][aria-label='Quick add'] input")) << web.lastError();
  EXPECT_TRUE(waitUntil([&] { return desktop.focusedWindow() == elvaneWindow; }));
  ASSERT_TRUE(waitUntil([&] { return focusedLabel(web) == "Quick add"; }));

  // 2. A typed line shows its preview and its marks; Enter creates the task.
  ASSERT_TRUE(desktop.xdotool({"type", "--delay", "20", "dentist next Tue 3pm @Family"}));
  const std::vector<std::string> expectedMarks = {"[date|date: next Tue 3pm|next Tue 3pm]",
                                                  "[calendar|calendar: @Family|@Family]"};
  EXPECT_TRUE(waitUntil([&] { return marks(web) == expectedMarks; })) << ::testing::PrintToString(marks(web));
  std::vector<std::string> rows = previewRows(web);
  ASSERT_EQ(rows.size(), 4u) << ::testing::PrintToString(rows);
  EXPECT_EQ(rows[0], "Title: dentist");
  EXPECT_EQ(rows[1].substr(0, 10), "Due: Tue, ") << rows[1];
  EXPECT_NE(rows[1].find("3:00"), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2], "Calendar: Family");
  EXPECT_EQ(rows[3].substr(0, 21), "Calendar block: Tue, ") << rows[3];
  web.screenshot(std::string("overlay-quick-add-") + palette.name);
  ASSERT_TRUE(desktop.xdotool({"key", "Return"}));
  ASSERT_TRUE(waitUntil([&] { return web.findAll(".qa-overlay").empty(); }));
  Json made;
  ASSERT_TRUE(waitUntil([&] {
    auto task = server.record("task", "title", "dentist");
    if (task) made = *task;
    return made.is_object();
  }));
  std::string due = made.value("due_at", "");
  ASSERT_EQ(due.size(), 24u) << made.dump();
  EXPECT_EQ(due.substr(10), "T15:00:00.000Z") << due;
  std::tm day{};
  ASSERT_TRUE(strptime(due.substr(0, 10).c_str(), "%Y-%m-%d", &day));
  day.tm_hour = 12;
  std::time_t noon = timegm(&day);
  std::tm checked{};
  gmtime_r(&noon, &checked);
  EXPECT_EQ(checked.tm_wday, 2) << due;  // a Tuesday
  EXPECT_EQ(made.value("target_calendar_id", ""), family) << made.dump();

  // 3. Escape keeps the line; reopening with "q" shows it and its preview again.
  ASSERT_TRUE(desktop.xdotool({"key", "q"}));
  ASSERT_TRUE(web.waitForElement(".qa-overlay [aria-label='Quick add'] input"));
  ASSERT_TRUE(waitUntil([&] { return focusedLabel(web) == "Quick add"; }));
  EXPECT_EQ(pageText(web, "return document.activeElement.value;"), "");
  ASSERT_TRUE(desktop.xdotool({"type", "--delay", "20", "lunch @Gym <img src=x onerror=window.hit=1>"}));
  const std::vector<std::string> expectedRows = {"Title: lunch <img src=x onerror=window.hit=1>",
                                                 "Due: \xE2\x80\x94", "! No calendar named @Gym"};
  EXPECT_TRUE(waitUntil([&] { return previewRows(web) == expectedRows; }))
      << ::testing::PrintToString(previewRows(web));
  EXPECT_TRUE(web.findAll(".qa img").empty());
  ASSERT_TRUE(desktop.xdotool({"key", "Escape"}));
  ASSERT_TRUE(waitUntil([&] { return web.findAll(".qa-overlay").empty(); }));
  ASSERT_TRUE(desktop.xdotool({"key", "q"}));
  ASSERT_TRUE(web.waitForElement(".qa-overlay [aria-label='Quick add'] input"));
  EXPECT_TRUE(waitUntil([&] {
    return pageText(web, "return document.querySelector('.qa input').value;") ==
           "lunch @Gym <img src=x onerror=window.hit=1>";
  }));
  EXPECT_EQ(previewRows(web).size(), 3u);
  ASSERT_TRUE(desktop.xdotool({"key", "Escape"}));
  ASSERT_TRUE(waitUntil([&] { return web.findAll(".qa-overlay").empty(); }));

  // 4. "/" and "what's on this week" list the demo's events; a click opens one.
  ASSERT_TRUE(desktop.xdotool({"key", "slash"}));
  ASSERT_TRUE(web.waitForElement(".qa-overlay [role='dialog'][aria-label='Search'] input"));
  ASSERT_TRUE(waitUntil([&] { return focusedLabel(web) == "Search"; }));
  ASSERT_TRUE(desktop.xdotool({"type", "--delay", "20", "what's on this week"}));
  ASSERT_TRUE(waitUntil([&] { return resultRows(web).size() >= 2; }));
  rows = resultRows(web);
  EXPECT_EQ(rows[0], "this week");
  EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                         [](const std::string& r) { return r.rfind("Team sync | ", 0) == 0; }),
            rows.end())
      << ::testing::PrintToString(rows);
  web.screenshot(std::string("overlay-search-agenda-") + palette.name);
  auto first = web.find(".results li[tabindex]");
  ASSERT_TRUE(first);
  std::string title = pageText(web, "return document.querySelector('.results li[tabindex] .title').textContent;");
  ASSERT_TRUE(web.click(*first));
  ASSERT_TRUE(waitUntil([&] { return web.findAll(".qa-overlay").empty(); }));
  EXPECT_TRUE(waitUntil([&] {
    return pageText(web, "const d = document.querySelector('aside.detail'); return d ? d.textContent : '';")
               .find(title) != std::string::npos;
  })) << title;

  // 5. Search opens empty again; a free-time question lists free slots.
  ASSERT_TRUE(desktop.xdotool({"key", "slash"}));
  ASSERT_TRUE(web.waitForElement(".qa-overlay [aria-label='Search'] input"));
  ASSERT_TRUE(waitUntil([&] { return focusedLabel(web) == "Search"; }));
  EXPECT_EQ(pageText(web, "return document.activeElement.value;"), "");
  EXPECT_TRUE(web.findAll(".results").empty());
  // The day after tomorrow, by its weekday's name: the demo seeds no all-day event on Family or
  // Work then, whatever day today is (its birthday, five days ahead, fills a whole day).
  ASSERT_TRUE(
      desktop.xdotool({"type", "--delay", "20", "find 1h free on Family+Work " + weekdayInDays(2)}));
  ASSERT_TRUE(waitUntil([&] { return resultRows(web).size() >= 2; }));
  rows = resultRows(web);
  EXPECT_EQ(rows[0].substr(0, 16), "60 min free \xC2\xB7 2") << rows[0];
  EXPECT_NE(rows[1].find(" \xE2\x80\x93 "), std::string::npos) << rows[1];
  web.screenshot(std::string("overlay-search-free-") + palette.name);

  // 6. A hostile title in a search answer shows as text.
  ASSERT_TRUE(server.send("POST", "/v1/tasks",
                          Json{{"id", "0190a0c0-0000-7000-8000-000000000001"},
                               {"title", "<img src=x onerror=window.hit=1> tax"}}));
  ASSERT_TRUE(desktop.xdotool({"key", "ctrl+a"}));
  ASSERT_TRUE(desktop.xdotool({"type", "--delay", "20", "tax"}));
  ASSERT_TRUE(waitUntil([&] {
    rows = resultRows(web);
    return !rows.empty() && rows[0] == "task | <img src=x onerror=window.hit=1> tax";
  })) << ::testing::PrintToString(rows);
  EXPECT_TRUE(web.findAll(".results img").empty());
  EXPECT_EQ(web.execute("return window.hit === undefined;"), Json(true));
  web.screenshot(std::string("overlay-search-text-") + palette.name);
  ASSERT_TRUE(desktop.xdotool({"key", "Escape"}));
  ASSERT_TRUE(waitUntil([&] { return web.findAll(".qa-overlay").empty(); }));
  web.quit();
  server.stop();
}

// The last argument names the runs after their palette, so they end in "/dark" and "/light"
// instead of "/0" and "/1".
INSTANTIATE_TEST_SUITE_P(Palettes, OverlaysWindowTest,
                         ::testing::Values(Palette{"dark", "Adwaita:dark"}, Palette{"light", "Adwaita"}),
                         [](const ::testing::TestParamInfo<Palette>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace elvane::e2e
