// The signed-in window end to end: the real program under Xvfb, driven through
// WebKitWebDriver, signing in with a token against an Elvane server on 127.0.0.1.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "client/core/json.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/new_user_server.h"
#include "tests/e2e/support/webdriver_session.h"
#include "tests/support/loopback_server.h"

namespace elvane::e2e {
namespace {

using elvane::testing::LoopbackServer;

// Signs in through the form (with the button, or Enter in the token field) and
// waits for the checklist with the status "live".
void signInAndReachTheChecklist(WebDriverSession& web, const LoopbackServer& server, bool withEnter) {
  auto address = web.waitForElement("form.login input[aria-label='Server URL']");
  ASSERT_TRUE(address) << web.lastError();
  EXPECT_EQ(web.value(*address), server.baseUrl());
  auto token = web.find("form.login input[type='password']");
  ASSERT_TRUE(token);
  if (withEnter) {
    ASSERT_TRUE(web.type(*token, "elvane_e2e_token\xEE\x80\x87"));  // U+E007: the Enter key
  } else {
    ASSERT_TRUE(web.type(*token, "elvane_e2e_token"));
    auto connect = web.find("form.login button[type='submit']");
    ASSERT_TRUE(connect);
    ASSERT_TRUE(web.click(*connect));
  }

  ASSERT_TRUE(web.waitForElement(".app .start")) << web.lastError();
  // (The rendered text is upper case by the theme: compare what the page holds.)
  EXPECT_TRUE(waitUntil([&] {
    auto heading = web.execute("return document.querySelector('.start h2').textContent;");
    return heading && *heading == "Welcome, Ada";
  }));
  EXPECT_TRUE(web.waitForText(".status", "live"));
  EXPECT_EQ(web.findAll(".steps li").size(), 4u);
  auto current = web.find("nav button[aria-current='page']");
  ASSERT_TRUE(current);
  EXPECT_EQ(web.text(*current), "Getting started \xC2\xB7 4");
}

std::string computed(WebDriverSession& web, const std::string& css, const std::string& property) {
  auto value = web.execute(
      "const e = document.querySelector(arguments[0]);"
      "return e ? getComputedStyle(e).getPropertyValue(arguments[1]) : null;",
      Json::array({css, property}));
  return value && value->is_string() ? value->get<std::string>() : "";
}

struct PaletteCase {
  const char* name;
  const char* gtkTheme;
  bool light;
  const char* background;
  const char* text;
  // --bg, --fg, --mut, --line, --acc, --warn, in this order.
  std::array<const char*, 6> colours;
};

std::string trimmed(std::string text) {
  std::size_t begin = text.find_first_not_of(' ');
  std::size_t end = text.find_last_not_of(' ');
  return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

void PrintTo(const PaletteCase& palette, std::ostream* out) { *out << palette.name; }

class AppWindowTest : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(AppWindowTest, SignsInWithATokenAndReachesTheChecklistLive) {
  const PaletteCase& palette = GetParam();
  LoopbackServer server;
  scriptNewUser(server);
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop, {.arguments = {},
                                 .rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + server.baseUrl(),
                                                 std::string("GTK_THEME=") + palette.gtkTheme}});
  ASSERT_TRUE(web.ready()) << web.lastError();

  // The sign-in screen first.
  ASSERT_TRUE(web.waitForElement("form.login")) << web.lastError();
  EXPECT_TRUE(web.waitForText("form.login h2", "Elvane"));
  web.screenshot(std::string("app-sign-in-") + palette.name);

  // A token without the prefix is refused in the form; the error line stays in
  // the form's single column and the typed text stays for correcting.
  {
    auto token = web.find("form.login input[type='password']");
    ASSERT_TRUE(token);
    ASSERT_TRUE(web.type(*token, "abc\xEE\x80\x87"));
    ASSERT_TRUE(web.waitForText("form.login .warn[role='alert']",
                                "That doesn't look like an Elvane token (they start with elvane_)."));
    EXPECT_EQ(computed(web, "form.login .warn", "grid-column-start"), "1");
    EXPECT_EQ(web.value(*token), "abc");
    web.screenshot(std::string("app-sign-in-refused-") + palette.name);
    ASSERT_TRUE(web.clear(*token));
  }

  signInAndReachTheChecklist(web, server, palette.light);
  auto light = web.execute("return matchMedia('(prefers-color-scheme: light)').matches;");
  ASSERT_TRUE(light);
  EXPECT_EQ(*light, palette.light);
  EXPECT_EQ(computed(web, "body", "background-color"), palette.background);
  EXPECT_EQ(computed(web, "body", "color"), palette.text);
  const char* names[] = {"--bg", "--fg", "--mut", "--line", "--acc", "--warn"};
  for (std::size_t i = 0; i < palette.colours.size(); ++i) {
    EXPECT_EQ(trimmed(computed(web, ":root", names[i])), palette.colours[i]) << names[i];
  }
  // Native controls are drawn in the same scheme as the palette.
  EXPECT_EQ(computed(web, ":root", "color-scheme"), palette.light ? "light" : "dark");
  // Without a selected event the third column takes no width.
  std::string columns = computed(web, ".app", "grid-template-columns");
  EXPECT_EQ(columns.substr(0, 5), "200px") << columns;
  EXPECT_EQ(columns.substr(columns.size() - 4), " 0px") << columns;
  web.screenshot(std::string("app-getting-started-") + palette.name);

