// The signed-in window is drawn in regions: each is drawn again only when
// something it shows changed, and the page then shows what drawing the whole
// window afresh gives.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/app/shell.h"
#include "client/core/records.h"
#include "tests/app/app_harness.h"

namespace elvane::app {
namespace {

using testing::AppHarness;
using testing::reply;
using testing::upsert;
using ui::TestPage;

// drawnSince reports in this order and vectors compare in order, so the expected lists below must
// keep to it.
const std::vector<std::string> kRegions = {"navigation", "main", "panel", "status", "overlays"};

// The id is fixed and the name varies, so applying this record again with another name renames the
// same calendar.
Json calendarNamed(const std::string& name) {
  return Json{{"id", "c1"},          {"name", name},          {"color", "#4a90e2"},
              {"read_enabled", true}, {"writable", true},      {"access_role", "owner"},
              {"is_default_write_target", true}};
}

// A signed-in window over an agenda of two events, the first one's panel open
// and quick add open over it.
class ShellRegionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Json events = Json::array();
    // Day 4 gives "e4", titled "Dentist e4", from 2026-03-04T14:00:00Z to 15:00:00Z. The zero
    // before the day is written out, so days must have one digit.
    for (int day : {4, 5}) {
      std::string id = "e" + std::to_string(day);
      events.push_back({{"id", id},
                        {"title", "Dentist " + id},
                        {"calendar_id", "c1"},
                        {"start_at", "2026-03-0" + std::to_string(day) + "T14:00:00Z"},
                        {"end_at", "2026-03-0" + std::to_string(day) + "T15:00:00Z"},
                        {"all_day", false}});
    }
    h.scriptDefaults(Json::array({upsert("account", Json{{"id", "a1"}, {"provider", "google"},
                                                         {"display_name", "Work"}, {"status", "active"}}),
                                  upsert("calendar", calendarNamed("Home")),
                                  upsert("task", Json{{"id", "t1"}, {"title", "Pack"}, {"status", "open"}})}));
    h.server.answer("GET", "/v1/events", reply(200, Json{{"items", events}}.dump()));
    h.server.answer("POST", "/v1/tasks/t1/complete",
                    reply(200, R"({"id":"t1","title":"Pack","status":"done","deadline":null})"));
    h.server.answer("GET", "/v1/search", reply(200, R"({"items":[{"type":"event","id":"e4","title":"Dentist e4"}]})"));
    h.start();
    ASSERT_TRUE(h.untilLive());
    // The events come with a request of their own, so being live does not yet mean that the agenda
    // shows them.
    ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::containing("Dentist e5")) != nullptr; }));
    // The front event is e4, the one whose panel the steps below type into and change in the
    // store.
    h.shell()->agenda().select(h.shell()->agenda().events().front());
    h.shell()->openQuickAdd();
    h.loop.runPending();
    // Both tests build on an open panel and an open quick add. A fatal failure here keeps the test
    // body from running.
    ASSERT_TRUE(h.page.find(TestPage::Query::cls("detail")));
    ASSERT_TRUE(h.page.field("Quick add"));
  }

  // Counts how often each region was drawn, which is not how often it was sent: a region drawn
  // with the same result adds to this count but not to the page's renderCount.
  std::map<std::string, int> draws() const {
    std::map<std::string, int> counts;
    for (const std::string& region : kRegions) counts[region] = h.root->renderer().regionDrawCount(region);
    return counts;
  }
  std::vector<std::string> drawnSince(const std::map<std::string, int>& before) const {
    std::vector<std::string> drawn;
    for (const std::string& region : kRegions) {
      // at() relies on the snapshot coming from draws(), which has an entry for each region.
      if (h.root->renderer().regionDrawCount(region) != before.at(region)) drawn.push_back(region);
    }
    return drawn;
  }
  // What the page shows, and what a render of everything from scratch gives
  // (the page reloaded: it is sent whole).
  void expectShownAsDrawnAfresh() {
    // The shown page has to be taken before load(), which replaces it with a complete render. Draw
    // counts taken before this call are of no use after it, so the tests take new ones.
    std::string shown = h.root->renderer().shownPage();
    h.page.load();
    EXPECT_EQ(shown, h.page.html());
  }

  AppHarness h;
};

