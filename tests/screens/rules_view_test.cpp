/*
 * Tests the keyword splitter and drives the rules view through a simulated page, checking what is
 * drawn and what is requested. A fixture owns the records, the view and its host: typing and
 * clicking reach the view, whose handlers store the form and its completion callback. A test then
 * plays the server by calling that callback with a result, settles the host and searches the page
 * again. A preview or create click must therefore come before its callback is used, and records
 * changed in the fixture need a redraw to show.
 */
#include "client/screens/rules_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/records.h"
#include "tests/screens/list_window_rows.h"
#include "tests/screens/screen_records.h"
#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using ui::ScreenHost;
using ui::TestPage;
using Query = TestPage::Query;
using testing::mapOf;
using testing::partsOf;

// Inside this namespace the name testing finds elvane::screens::testing, the helpers of the
// screens' tests, before it would find GoogleTest's own ::testing.
Record record(const std::string& id, Json fields) { return testing::recordWithId(id, std::move(fields)); }

// Text is cut at commas, blanks around each piece are dropped and empty pieces vanish: " , ,, "
// gives four pieces, all blank, so no keywords. Blanks inside a piece stay as typed, so "eye
// doctor" keeps both of its spaces.
TEST(SplitKeywordsTest, Table) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> keywords;
  } cases[] = {
      {"plain", "doctor, dentist", {"doctor", "dentist"}},
      {"leading blank", " doctor", {"doctor"}},
      {"doubled comma", "doctor,,dentist", {"doctor", "dentist"}},
      {"trailing comma", "doctor, dentist,", {"doctor", "dentist"}},
      {"only commas and blanks", " , ,, ", {}},
      {"blank", "", {}},
      {"inner blanks kept", "eye  doctor ,x", {"eye  doctor", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitKeywords(c.text), c.keywords) << c.name;
}

// Members are destroyed in reverse order, so the view goes first, while the host and the vectors
// its handlers write to still exist. The handlers capture this, so a fixture has to stay where it
// was built.
struct RulesFixture {
  std::vector<RuleForm> tests, creates;
  // Holds the callback of the latest preview request and is empty until one is made. An array
  // answers with matches, nullopt stands for a failed request.
  std::function<void(std::optional<Json>)> testDone;
  // The same for the latest create request: true means the rule was saved, false that it was
  // refused.
  std::function<void(bool)> createDone;
  // Toggles and deletions share one list, so a test checks their order as well as their content.
  std::vector<std::string> calls;
  RecordMap rules;
  // The calendar with read_enabled false sits between the two readable ones; the form must leave
  // it out.
  RecordMap calendars = mapOf({record("c1", {{"name", "Family"}, {"read_enabled", true}}),
                               record("c2", {{"name", "Hidden"}, {"read_enabled", false}}),
                               record("c3", {{"name", "Work"}, {"read_enabled", true}})});
  ScreenHost host;
  // Toggle and delete are only written down; the fixture's rules stay unchanged. Preview and
  // create store the form and route the callback through the host, so the answer comes when the
  // test chooses.
  RulesView view{{.onToggle = [this](const Record& r, bool on) { calls.push_back("toggle " + recordId(*r) + (on ? " on" : " off")); },
                  .onDelete = [this](const Record& r) { calls.push_back("delete " + recordId(*r)); },
                  .onTest = [this](const RuleForm& f, auto done) { tests.push_back(f); testDone = host.passOn(std::move(done)); },
                  .onCreate = [this](const RuleForm& f, auto done) { creates.push_back(f); createDone = host.passOn(std::move(done)); }}};

  RulesFixture() {
    // Runs at each draw and reads the members as they are then. The fixed UTC zone makes the
    // expected times independent of the machine: 14:00Z is shown as 2:00 PM.
    host.show([this] { return view.view({.rules = rules, .calendars = calendars, .localZone = "UTC"}); });
  }
  TestPage& page() { return host.page(); }
  void type(const std::string& field, const std::string& text) {
    page().input(page().field(field), text);
    host.settle();
  }
  // The button must be on the page, as the result of the lookup is used without a check.
  bool disabled(const std::string& button) { return page().button(button)->has("disabled"); }
};

// Readiness depends on the split keywords and not on the raw text: " , ,," is not empty but yields
// no keyword, while "doctor," yields one. A title of blanks counts as none.
TEST(RulesViewTest, BothButtonsWaitForAKeywordAndATaskTitle) {
  struct Case {
    const char* name;
    const char* keywords;
    const char* title;
    bool ready;
  } cases[] = {
      {"nothing", "", "", false},
      {"keywords only", "doctor", "", false},
      {"title only", "", "Request PTO", false},
      {"commas only", " , ,", "Request PTO", false},
      {"blank title", "doctor", "   ", false},
      {"complete", "doctor,", "Request PTO", true},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so no text typed for one case is left in the next form.
    RulesFixture f;
    f.type("Keywords", c.keywords);
    f.type("Task title", c.title);
    EXPECT_EQ(!f.disabled("Preview matches"), c.ready) << c.name;
    EXPECT_EQ(!f.disabled("Create rule"), c.ready) << c.name;
  }
}

TEST(RulesViewTest, RuleLinesTellKeywordsTasksAndCalendars) {
  RulesFixture f;
  // The two rules cover the variants of a line: an empty calendar list means all calendars, a task
  // without lead_time gets no bracket, P1D takes the singular "day", and the id "gone", which
  // matches no calendar, is shown as it is.
  f.rules = mapOf({
      record("r1", {{"name", "Doctor"}, {"active", true}, {"match", {{"keywords", {"doctor", "dentist"}}}},
                    {"calendar_ids", Json::array()},
                    {"tasks", {{{"title", "Request PTO"}, {"lead_time", "P14D"}}, {{"title", "Book a ride"}}}}}),
      record("r2", {{"name", "Trip"}, {"active", false}, {"match", {{"keywords", {"flight"}}}},
                    {"calendar_ids", {"c3", "gone"}}, {"tasks", {{{"title", "Pack"}, {"lead_time", "P1D"}}}}}),
  });
  f.host.redraw();
  auto lines = f.page().findAll(Query::cls("rules").withTag("ul"));
  ASSERT_EQ(lines.size(), 1u);
  // Searches the whole page, so the count is only a lower bound; the rules' lines are expected to
  // come first.
  auto items = f.page().findAll(Query::tag("li"));
  ASSERT_GE(items.size(), 2u);
  // The empty first part is a child without text. The bytes before the task titles are a UTF-8
  // right arrow.
  EXPECT_EQ(partsOf(items[0]), (std::vector<std::string>{"", "doctor, dentist",
                                                         "\xE2\x86\x92 Request PTO (14 days before); Book a ride",
                                                         "all calendars", "Delete"}));
  EXPECT_EQ(partsOf(items[1]),
            (std::vector<std::string>{"", "flight", "\xE2\x86\x92 Pack (1 day before)", "Work, gone", "Delete"}));
  EXPECT_TRUE(f.page().field("Active Doctor")->has("checked"));
  EXPECT_FALSE(f.page().field("Active Trip")->has("checked"));

  f.page().change(f.page().field("Active Trip"), "on", true);
  f.page().click(f.page().button("Delete Doctor"));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"toggle r2 on", "delete r1"}));
}

