/*
 * Checks the getting-started checklist in two layers. The step tests feed account and calendar
 * records plus the ntfy flag to gettingStartedSteps and compare the result, flattened by doneMask,
 * with a four-character mask. The view tests put such steps into ChecklistPage, which draws
 * gettingStartedView on a screen host, then query the page and click its buttons. ChecklistPage
 * puts recorders in place of the two callbacks, so a click is judged by what lands in went and
 * done.
 */
#include "client/screens/getting_started.h"

#include <gtest/gtest.h>

#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using ui::TestPage;

// Three flags in a row are easy to swap: calendar(true, false, true) is read and is the default
// target, but cannot be written.
Json calendar(bool read, bool writable, bool isDefault) {
  return Json{{"id", "c"},
              {"name", "Home"},
              {"read_enabled", read},
              {"writable", writable},
              {"is_default_write_target", isDefault}};
}

// Keys come from the position, r1, r2 and so on, not from the record's id, so two calendar()
// records, which share the id "c", get different keys.
RecordMap recordsOf(const std::vector<Json>& records) {
  RecordMap map;
  int n = 0;
  for (const Json& record : records) map.put("r" + std::to_string(++n), record);
  return map;
}

// One character per step in list order: with the first and third of four steps done the result is
// "x.x.", so a wrong step shows at its place in the failure text.
std::string doneMask(const std::vector<GettingStartedStep>& steps) {
  std::string mask;
  for (const auto& s : steps) mask += s.done ? 'x' : '.';
  return mask;
}

TEST(GettingStartedStepsTest, Table) {
  Json account = {{"id", "a1"}, {"provider", "google"}, {"status", "active"}};
  struct Case {
    const char* name;
    std::vector<Json> accounts;
    // Being the default target is not enough for the third step: calendar(true, false, true)
    // leaves the mask at "xx..", while calendar(false, true, true), which is writable as well,
    // gives "x.x.".
    std::vector<Json> calendars;
    // Empty means not loaded yet, and leaves the fourth step open just as false does.
    std::optional<bool> ntfy;
    const char* done;
    // Needs the first two steps: "xx.." is enough, but "x.x." is not, since the optional third
    // step cannot stand in for the second.
    bool required;
  } cases[] = {
      {"nothing", {}, {}, std::nullopt, "....", false},
      {"account only", {account}, {calendar(false, false, false)}, false, "x...", false},
      {"account and a read calendar", {account}, {calendar(true, false, false)}, std::nullopt, "xx..", true},
      {"default but not writable", {account}, {calendar(true, false, true)}, false, "xx..", true},
      {"default and writable", {account}, {calendar(false, true, true)}, false, "x.x.", false},
      {"reminders while not loaded", {}, {}, std::nullopt, "....", false},
      {"reminders configured", {}, {}, true, "...x", false},
      {"all four", {account}, {calendar(true, true, true)}, true, "xxxx", true},
      {"null flags count as off", {account}, {Json{{"read_enabled", nullptr}}}, false, "x...", false},
  };
  for (const auto& c : cases) {
    auto steps = gettingStartedSteps(recordsOf(c.accounts), recordsOf(c.calendars), c.ntfy);
    ASSERT_EQ(steps.size(), 4u) << c.name;
    EXPECT_EQ(doneMask(steps), c.done) << c.name;
    EXPECT_EQ(requiredStepsDone(steps), c.required) << c.name;
  }
}

TEST(GettingStartedStepsTest, StepsInOrderWithTheirViews) {
  auto steps = gettingStartedSteps({}, {}, std::nullopt);
  EXPECT_EQ(steps[0].id, "account");
  EXPECT_EQ(steps[0].view, "accounts");
  EXPECT_TRUE(steps[0].required);
  EXPECT_EQ(steps[1].title, "Choose which calendars to read");
  EXPECT_EQ(steps[1].view, "calendars");
  EXPECT_EQ(steps[2].title, "Choose where new items go");
  EXPECT_FALSE(steps[2].required);
  EXPECT_EQ(steps[3].id, "reminders");
  EXPECT_EQ(steps[3].view, "notifications");
  EXPECT_EQ(stepsNotDone(steps), 4);
}

// The checklist on the screen host, recording where its buttons lead.
class ChecklistPage {
 public:
  explicit ChecklistPage(GettingStartedInputs inputs) : inputs_(std::move(inputs)) {
    // Overwrites what the caller gave, which is why the tests can pass empty onGo and onDone.
    inputs_.onGo = [this](const std::string& v) { went.push_back(v); };
    inputs_.onDone = [this] { ++done; };
    host.show([this] { return gettingStartedView(inputs_); });
  }

 private:
  // Declared above host, so it is built before the host and destroyed after it; the drawing
  // callback given to host reads it.
  GettingStartedInputs inputs_;

 public:
  ui::ScreenHost host;
  // A reference taken from host, so host has to stay declared before it.
  TestPage& page = host.page();
  std::vector<std::string> went;
  int done = 0;
};

