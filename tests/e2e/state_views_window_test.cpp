// What the window says about its state and its choices, in both palettes and
// at its first and smallest sizes, against the local demo server: the list of
// keys, the add-account form refusing a provider this server cannot link, the
// note after a rule made without applying it to existing events, the offline
// banner and a task ticked offline. At every size each of them is in view and
// on top, and the status line covers no control; a screenshot of each is kept.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/core/json.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/page_actions.h"
#include "tests/e2e/support/webdriver_session.h"

namespace elvane::e2e {
namespace {

constexpr std::pair<int, int> kSizes[] = {{1100, 760}, {720, 480}};

// Where the first element matching `selector` stands: "" when it is whole in
// its area (the main area's width, the window's height) and on top at its
// middle, else what is wrong.
std::string placement(WebDriverSession& web, const std::string& selector) {
  auto said = web.execute(
      "const e = document.querySelector(arguments[0]);"
      "if (!e) return 'missing';"
      "const r = e.getBoundingClientRect();"
      "if (r.width === 0 || r.height === 0) return 'not drawn';"
      "const view = e.closest('main') || document.documentElement;"
      "const box = view.getBoundingClientRect();"
      "if (r.left < box.left - 0.5 || r.top < 0 || r.right > box.left + view.clientWidth + 0.5 ||"
      "    r.bottom > innerHeight + 0.5)"
      "  return `outside its area: ${r.left},${r.top} to ${r.right},${r.bottom}`;"
      "const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
      "return top && e.contains(top) ? '' : 'covered by ' + (top ? top.outerHTML.slice(0, 80) : 'nothing');",
      Json::array({selector}));
  return said && said->is_string() ? said->get<std::string>() : "no answer: " + web.lastError();
}

// The controls in the window whose middle the status line covers.
std::string coveredByTheStatusLine(WebDriverSession& web) {
  auto said = web.execute(
      "const status = document.querySelector('.status');"
      "if (!status) return '';"
      "const covered = [];"
      "for (const c of document.querySelectorAll('button, input, select, textarea, a[href]')) {"
      "  const r = c.getBoundingClientRect();"
      "  if (r.width === 0 || r.height === 0) continue;"
      "  const x = r.left + r.width / 2, y = r.top + r.height / 2;"
      "  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) continue;"
      "  const top = document.elementFromPoint(x, y);"
      "  if (top && status.contains(top)) covered.push(c.outerHTML.slice(0, 80));"
      "}"
      "return covered.join('\\n');");
  return said && said->is_string() ? said->get<std::string>() : "no answer: " + web.lastError();
}

class StateViewsWindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  // At each size: every one of `selectors` in view (each scrolled to in turn,
  // then all looked at) and on top, no control under the status line, and a
  // screenshot named after the state, the size and the palette.
  void lookAt(WebDriverSession& web, const std::string& state, const std::vector<std::string>& selectors) {
    for (const auto& [width, height] : kSizes) {
      std::string size = std::to_string(width) + "x" + std::to_string(height);
      SCOPED_TRACE(state + " at " + size);
      ASSERT_TRUE(web.setWindowSize(width, height));
      ASSERT_TRUE(waitUntil([&] {
        auto inner = web.execute("return innerWidth;");
        return inner && *inner == Json(width);
      }));
      for (const std::string& selector : selectors) {
        ASSERT_TRUE(web.execute("const e = document.querySelector(arguments[0]);"
                                "if (e) e.scrollIntoView({block: 'nearest'}); return true;",
                                Json::array({selector})));
      }
      for (const std::string& selector : selectors) {
        EXPECT_TRUE(waitUntil([&] { return placement(web, selector).empty(); }))
            << selector << ": " << placement(web, selector);
      }
      EXPECT_EQ(coveredByTheStatusLine(web), "");
      // The screenshot is of the screen: two frames later what was scrolled is painted.
      ASSERT_TRUE(web.executeAsync("const done = arguments[arguments.length - 1];"
                                   "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"));
      web.screenshot(state + "-" + size + "-" + GetParam());
    }
  }
};

TEST_P(StateViewsWindowTest, EachStateIsInViewAtBothSizes) {
  const std::string palette = GetParam();
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  DemoServer server(desktop);
  ASSERT_TRUE(server.ready()) << server.error();
  WebDriverSession web(desktop, {.rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + server.address(), "LANG=en_US.UTF-8",
                                                 palette == "dark" ? "GTK_THEME=Adwaita:dark" : "GTK_THEME=Adwaita"}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(signInAndWaitForLive(web, server.token())) << web.lastError();
  ASSERT_TRUE(desktop.waitForWindow("Elvane"));
  ASSERT_TRUE(desktop.xdotool({"windowfocus", "--sync", *desktop.findWindow("Elvane")}));

  // The list of keys.
  ASSERT_TRUE(desktop.xdotool({"key", "F1"}));
  ASSERT_TRUE(web.waitForElement("[role=dialog][aria-label='Keyboard shortcuts']"));
  const std::string keys = "[role=dialog][aria-label='Keyboard shortcuts']";
  lookAt(web, "keys-list", {keys + " h2", keys + " dl", keys + " > button"});
  ASSERT_TRUE(desktop.xdotool({"key", "Escape"}));
  ASSERT_TRUE(waitUntil([&] { return !web.find("[role=dialog][aria-label='Keyboard shortcuts']"); }));

  // A provider this server cannot link.
  ASSERT_TRUE(openView(web, "Accounts"));
  ASSERT_TRUE(field(web, "Provider"));
  ASSERT_TRUE(choose(web, "Provider", "google"));
  ASSERT_TRUE(pageHas(web, "This server can't link Google accounts. It can link: CalDAV, ICS feed."));
  lookAt(web, "add-account-refused", {"main .attach select[aria-label=Provider]", "main .attach [role=note]"});

  // A rule made without applying it to the events shown.
  ASSERT_TRUE(openView(web, "Rules"));
  ASSERT_TRUE(web.type(*field(web, "Keywords"), "doctor, dentist"));
  ASSERT_TRUE(web.type(*field(web, "Task title"), "Bring the insurance card"));
  ASSERT_TRUE(clickButton(web, "Preview matches"));
  ASSERT_TRUE(web.waitForElement("ul.results[aria-label='Preview'] li"));
  ASSERT_TRUE(clickButton(web, "Create rule"));
  ASSERT_TRUE(pageHas(web, "Rule created. No task was made for the events shown"));
  lookAt(web, "rule-created-note", {"main p.notice[role=status]"});

  // Offline: the banner, then a task ticked meanwhile.
  ASSERT_TRUE(openView(web, "Tasks"));
  ASSERT_TRUE(web.waitForElement("ul.tasks li input"));
  server.stop();
  ASSERT_TRUE(waitUntil([&] { return pageText(web, "const b = document.querySelector('main .offline');"
                                                   "return b ? b.textContent : '';")
                                         .find("Next try at") != std::string::npos; }));
  lookAt(web, "offline-banner", {"main .offline[role=alert]"});
  ASSERT_TRUE(web.execute("document.querySelector('ul.tasks li input').click(); return true;"));
  ASSERT_TRUE(web.waitForElement("ul.tasks li .tag"));
  ASSERT_TRUE(waitUntil([&] { return pageText(web, "return document.querySelector('ul.tasks li .tag').textContent;") ==
                                     "pending"; }));
  lookAt(web, "offline-tick-pending", {"main .offline[role=alert]", "ul.tasks li"});
  web.quit();
}

INSTANTIATE_TEST_SUITE_P(Palettes, StateViewsWindowTest, ::testing::Values("light", "dark"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace elvane::e2e