TEST(RulesViewTest, NoRulesAndOnlyReadCalendarsOffered) {
  RulesFixture f;
  EXPECT_TRUE(f.page().find(Query::text("No rules yet.")));
  auto group = f.page().find(Query::tag("fieldset"));
  ASSERT_TRUE(group);
  // An exact comparison, so the unreadable calendar "Hidden" would fail it if it were offered.
  EXPECT_EQ(group->textContent(), "Only on (none = all calendars) Family Work");
}

TEST(RulesViewTest, TheRequestCarriesTheFormAndIsNamedAfterItsTask) {
  RulesFixture f;
  f.type("Keywords", " doctor,, dentist ,");
  f.type("Task title", "Request PTO");
  f.page().change(f.page().field("Lead time"), "P7D");
  f.page().change(f.page().field("Nag"), "daily-until-done");
  // Work is ticked before Family on purpose: the ids are expected in the order of ticking, c3 then
  // c1, and not in the calendars' order.
  f.page().change(f.page().field("Work"), "on", true);
  f.page().change(f.page().field("Family"), "on", true);
  f.page().change(f.page().field("Also apply to existing upcoming events"), "on", true);
  f.host.settle();
  f.page().click(f.page().button("Create rule"));
  ASSERT_EQ(f.creates.size(), 1u);
  const RuleForm& r = f.creates[0];
  // No name was typed anywhere; the rule takes its task's title.
  EXPECT_EQ(r.name, "Request PTO");
  EXPECT_EQ(r.keywords, (std::vector<std::string>{"doctor", "dentist"}));
  EXPECT_EQ(r.calendarIds, (std::vector<std::string>{"c3", "c1"}));
  EXPECT_EQ(r.leadTime, "P7D");
  EXPECT_EQ(r.nag, "daily-until-done");
  EXPECT_TRUE(r.applyToExisting);
}

