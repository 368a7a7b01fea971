// A long tasks list in the real window: 5,000 open tasks on the local server,
// drawn as the lines in view, walked with Tab and Shift+Tab from the keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "client/core/json.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/page_actions.h"
#include "tests/e2e/support/webdriver_session.h"

namespace elvane::e2e {
namespace {

constexpr int kTasks = 5000;

std::string title(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "Walk %04d", i);
  return text;
}

std::string script(WebDriverSession& web, const std::string& body, const Json& args = Json::array()) {
  auto answer = web.execute(body, args);
  if (!answer) return "<" + web.lastError() + ">";
  return answer->is_string() ? answer->get<std::string>() : answer->dump();
}

// The title of the task line holding the focus ("" when the focus is elsewhere,
// "BODY" when it fell out of the page).
std::string focusedLine(WebDriverSession& web) {
  return script(web,
                "const a = document.activeElement;"
                "if (!a || a === document.body) return 'BODY';"
                "const li = a.closest('ul.tasks li'); return li ? li.querySelector('.title').textContent : '';");
}

class TasksWindowTest : public ::testing::Test {
 protected:
  DesktopSession desktop;
  DemoServer server{desktop};
};

// Undated tasks follow the demo's in the order they were made, so the walk
// knows which line comes next. A record of every line that takes the focus is
// kept in the page while the keys go in at a quick typist's pace; the walk
// must meet each line once, in order, and never lose the focus to the page.
TEST_F(TasksWindowTest, TabWalksAFiveThousandLineListInOrderAndKeepsTheFocus) {
  ASSERT_TRUE(desktop.ready());
  ASSERT_TRUE(server.ready()) << server.error();
  const auto began = std::chrono::steady_clock::now();
  auto phase = [&](const char* name) {
    std::fprintf(stderr, "%s after %.1f s\n", name,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  };
  // A busy machine may refuse a connection now and then; the seeding tries
  // again, as a client would.
  for (int i = 0; i < kTasks; ++i) {
    bool made = false;
    for (int attempt = 0; attempt < 5 && !made; ++attempt) {
      made = server.send("POST", "/v1/tasks", Json{{"id", "walk-" + std::to_string(i)}, {"title", title(i)}})
                 .has_value();
      if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(made) << "task " << i;
  }
  phase("tasks made");

  WebDriverSession web(desktop, {.arguments = {},
                                 .rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + server.address(), "LANG=en_US.UTF-8"}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(signInAndWaitForLive(web, server.token())) << web.lastError();
  ASSERT_TRUE(waitUntil([&] { return openView(web, "Tasks"); }));
  // Every task has arrived once the list is as tall as all its lines.
  const std::string listHeight =
      "const l = document.querySelector('ul.tasks'); const rows = l && l.querySelectorAll('li[data-key]');"
      "if (!l || rows.length === 0) return 'no lines';"
      "return l.getBoundingClientRect().height >= rows[0].getBoundingClientRect().height * arguments[0] ? 'all'"
      " : rows.length + ' lines, ' + l.getBoundingClientRect().height + 'px';";
  ASSERT_TRUE(waitUntil([&] { return script(web, listHeight, Json::array({kTasks})) == "all"; },
                        std::chrono::seconds(60)))
      << script(web, listHeight, Json::array({kTasks}));

  phase("every task in the list");
  // Only the lines in view and a margin are drawn.
  const int drawn = std::stoi(script(web, "return String(document.querySelectorAll('ul.tasks li[data-key]').length);"));
  EXPECT_GT(drawn, 20);
  EXPECT_LT(drawn, 400);

  // The focus on the first walked line, its tick box.
  ASSERT_EQ(script(web,
                   "const box = [...document.querySelectorAll('ul.tasks li')].find(li =>"
                   " li.querySelector('.title') && li.querySelector('.title').textContent === arguments[0]);"
                   "if (!box) return 'no line'; box.querySelector('input').focus();"
                   "window.walked = []; document.addEventListener('focusin', (e) => {"
                   "  const li = e.target.closest('ul.tasks li');"
                   "  window.walked.push(li ? li.querySelector('.title').textContent : e.target.tagName); });"
                   "return 'ok';",
                   Json::array({title(0)})),
            "ok");
  ASSERT_TRUE(desktop.waitForWindow("Elvane"));
  ASSERT_TRUE(desktop.xdotool({"windowfocus", "--sync", *desktop.findWindow("Elvane")}));
  ASSERT_EQ(focusedLine(web), title(0));

  // Forward over 600 lines, far past those first drawn, and back over 100.
  constexpr int kForward = 600, kBack = 100;
  ASSERT_TRUE(desktop.xdotool({"key", "--delay", "12", "--repeat", std::to_string(kForward), "Tab"}));
  ASSERT_TRUE(waitUntil([&] { return focusedLine(web) == title(kForward); }, std::chrono::seconds(20)))
      << focusedLine(web);
  ASSERT_TRUE(desktop.xdotool({"key", "--delay", "12", "--repeat", std::to_string(kBack), "shift+Tab"}));
  ASSERT_TRUE(waitUntil([&] { return focusedLine(web) == title(kForward - kBack); }, std::chrono::seconds(20)))
      << focusedLine(web);
  Json expected = Json::array();
  for (int i = 1; i <= kForward; ++i) expected.push_back(title(i));
  for (int i = kForward - 1; i >= kForward - kBack; --i) expected.push_back(title(i));
  phase("walked");
  const Json walked = Json::parse(script(web, "return JSON.stringify(window.walked);"), nullptr, false);
  EXPECT_EQ(walkMismatch(walked, expected), "");

  // Scrolled back to the top by the wheel, the focused line stays where it
  // was, and Tab goes on from it.
  ASSERT_EQ(script(web, "document.querySelector('main').scrollTop = 0; return 'ok';"), "ok");
  ASSERT_TRUE(waitUntil([&] {
    return script(web, "return String(!!document.querySelector('ul.tasks li[data-key]:first-child .title'));") ==
           "true";
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the report and the render after it
  EXPECT_EQ(focusedLine(web), title(kForward - kBack));
  ASSERT_TRUE(desktop.xdotool({"key", "Tab"}));
  EXPECT_TRUE(waitUntil([&] { return focusedLine(web) == title(kForward - kBack + 1); })) << focusedLine(web);
  // And the end of the list is reached by scrolling there.
  ASSERT_EQ(script(web, "const m = document.querySelector('main'); m.scrollTop = m.scrollHeight; return 'ok';"), "ok");
  EXPECT_TRUE(waitUntil([&] {
    return script(web,
                  "return String([...document.querySelectorAll('ul.tasks .title')].some(t => t.textContent === "
                  "arguments[0]));",
                  Json::array({title(kTasks - 1)})) == "true";
  })) << "the last line never drawn: "
       << script(web,
                 "const m = document.querySelector('main'); const l = document.querySelector('ul.tasks');"
                 "const rows = [...l.children];"
                 "return JSON.stringify([m.scrollTop, m.scrollHeight, m.clientHeight, l.getBoundingClientRect().top,"
                 " rows.length, rows.slice(0, 2).map(r => r.getAttribute('data-key') + ':' + r.style.height),"
                 " rows.slice(-2).map(r => r.getAttribute('data-key') + ':' + r.style.height + ':' +"
                 " (r.querySelector('.title') || {}).textContent)]);");
}

}  // namespace
}  // namespace elvane::e2e