TEST(GettingStartedViewTest, NothingDoneShowsNumbersGoButtonsAndSkip) {
  ChecklistPage c(
      {.name = std::nullopt, .steps = gettingStartedSteps({}, {}, std::nullopt), .onGo = {}, .onDone = {}});
  auto& page = c.page;
  EXPECT_TRUE(page.find(TestPage::Query::cls("start")));
  EXPECT_TRUE(page.find(TestPage::Query::role("heading").name("Welcome")));
  auto markers = page.findAll(TestPage::Query::cls("n"));
  // The loop below indexes four markers, so a shorter list must end the test here.
  ASSERT_EQ(markers.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(markers[i]->textContent(), std::to_string(i + 1));
    EXPECT_TRUE(markers[i]->hiddenFromAssistiveTechnology());
  }
  EXPECT_EQ(page.findAll(TestPage::Query::role("button").withText("Go")).size(), 4u);
  EXPECT_TRUE(page.button("Skip for now"));
  EXPECT_TRUE(page.find(TestPage::Query::containing("Choose where new items go \xC2\xB7 optional")));
  EXPECT_FALSE(page.find(TestPage::Query::containing("Connect a calendar account \xC2\xB7 optional")));
  EXPECT_TRUE(page.find(TestPage::Query::text(
      "Tip: press q anywhere to add something in plain English, and / to search or ask what's on.")));
  EXPECT_EQ(page.findAll(TestPage::Query::tag("kbd")).size(), 2u);

  // The text Go is the same on all four buttons, so one of them is picked by its name, which
  // carries the step's title.
  EXPECT_TRUE(c.page.click(page.button("Do: Choose which calendars to read")));
  EXPECT_TRUE(c.page.click(page.button("Do: Set up reminders")));
  EXPECT_TRUE(c.page.click(page.button("Skip for now")));
  // Clicks are recorded by view, not by step id: the reminders step leads to "notifications". Skip
  // adds nothing here and counts in done instead.
  EXPECT_EQ(c.went, (std::vector<std::string>{"calendars", "notifications"}));
  EXPECT_EQ(c.done, 1);
}

TEST(GettingStartedViewTest, AllDoneShowsTicksReviewAndGoToAgenda) {
  // An id alone is enough for the account step; it comes out done without a provider or a status.
  Json account = {{"id", "a1"}};
  ChecklistPage c({.name = "Ada",
                   .steps = gettingStartedSteps(recordsOf({account}), recordsOf({calendar(true, true, true)}), true),
                   .onGo = {},
                   .onDone = {}});
  auto& page = c.page;
  EXPECT_TRUE(page.find(TestPage::Query::role("heading").name("Welcome, Ada")));
  for (const ui::DomNode* marker : page.findAll(TestPage::Query::cls("n")))
    EXPECT_EQ(marker->textContent(), "\xE2\x9C\x93");
  EXPECT_EQ(page.findAll(TestPage::Query::cls("done").withTag("li")).size(), 4u);
  EXPECT_TRUE(page.button("Review: Connect a calendar account"));
  EXPECT_TRUE(page.button("Go to my agenda"));
  EXPECT_FALSE(page.button("Skip for now"));
}

TEST(GettingStartedViewTest, SaysWhatTheGlobalShortcutIsOnThisDesktop) {
  using State = QuickAddShortcut::State;
  struct Case {
    const char* name;
    QuickAddShortcut shortcut;
    const char* line;  // "": no line about the shortcut
  } cases[] = {
      {"not known yet", {State::Unknown, ""}, ""},
      {"bound",
       {State::Bound, "Ctrl+Shift+Space"},
       "From any program, press Ctrl+Shift+Space to add something without switching to Elvane."},
      {"bound to keys the user picked",
       {State::Bound, "Alt+Q"},
       "From any program, press Alt+Q to add something without switching to Elvane."},
      {"unavailable",
       {State::Unavailable, ""},
       "No global shortcut on this desktop: bind elvane --quick-add to a key in your keyboard settings"},
  };
  for (const Case& c : cases) {
    // Designated initializers must follow the order of declaration, so quickAddShortcut stays
    // between steps and onGo.
    ChecklistPage checklist({.name = std::nullopt,
                             .steps = gettingStartedSteps({}, {}, std::nullopt),
                             .quickAddShortcut = c.shortcut,
                             .onGo = {},
                             .onDone = {}});
    auto& page = checklist.page;
    const ui::DomNode* from = page.find(TestPage::Query::containing("From any program").withTag("p"));
    const ui::DomNode* none = page.find(TestPage::Query::containing("No global shortcut").withTag("p"));
    if (!*c.line) {
      EXPECT_FALSE(from || none) << c.name;
      continue;
    }
    const ui::DomNode* line = from ? from : none;
    ASSERT_TRUE(line) << c.name;
    EXPECT_EQ(line->textContent(), c.line) << c.name;
    // The tip has two key caps, q and /. The bound line adds one for the whole combination, so
    // Ctrl+Shift+Space makes three in all, not five.
    EXPECT_EQ(page.findAll(TestPage::Query::tag("kbd")).size(), from ? 3u : 2u) << c.name;
    if (none) {
      EXPECT_TRUE(page.find(TestPage::Query::tag("code").withText("elvane --quick-add"))) << c.name;
    }
  }
}

TEST(GettingStartedViewTest, HostileNameShowsAsText) {
  ChecklistPage c({.name = "<img src=x onerror=alert(1)>",
                   .steps = gettingStartedSteps({}, {}, std::nullopt),
                   .onGo = {},
                   .onDone = {}});
  // Markup in a name must come out as characters: no img element is made, and the heading keeps
  // the brackets in its name.
  EXPECT_TRUE(c.page.findAll(TestPage::Query::tag("img")).empty());
  EXPECT_TRUE(c.page.find(TestPage::Query::role("heading").name("Welcome, <img src=x onerror=alert(1)>")));
}

}  // namespace
}  // namespace elvane::screens