TEST_F(ShellRegionsTest, AKeystrokeInQuickAddDrawsTheOverlaysAloneAndSendsThemAlone) {
  auto before = draws();
  int renders = h.page.renderCount();
  ASSERT_TRUE(h.page.input(h.page.field("Quick add"), "dentist tomorrow 3pm"));
  h.loop.runPending();
  EXPECT_EQ(drawnSince(before), std::vector<std::string>{"overlays"});
  // Exactly one more render means that the keystroke went to the page as one message.
  EXPECT_EQ(h.page.renderCount(), renders + 1);
  EXPECT_EQ(h.page.renderedRegion(), "overlays");
  EXPECT_TRUE(h.page.find(TestPage::Query::containing("Dentist e4")));  // the agenda stays as shown

  // A key quick add leaves to the field draws the overlays again and sends nothing.
  before = draws();
  renders = h.page.renderCount();
  ASSERT_TRUE(h.page.keyDown(h.page.field("Quick add"), "a"));
  h.loop.runPending();
  EXPECT_EQ(drawnSince(before), std::vector<std::string>{"overlays"});
  EXPECT_EQ(h.page.renderCount(), renders);
  expectShownAsDrawnAfresh();
}

// Each change draws again the regions that show it, and no others; after
// each, the page is what a render of everything afresh gives, so a region left
// as it was drawn while something it shows changed would show here.
TEST_F(ShellRegionsTest, EachChangeDrawsTheRegionsThatShowIt) {
  EntityStore& store = h.shell()->store();
  const std::vector<std::string> all = kRegions;
  const std::vector<std::string> allButOverlays = {"navigation", "main", "panel", "status"};
  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> drawn;
  };
  // The steps share one window and build on each other: Escape needs quick add still open, the
  // answer needs the question typed before it, and the box for "Pack" is there because the step
  // before went to Tasks. A new step has to fit the state left by those above it.
  const Step steps[] = {
      {"a line typed in quick add", [&] { h.page.input(h.page.field("Quick add"), "pack @Home"); }, {"overlays"}},
      {"a task added in the store",
       [&] {
         store.applyChanges({EntityChange::upsert("task", "t2", Json{{"id", "t2"}, {"title", "Call"}, {"status", "open"}})});
       },
       allButOverlays},
      {"an event of the agenda changed in the store",
       [&] {
         store.applyChanges({EntityChange::upsert(
             "event", "e4", Json{{"id", "e4"}, {"title", "Dentist moved"}, {"calendar_id", "c1"},
                                 {"start_at", "2026-03-04T16:00:00Z"}, {"end_at", "2026-03-04T17:00:00Z"}})});
       },
       allButOverlays},
      {"the calendar renamed, which quick add previews with",
       [&] { store.applyChanges({EntityChange::upsert("calendar", "c1", calendarNamed("Family"))}); }, all},
      {"the sync status", [&] { store.setStatus("offline", "sync failed: 500"); }, allButOverlays},
      {"a note typed in the event's panel", [&] { h.page.input(h.page.field("Notes"), "Bring the card"); },
       {"navigation", "main", "panel"}},
      {"a notice in the status line", [&] { h.shell()->showBriefly("Saved", std::chrono::seconds(5)); }, all},
      {"quick add closed", [&] { h.page.keyDown(h.page.field("Quick add"), "Escape"); }, all},
      {"search opened", [&] { h.page.command("search"); }, all},
      {"a question typed in search", [&] { h.page.input(h.page.field("Search"), "dentist"); }, {"overlays"}},
      {"its answer",
       [&] {
         // Moves the loop's clock past the pause that search keeps after typing; the answer itself
         // then comes from the server and is waited for.
         h.loop.advance(std::chrono::milliseconds(80));
         // An ASSERT inside the lambda leaves just the lambda; the loop below goes on with its own
         // checks.
         ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::cls("results")) != nullptr; }));
       },
       {"overlays"}},
      {"another event selected", [&] { h.shell()->agenda().select(h.shell()->agenda().events().back()); }, all},
      {"another view", [&] { h.shell()->navigate(View::Tasks); }, all},
      {"a task ticked in the main area, and the server's answer",
       [&] {
         // Ticking marks the task as pending and the answer clears that again. Waiting for both
         // puts all the draws they cause into this one step.
         h.page.change(h.page.field("Complete Pack"), "on", true);
         ASSERT_TRUE(h.runUntil([&] {
           return !h.server.requestsTo("/v1/tasks/t1/complete").empty() && !store.getState().isPending("t1");
         }));
       },
       all},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Taken anew for each step, since the reload that ended the last one may have raised the
    // counts.
    auto before = draws();
    step.change();
    h.loop.runPending();
    EXPECT_EQ(drawnSince(before), step.drawn);
    expectShownAsDrawnAfresh();
  }
}

}  // namespace
}  // namespace elvane::app