  // The window-wide keys: "q" opens quick add; typed into its field, "q" is a character.
  ASSERT_TRUE(desktop.xdotool({"key", "q"}));
  ASSERT_TRUE(web.waitForElement(".qa-overlay [role='dialog'][aria-label='Quick add'] input"))
      << web.lastError();
  ASSERT_TRUE(waitUntil([&] {
    auto focused =
        web.execute("return document.activeElement && document.activeElement.getAttribute('aria-label');");
    return focused && *focused == "Quick add";
  }));
  ASSERT_TRUE(desktop.xdotool({"type", "q/"}));
  ASSERT_TRUE(waitUntil([&] {
    auto typed = web.execute("return document.activeElement.value;");
    return typed && *typed == "q/";
  }));
  EXPECT_EQ(web.findAll(".qa-overlay").size(), 1u);
  // On a wide window the box is 640 px wide (the window cannot be made
  // narrower than 640 / 0.92 px, so its other width is not reachable here).
  auto box = web.execute(
      "return [document.querySelector('.qa').getBoundingClientRect().width, innerWidth * 0.92 > 640];");
  ASSERT_TRUE(box && box->is_array());
  EXPECT_EQ(*box, Json::array({640, true}));
  web.screenshot(std::string("app-quick-add-") + palette.name);
  ASSERT_TRUE(desktop.xdotool({"key", "Escape"}));
  ASSERT_TRUE(waitUntil([&] { return web.findAll(".qa-overlay").empty(); }));
  ASSERT_TRUE(desktop.xdotool({"key", "slash"}));
  ASSERT_TRUE(web.waitForElement(".qa-overlay [aria-label='Search']"));

  // The token went to the server as typed, and a full sync followed.
  auto sync = server.requestsTo("/v1/sync");
  ASSERT_FALSE(sync.empty());
  EXPECT_EQ(sync[0].target, "/v1/sync?limit=500");
  EXPECT_EQ(sync[0].header("Authorization"), "Bearer elvane_e2e_token");
  web.quit();
}

// A name of 3,000 letters without a space wraps inside the welcome heading
// instead of pushing it (and the window) wider, and a right-to-left override
// in it does not turn the words after it around.
TEST(AppWindowHostileTextTest, ALongNameWrapsAndAnOverrideStaysInItsIsolate) {
  const std::string name = std::string(3000, 'W') + "\u202E" + "zyx";
  LoopbackServer server;
  scriptNewUser(server, name);
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(
      desktop,
      {.arguments = {}, .rootView = "", .environment = {"ELVANE_DEFAULT_SERVER=" + server.baseUrl()}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  auto token = web.waitForElement("form.login input[type='password']");
  ASSERT_TRUE(token) << web.lastError();
  ASSERT_TRUE(web.type(*token, "elvane_e2e_token\xEE\x80\x87"));
  ASSERT_TRUE(web.waitForElement(".app .start h2 bdi")) << web.lastError();
  EXPECT_TRUE(web.waitForText(".status", "live"));
  auto boxes = web.execute(
      "const h = document.querySelector('.start h2'), m = document.querySelector('main');"
      "const hr = h.getBoundingClientRect(), mr = m.getBoundingClientRect();"
      "return {heading: Math.ceil(hr.right) <= Math.ceil(mr.right), tall: hr.height > 100,"
      "        window: document.documentElement.scrollWidth <= innerWidth,"
      "        isolated: getComputedStyle(h.querySelector('bdi')).unicodeBidi};");
  ASSERT_TRUE(boxes && boxes->is_object()) << web.lastError();
  EXPECT_EQ((*boxes)["heading"], true) << boxes->dump();
  EXPECT_EQ((*boxes)["tall"], true) << boxes->dump();
  EXPECT_EQ((*boxes)["window"], true) << boxes->dump();
  EXPECT_EQ((*boxes)["isolated"], "isolate") << boxes->dump();
  web.screenshot("app-long-name");
  web.quit();
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, AppWindowTest,
    ::testing::Values(PaletteCase{"dark",
                                  "Adwaita:dark",
                                  false,
                                  "rgb(20, 22, 26)",
                                  "rgb(217, 221, 227)",
                                  {"#14161a", "#d9dde3", "#8a919c", "#262a31", "#6aa9ff", "#e0a050"}},
                      PaletteCase{"light",
                                  "Adwaita",
                                  true,
                                  "rgb(250, 250, 249)",
                                  "rgb(29, 32, 36)",
                                  {"#fafaf9", "#1d2024", "#6b7280", "#e3e5e8", "#1d62d6", "#b26a00"}}),
    [](const ::testing::TestParamInfo<PaletteCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace elvane::e2e
