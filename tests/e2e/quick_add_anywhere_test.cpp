// Quick add from anywhere, in the real window: the GlobalShortcuts desktop
// portal (the real xdg-desktop-portal with a test backend on the session's
// bus) binding the shortcut and pressing it, a portal that declines, and
// `elvane --quick-add` / `elvane --search` from a second launch and on a cold
// start. (The key grab on X11 is driven in overlays_window_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/new_user_server.h"
#include "tests/e2e/support/other_window.h"
#include "tests/e2e/support/page_actions.h"
#include "tests/e2e/support/test_portal.h"
#include "tests/e2e/support/webdriver_session.h"

namespace elvane::e2e {
namespace {

// Both selectors find the input through the dialog's accessible name, so waiting for one overlay
// can't be satisfied by the other.
constexpr char kQuickAddField[] = ".qa-overlay [role='dialog'][aria-label='Quick add'] input";
constexpr char kSearchField[] = ".qa-overlay [role='dialog'][aria-label='Search'] input";

// Gives the accessible name of whatever holds the focus inside the page, which is separate from
// the window having the desktop's focus. The tests check both.
std::string focusedLabel(WebDriverSession& web) {
  return pageText(web, "return document.activeElement && document.activeElement.getAttribute('aria-label');");
}

// The text of the checklist's paragraph that begins with `start`, or "".
std::string checklistLine(WebDriverSession& web, const std::string& start) {
  // `start` travels as a script argument rather than being spliced into the source, so quotes in
  // it need no escaping. A failed call gives "" too, just as a missing paragraph does.
  auto value = web.execute(
      "const p = [...document.querySelectorAll('.start p')].find(p => "
      "p.textContent.startsWith(arguments[0]));"
      "return p ? p.textContent : '';",
      Json::array({start}));
  return value && value->is_string() ? value->get<std::string>() : "";
}

// Counts matches that don't overlap: "aa" in "aaaa" is found at 0 and 2, giving 2. `part` must not
// be empty, because the search moves on by its length and would otherwise never advance.
int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A window signed in to a new user's server, on the getting-started checklist.
class SignedInWindow {
 public:
  // `arguments` go to the launched program, as with {"--quick-add"} for the cold start. The locale
  // is fixed because the tests compare whole English sentences.
  explicit SignedInWindow(DesktopSession& desktop, std::vector<std::string> arguments = {})
      : web(desktop,
            {.arguments = std::move(arguments),
             .rootView = "",
             .environment = {"ELVANE_DEFAULT_SERVER=" + newUser.server.baseUrl(), "LANG=en_US.UTF-8"}}) {}

  // Returns true only once the checklist is drawn as well, so callers can read its lines straight
  // away.
  bool signIn() { return signInAndWaitForLive(web, "elvane_e2e_token") && web.waitForElement(".app .start"); }

  // Must stay declared before `web`: members are built in this order, and the window's environment
  // needs this server's address.
  NewUserServer newUser;
  WebDriverSession web;
};

// Gives the keyboard focus to another program's window.
void focusOtherWindow(DesktopSession& desktop, OtherWindow& other) {
  // A failed ASSERT here returns from this helper only; the calling test records the failure but
  // carries on.
  ASSERT_FALSE(other.id().empty());
  ASSERT_TRUE(desktop.xdotool({"windowfocus", "--sync", other.id()}));
  ASSERT_TRUE(waitUntil([&] { return desktop.focusedWindow() == other.id(); }));
}

TEST(QuickAddAnywhereTest, ThePortalBindsTheShortcutAndItsActivationOpensQuickAdd) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  // Started before the window, so the portal is ready on the session's bus by the time Elvane
  // launches.
  TestPortal portal(desktop);
  ASSERT_TRUE(portal.ready()) << portal.error();
  SignedInWindow window(desktop);
  ASSERT_TRUE(window.web.ready()) << window.web.lastError();
  ASSERT_TRUE(window.signIn()) << window.web.lastError();
  WebDriverSession& web = window.web;

  // 1. The binding asked for: the id, the description and the preferred keys.
  ASSERT_TRUE(waitUntil([&] { return !portal.bindings().empty(); }));
  std::vector<Json> bindings = portal.bindings();
  // Fatal rather than EXPECT, because the checks below index the first entry.
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings[0].value("id", ""), "quick-add") << bindings[0].dump();
  EXPECT_EQ(bindings[0].value("description", ""), "Quick add") << bindings[0].dump();
  EXPECT_EQ(bindings[0].value("preferred_trigger", ""), "CTRL+SHIFT+space") << bindings[0].dump();
  // The checklist names the keys the desktop reported.
  EXPECT_TRUE(waitUntil([&] {
    // The requested trigger was CTRL+SHIFT+space, while the sentence shows the readable form
    // Ctrl+Shift+Space.
    return checklistLine(web, "From any program") ==
           "From any program, press Ctrl+Shift+Space to add something without switching to Elvane.";
  })) << checklistLine(web, "From any program");
  // Exactly one report is wanted: none would mean the portal was not announced, two that it was
  // announced twice.
  EXPECT_EQ(occurrences(web.programOutput(), "global shortcut: the desktop portal"), 1)
      << web.programOutput();