TEST(RulesViewTest, PreviewIsRemovedOnlyByTypingInKeywords) {
  RulesFixture f;
  f.type("Keywords", "doctor");
  f.type("Task title", "Request PTO");
  f.page().click(f.page().button("Preview matches"));
  f.testDone(Json::parse(R"([{"event": {"id": "e1", "title": "Doctor visit", "start_at": "2026-03-04T14:00:00Z"},
                              "would_create": [{"title": "Request PTO", "already_exists": true}, {"title": "Ride"}]}])"));
  f.host.settle();
  const ui::DomNode* preview = f.page().find(Query::role("list").name("Preview"));
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->children.size(), 1u);
  // The match's line joins its tasks with semicolons and marks the one with already_exists. The
  // escaped bytes before PM are a narrow no-break space.
  EXPECT_EQ(partsOf(preview->children[0].get()),
            (std::vector<std::string>{"Doctor visit", "Wed, Mar 4, 2:00\xE2\x80\xAFPM", "Request PTO (exists); Ride"}));

  // Changing the title or the lead time leaves the preview up, even though its line still shows
  // the old title.
  f.type("Task title", "Request leave");
  f.page().change(f.page().field("Lead time"), "P3D");
  f.host.settle();
  EXPECT_TRUE(f.page().find(Query::role("list").name("Preview")));
  f.type("Keywords", "doctor, dentist");
  EXPECT_FALSE(f.page().find(Query::role("list").name("Preview")));
}

TEST(RulesViewTest, AnEmptyPreviewAndAFailedOneKeepingTheEarlier) {
  RulesFixture f;
  f.type("Keywords", "doctor");
  f.type("Task title", "Request PTO");
  f.page().click(f.page().button("Preview matches"));
  f.testDone(Json::array());
  f.host.settle();
  // No matches still gives an element with the list role and the name Preview, holding a message
  // in place of matches.
  EXPECT_EQ(f.page().find(Query::role("list").name("Preview"))->textContent(), "No upcoming events match.");

  f.page().click(f.page().button("Preview matches"));
  f.testDone(std::nullopt);
  f.host.settle();
  EXPECT_EQ(f.page().find(Query::role("alert"))->textContent(), "The server could not preview this rule.");
  // The failure adds an alert beside the earlier answer and does not replace it.
  EXPECT_TRUE(f.page().find(Query::role("list").name("Preview")));
}

TEST(RulesViewTest, ACreatedRuleResetsTheFormAndARefusedOneKeepsIt) {
  RulesFixture f;
  f.type("Keywords", "doctor");
  f.type("Task title", "Request PTO");
  f.page().change(f.page().field("Lead time"), "P30D");
  f.page().click(f.page().button("Create rule"));
  f.createDone(false);
  f.host.settle();
  EXPECT_EQ(f.page().find(Query::role("alert"))->textContent(), "The server could not save this rule.");
  EXPECT_EQ(f.page().field("Keywords")->attr("value"), "doctor");

  // Puts up a preview so that the successful creation below has one to clear, along with the alert
  // left by the refusal.
  f.page().click(f.page().button("Preview matches"));
  f.testDone(Json::array());
  // Read before the creation, to be compared with the attribute after the reset.
  std::string revision = f.page().field("Keywords")->attr("data-set-value");
  f.page().click(f.page().button("Create rule"));
  f.createDone(true);
  f.host.settle();
  EXPECT_FALSE(f.page().find(Query::role("alert")));
  EXPECT_FALSE(f.page().find(Query::role("list").name("Preview")));
  EXPECT_EQ(f.page().field("Keywords")->attr("value"), "");
  EXPECT_EQ(f.page().field("Task title")->attr("value"), "");
  EXPECT_NE(f.page().field("Keywords")->attr("data-set-value"), revision);  // written over what was typed
  // The form was set to P30D, so finding this option selected shows that the lead time went back
  // to its default too.
  const ui::DomNode* lead = f.page().find(Query::tag("option").withText("14 days before"));
  ASSERT_TRUE(lead);
  EXPECT_TRUE(lead->has("selected"));
  EXPECT_TRUE(f.disabled("Create rule"));
}

