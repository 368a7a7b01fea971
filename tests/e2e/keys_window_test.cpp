// The window's keys, each pressed once on the real keyboard (xdotool) against
// the local demo server: Up and Down between the rows of the agenda, the tasks
// and search results, Enter into an event's panel and Escape back out of it,
// Space ticking a task, and F1 and Control+? listing the keys.
#include <gtest/gtest.h>

#include <string>

#include "client/core/json.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/page_actions.h"
#include "tests/e2e/support/webdriver_session.h"

namespace elvane::e2e {
namespace {

// Where the focus is, as a reader would say it: "agenda: <title>", "task: <title>",
// "panel heading: <title>", "result: <title>", "field: <label>", "button: <text>",
// "BODY" when the page holds it itself.
std::string focus(WebDriverSession& web) {
  auto answer = web.execute(
      "const a = document.activeElement;"
      "if (!a || a === document.body) return 'BODY';"
      "const title = (e) => { const t = e && e.querySelector('.title'); return t ? t.textContent : ''; };"
      "if (a.closest('.agenda')) return 'agenda: ' + title(a.closest('li'));"
      "if (a.closest('ul.tasks')) return 'task: ' + title(a.closest('li'));"
      "if (a.closest('.detail') && a.tagName === 'H2') return 'panel heading: ' + a.textContent;"
      "if (a.closest('.results')) return 'result: ' + title(a.closest('li'));"
      "if (a.tagName === 'INPUT') return 'field: ' + a.getAttribute('aria-label');"
      "if (a.tagName === 'BUTTON') return 'button: ' + a.textContent;"
      "return a.tagName;");
  return answer && answer->is_string() ? answer->get<std::string>() : "<" + web.lastError() + ">";
}

// The titles of the rows of a list, in the page's order.
std::vector<std::string> titles(WebDriverSession& web, const std::string& rows) {
  auto answer = web.execute("return [...document.querySelectorAll(arguments[0])].map(r => r.textContent);",
                            Json::array({rows + " .title"}));
  std::vector<std::string> out;
  if (answer && answer->is_array())
    for (const Json& t : *answer) out.push_back(t.get<std::string>());
  return out;
}

::testing::AssertionResult focusBecomes(WebDriverSession& web, const std::string& expected) {
  if (waitUntil([&] { return focus(web) == expected; })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the focus is on " << focus(web) << ", not " << expected;
}

class KeysWindowTest : public ::testing::Test {
 protected:
  bool press(const std::string& key) { return desktop.xdotool({"key", "--clearmodifiers", key}); }

  DesktopSession desktop;
  DemoServer server{desktop};
};

TEST_F(KeysWindowTest, EachKeyOnceOnTheAgendaTheTasksSearchAndTheListOfKeys) {
  ASSERT_TRUE(desktop.ready());
  ASSERT_TRUE(server.ready()) << server.error();
  WebDriverSession web(desktop, {.rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + server.address(), "LANG=en_US.UTF-8"}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(signInAndWaitForLive(web, server.token())) << web.lastError();
  ASSERT_TRUE(desktop.waitForWindow("Elvane"));
  ASSERT_TRUE(desktop.xdotool({"windowfocus", "--sync", *desktop.findWindow("Elvane")}));

  // The agenda: Down and Up from row to row, across the days.
  ASSERT_TRUE(waitUntil([&] { return titles(web, ".agenda li").size() >= 3; }));
  const std::vector<std::string> agenda = titles(web, ".agenda li");
  ASSERT_TRUE(web.execute("document.querySelector('.agenda li[tabindex]').focus(); return true;"));
  ASSERT_TRUE(focusBecomes(web, "agenda: " + agenda[0]));
  ASSERT_TRUE(press("Down"));
  EXPECT_TRUE(focusBecomes(web, "agenda: " + agenda[1]));
  ASSERT_TRUE(press("Down"));
  EXPECT_TRUE(focusBecomes(web, "agenda: " + agenda[2]));
  ASSERT_TRUE(press("Up"));
  EXPECT_TRUE(focusBecomes(web, "agenda: " + agenda[1]));
  // Enter opens the event and moves into its panel; Escape closes it and hands the focus back.
  ASSERT_TRUE(press("Return"));
  EXPECT_TRUE(focusBecomes(web, "panel heading: " + agenda[1]));
  web.screenshot("keys-enter-into-the-panel");
  ASSERT_TRUE(press("Escape"));
  EXPECT_TRUE(waitUntil([&] { return !web.find(".detail"); }));
  EXPECT_TRUE(focusBecomes(web, "agenda: " + agenda[1]));

  // The tasks: Down to the next tick box, Space ticks it.
  ASSERT_TRUE(openView(web, "Tasks"));
  ASSERT_TRUE(waitUntil([&] { return titles(web, "ul.tasks li").size() >= 2; }));
  const std::vector<std::string> tasks = titles(web, "ul.tasks li");
  ASSERT_TRUE(web.execute("document.querySelector('ul.tasks li input').focus(); return true;"));
  ASSERT_TRUE(focusBecomes(web, "task: " + tasks[0]));
  ASSERT_TRUE(press("Down"));
  EXPECT_TRUE(focusBecomes(web, "task: " + tasks[1]));
  ASSERT_TRUE(press("space"));
  EXPECT_TRUE(waitUntil([&] {
    for (const Json& task : server.records("task"))
      if (task.value("title", "") == tasks[1] && task.value("status", "") == "completed") return true;
    return false;
  })) << tasks[1] << " not completed on the server";

  // Search: Down from the field into the answers, and from answer to answer.
  ASSERT_TRUE(web.execute("document.activeElement.blur(); return true;"));
  ASSERT_TRUE(press("slash"));
  ASSERT_TRUE(focusBecomes(web, "field: Search"));
  ASSERT_TRUE(desktop.xdotool({"type", "--delay", "30", "review"}));
  ASSERT_TRUE(waitUntil([&] { return titles(web, ".results li[tabindex]").size() >= 2; }));
  const std::vector<std::string> results = titles(web, ".results li[tabindex]");
  ASSERT_TRUE(press("Down"));
  EXPECT_TRUE(focusBecomes(web, "result: " + results[0]));
  ASSERT_TRUE(press("Down"));
  EXPECT_TRUE(focusBecomes(web, "result: " + results[1]));
  ASSERT_TRUE(press("Up"));
  ASSERT_TRUE(press("Up"));
  EXPECT_TRUE(focusBecomes(web, "field: Search"));
  ASSERT_TRUE(press("Escape"));
  EXPECT_TRUE(waitUntil([&] { return !web.find(".qa"); }));

  // F1 and Control+? list the keys; Escape closes the list.
  for (const char* key : {"F1", "ctrl+question"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(press(key));
    ASSERT_TRUE(web.waitForElement("[role=dialog][aria-label='Keyboard shortcuts']"));
    EXPECT_TRUE(focusBecomes(web, "button: Close"));
    auto text = web.execute("return document.querySelector('.shortcuts').textContent;");
    ASSERT_TRUE(text && text->is_string());
    for (const char* listed : {"q", "Ctrl+K", "Ctrl+F", "Ctrl+W", "Ctrl+Q", "Space", "Enter", "F1"})
      EXPECT_NE(text->get<std::string>().find(listed), std::string::npos) << listed;
    web.screenshot(std::string("keys-list-") + key);
    ASSERT_TRUE(press("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !web.find(".shortcuts"); }));
  }
}

}  // namespace
}  // namespace elvane::e2e