  // 2. The desktop reports the keys pressed while another program has the focus.
  OtherWindow other(desktop, "Another program");
  // Without moving the focus away first, the later focus check could pass with Elvane never having
  // come forward.
  focusOtherWindow(desktop, other);
  ASSERT_TRUE(desktop.waitForWindow("Elvane"));
  const std::string elvaneWindow = *desktop.findWindow("Elvane");
  ASSERT_TRUE(portal.activate("quick-add"));
  ASSERT_TRUE(web.waitForElement(kQuickAddField)) << web.lastError();
  // The overlay being in the page doesn't prove that typing reaches it: the window needs the
  // desktop's focus, and the input needs the page's.
  EXPECT_TRUE(waitUntil([&] { return desktop.focusedWindow() == elvaneWindow; }));
  EXPECT_TRUE(waitUntil([&] { return focusedLabel(web) == "Quick add"; }));
  // Ends the press begun by activate(), as letting go of the keys would.
  ASSERT_TRUE(portal.deactivate("quick-add"));
  web.screenshot("quick-add-from-the-portal");
  web.quit();
}

TEST(QuickAddAnywhereTest, ADeclinedBindingSaysHowToBindTheCommandInstead) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  TestPortal portal(desktop, {.refuse = true});
  ASSERT_TRUE(portal.ready()) << portal.error();
  SignedInWindow window(desktop);
  ASSERT_TRUE(window.web.ready()) << window.web.lastError();
  ASSERT_TRUE(window.signIn()) << window.web.lastError();

  // Waits until the request has reached the portal, so the text checked next follows an actual
  // refusal.
  ASSERT_TRUE(waitUntil([&] { return !portal.bindings().empty(); }));
  EXPECT_TRUE(waitUntil([&] {
    return checklistLine(window.web, "No global shortcut") ==
           "No global shortcut on this desktop: bind elvane --quick-add to a key in your keyboard settings";
  })) << checklistLine(window.web, "No global shortcut");
  // Read once, after the wait above has seen the fallback sentence: the two sentences must not
  // stand together.
  EXPECT_EQ(checklistLine(window.web, "From any program"), "");
  window.web.screenshot("quick-add-declined-by-the-portal");
  window.web.quit();
}

TEST(QuickAddAnywhereTest, ASecondLaunchWithACommandOpensThatOverlayInTheRunningWindow) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  SignedInWindow window(desktop);
  ASSERT_TRUE(window.web.ready()) << window.web.lastError();
  ASSERT_TRUE(window.signIn()) << window.web.lastError();
  WebDriverSession& web = window.web;
  // No TestPortal is created in this test, and the window is expected to report the X11 grab
  // instead.
  EXPECT_EQ(occurrences(web.programOutput(), "global shortcut: a key grab on the X11 display"), 1)
      << web.programOutput();
  ASSERT_TRUE(desktop.waitForWindow("Elvane"));
  const std::string elvaneWindow = *desktop.findWindow("Elvane");
  OtherWindow other(desktop, "Another program");

  struct Case {
    const char* argument;
    const char* field;
    const char* label;
  } cases[] = {
      {"--quick-add", kQuickAddField, "Quick add"},
      {"--search", kSearchField, "Search"},
  };
  // The order matters: quick add opens first, so that search has an overlay to replace and the
  // check after the loop means something.
  for (const Case& c : cases) {
    // Repeated in every round, since the round before left the focus with Elvane.
    focusOtherWindow(desktop, other);
    ElvaneProcess second(desktop, {.arguments = {c.argument}, .rootView = "", .name = "second"});
    // The second process must end by itself with 0, leaving the overlay to the window that is
    // already running.
    EXPECT_EQ(second.waitForExit(), 0) << c.argument << ": " << second.stderrText();
    EXPECT_TRUE(web.waitForElement(c.field)) << c.argument;
    EXPECT_TRUE(waitUntil([&] { return desktop.focusedWindow() == elvaneWindow; })) << c.argument;
    EXPECT_TRUE(waitUntil([&] { return focusedLabel(web) == c.label; })) << c.argument;
  }
  EXPECT_TRUE(web.findAll(kQuickAddField).empty()) << "search replaced quick add";
  web.quit();
}

TEST(QuickAddAnywhereTest, AColdStartWithQuickAddOpensItInTheNewWindow) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  // The command is given at launch, before anyone has signed in, and nothing sends it again later.
  SignedInWindow window(desktop, {"--quick-add"});
  ASSERT_TRUE(window.web.ready()) << window.web.lastError();
  // Signed out, the command waits for the sign-in.
  ASSERT_TRUE(window.signIn()) << window.web.lastError();
  ASSERT_TRUE(window.web.waitForElement(kQuickAddField)) << window.web.lastError();
  EXPECT_TRUE(waitUntil([&] { return focusedLabel(window.web) == "Quick add"; }));
  window.web.quit();
}

}  // namespace
}  // namespace elvane::e2e