// Created without "Also apply to existing upcoming events", the rule made no
// task for the events the preview showed, and the view says so beside them.
TEST(RulesViewTest, ARuleCreatedWithoutApplyingToExistingEventsSaysNoTaskWasMadeForThoseShown) {
  const std::string note = "Rule created. No task was made for the events shown: the rule applies to events from now on.";
  struct Case {
    const char* name;
    bool applyToExisting;
    const char* matches;
    // True only where the rule was not applied to existing events and the preview had matches; the
    // other two cases each break one of these conditions.
    bool saysSo;
  };
  const Case cases[] = {
      {"not applied", false, R"([{"event": {"id": "e1", "title": "Doctor visit", "start_at": "2026-03-04T14:00:00Z"}}])", true},
      {"applied", true, R"([{"event": {"id": "e1", "title": "Doctor visit", "start_at": "2026-03-04T14:00:00Z"}}])", false},
      {"nothing matched", false, "[]", false},
  };
  for (const Case& c : cases) {
    // Names the case in any failure. A failed ASSERT leaves the whole test, so later cases would
    // not run.
    SCOPED_TRACE(c.name);
    RulesFixture f;
    f.type("Keywords", "doctor");
    f.type("Task title", "Request PTO");
    if (c.applyToExisting) {
      const ui::DomNode* label = f.page().find(Query::tag("label").withContains("Also apply to existing"));
      ASSERT_TRUE(label && !label->children.empty());
      f.page().change(label->children[0].get(), "on", true);
      f.host.settle();
    }
    f.page().click(f.page().button("Preview matches"));
    f.testDone(Json::parse(c.matches));
    f.host.settle();
    f.page().click(f.page().button("Create rule"));
    ASSERT_EQ(f.creates.size(), 1u);
    EXPECT_EQ(f.creates[0].applyToExisting, c.applyToExisting);
    f.createDone(true);
    f.host.settle();
    EXPECT_EQ(f.page().find(Query::text(note)) != nullptr, c.saysSo) << f.page().text();
    // The preview stays up exactly when the note does, since the note speaks of the events shown;
    // otherwise creation clears it.
    EXPECT_EQ(f.page().find(Query::role("list").name("Preview")) != nullptr, c.saysSo);
    // Typing a new rule's keywords takes both away.
    f.type("Keywords", "dentist");
    EXPECT_FALSE(f.page().find(Query::text(note)));
  }
}

// A preview of thousands of matches draws those in view and a margin, with
// spacers for the rest; each match takes the focus and tells its place, and
// the focused one stays drawn wherever the main area is scrolled. A new
// preview is drawn from its top.
TEST(RulesViewTest, ALongPreviewDrawsTheMatchesInViewAndTheFocusedOne) {
  constexpr int kMatches = 3000;
  Json matches = Json::array();
  for (int i = 0; i < kMatches; ++i) {
    matches.push_back(Json{{"event", {{"id", "e" + std::to_string(i)}, {"title", "Doctor " + std::to_string(i)},
                                      {"start_at", "2026-03-04T14:00:00Z"}}},
                           {"would_create", {{{"title", "Request PTO"}}}}});
  }
  RulesFixture f;
  f.type("Keywords", "doctor");
  f.type("Task title", "Request PTO");
  f.page().click(f.page().button("Preview matches"));
  f.testDone(matches);
  f.host.settle();
  // Looks the list up afresh at each use, so no node from before a redraw is kept.
  auto preview = [&] { return f.page().find(Query::role("list").name("Preview")); };
  auto scroll = [&](double top, std::string focusedKey) {
    f.host.handlePageEvent(testing::viewportOf(*preview(), top, 600, 32, std::move(focusedKey)));
    f.host.settle();
  };
  ASSERT_TRUE(preview());
  EXPECT_EQ(preview()->attr("data-rows"), "li[tabindex]");
  // Before any viewport is reported 80 rows are drawn, and the spacer stands for the other 2920 at
  // 32 pixels each: 93440.
  EXPECT_EQ(testing::drawnRows(*preview(), kMatches), "rows 1-80, spacer 93440px");
  EXPECT_EQ(preview()->children[0]->attr("tabindex"), "0");
  EXPECT_EQ(partsOf(preview()->children[0].get()),
            (std::vector<std::string>{"Doctor 0", "Wed, Mar 4, 2:00\xE2\x80\xAFPM", "Request PTO"}));

  struct Step {
    const char* name;
    double top;
    const char* focused;
    const char* drawn;
  } steps[] = {
      {"below the form, the list's top under the view", -500, "", "rows 1-60, spacer 94080px"},
      {"scrolled to match 2000, the focus on 2500", 32 * 2000, "preview-e2500",
       "spacer 62720px, rows 1961-2060, spacer 13920px, rows 2496-2506, spacer 15808px"},
      {"back at the top, the focus kept", 0, "preview-e2500", "rows 1-60, spacer 77920px, rows 2496-2506, spacer 15808px"},
  };
  // The steps share one fixture and run in order, each viewport replacing the one before.
  for (const Step& step : steps) {
    scroll(step.top, step.focused);
    EXPECT_EQ(testing::drawnRows(*preview(), kMatches), step.drawn) << step.name;
  }

  f.page().click(f.page().button("Preview matches"));
  f.testDone(matches);
  f.host.settle();
  // The last step had left rows 2496-2506 drawn for the focus. Even with the same matches, a new
  // answer drops them and returns to the first 80 rows.
  EXPECT_EQ(testing::drawnRows(*preview(), kMatches), "rows 1-80, spacer 93440px");
}

}  // namespace
}  // namespace elvane::screens
