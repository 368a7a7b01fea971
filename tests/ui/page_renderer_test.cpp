#include "client/ui/page_renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/ui/version.h"

#include "tests/support/test_loop.h"
#include "tests/support/test_page.h"

namespace elvane::ui {
namespace {

PageEvent event(PageEvent::Kind kind, std::uint64_t handler, std::string value = "") {
  PageEvent e;
  e.kind = kind;
  e.handler = handler;
  e.value = std::move(value);
  return e;
}

struct CounterView {
  int count = 0;
  Node view() {
    return el("div").add({
        el("p").text("Count " + std::to_string(count)),
        el("button").onClick([this] { ++count; }).text("Add"),
    });
  }
};

class Sink final : public PageEventSink {
 public:
  explicit Sink(PageRenderer& r) : renderer_(r) {}
  void handlePageEvent(const PageEvent& e) override { renderer_.dispatch(e); }

 private:
  PageRenderer& renderer_;
};

TEST(PageRendererTest, ManyInvalidationsInOneTurnGiveOneRender) {
  TestLoop loop;
  TestPage page;
  CounterView counter;
  PageRenderer renderer(loop, page, [&] { return counter.view(); });
  for (int i = 0; i < 5; ++i) renderer.invalidate();
  EXPECT_EQ(page.renderCount(), 0);
  loop.runPending();
  EXPECT_EQ(page.renderCount(), 1);
  loop.runPending();
  EXPECT_EQ(page.renderCount(), 1);
}

TEST(PageRendererTest, ReadyRendersAtOnceAndEventsRerenderNextTurn) {
  TestLoop loop;
  TestPage page;
  CounterView counter;
  PageRenderer renderer(loop, page, [&] { return counter.view(); });
  Sink sink(renderer);
  page.connect(sink);
  page.load();
  EXPECT_EQ(page.text(), "Count 0 Add");

  const DomNode* add = page.button("Add");
  ASSERT_TRUE(add);
  std::uint64_t staleId = std::stoull(add->attr("data-on-click"));
  EXPECT_TRUE(page.click(add));
  EXPECT_TRUE(page.click(page.button("Add")));  // same render: same handler again
  loop.runPending();
  EXPECT_EQ(page.text(), "Count 2 Add");
  EXPECT_EQ(page.renderCount(), 2);

  // An id of an older render reaches the same button as drawn now; an id never given finds nothing.
  EXPECT_TRUE(renderer.dispatch(event(PageEvent::Kind::Click, staleId)));
  EXPECT_EQ(counter.count, 3);
  EXPECT_FALSE(renderer.dispatch(event(PageEvent::Kind::Click, 99999)));
  EXPECT_EQ(counter.count, 3);
}

// A list whose rows come and go between the render the page showed and the one
// C++ holds now: a click made on the older render runs the handler of the same
// element in the newer one, found by the row's key, or by position without one;
// an element that is gone or now reads differently gets no click.
TEST(PageRendererTest, AClickOnAnEarlierRenderRunsTheSameElementsHandlerNow) {
  struct ListView {
    std::vector<std::string> rows;
    std::string clicked;
    bool confirming = false;
    Node view() {
      Node list = el("ul");
      for (const std::string& row : rows)
        list.add(el("li")
                     .key("row-" + row)
                     .add(el("button").onClick([this, row] { clicked = row; }).text("Open " + row)));
      return el("div").add({
          std::move(list),
          el("button")
              .onClick([this] { clicked = confirming ? "confirmed" : "asked"; })
              .text(confirming ? "Confirm delete" : "Delete"),
          el("button").label("Close").onClick([this] { clicked = "closed"; }).text("\u00d7"),
      });
    }
  };
  TestLoop loop;
  TestPage page;
  ListView list;
  list.rows = {"a", "b"};
  PageRenderer renderer(loop, page, [&] { return list.view(); });
  page.load();
  renderer.renderNow();
  auto idOf = [&](const std::string& name) { return std::stoull(page.button(name)->attr("data-on-click")); };
  const std::uint64_t openB = idOf("Open b"), del = idOf("Delete"), close = idOf("Close");

  struct Step {
    const char* name;
    std::vector<std::string> rowsNow;
    bool confirmingNow;
    std::uint64_t clickedId;
    bool handled;
    const char* clicked;
  };
  const Step steps[] = {
      {"a row inserted before the keyed row", {"z", "a", "b"}, false, openB, true, "b"},
      {"the keyed row gone", {"z", "a"}, false, openB, false, ""},
      {"an unkeyed button at its place", {"a"}, false, close, true, "closed"},
      {"a button whose text changed", {"a"}, true, del, false, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    list.rows = step.rowsNow;
    list.confirming = step.confirmingNow;
    list.clicked.clear();
    renderer.renderNow();
    EXPECT_EQ(renderer.dispatch(event(PageEvent::Kind::Click, step.clickedId)), step.handled);
    EXPECT_EQ(list.clicked, step.clicked);
  }
}

// A key the screen ignores changes nothing, so the page gets no render; a key
// it acts on renders once.
TEST(PageRendererTest, AHandledEventThatChangedNothingRendersNothing) {
  struct Field {
    std::string committed;
    Node view() {
      return el("div").add({
          el("input").label("Line").onKeyDown([this](const PageEvent& e) {
            if (e.key == "Enter") committed = e.value;
          }),
          el("p").text("Committed: " + committed),
      });
    }
  };
  TestLoop loop;
  TestPage page;
  Field field;
  PageRenderer renderer(loop, page, [&] { return field.view(); });
  Sink sink(renderer);
  page.connect(sink);
  page.load();
  ASSERT_EQ(page.renderCount(), 1);

  PageEvent key = event(PageEvent::Kind::KeyDown, std::stoull(page.field("Line")->attr("data-on-keydown")), "dentist");
  key.key = "a";
  EXPECT_TRUE(renderer.dispatch(key));
  loop.runPending();
  EXPECT_EQ(page.renderCount(), 1);

  key.key = "Enter";
  EXPECT_TRUE(renderer.dispatch(key));
  loop.runPending();
  EXPECT_EQ(page.renderCount(), 2);
  EXPECT_EQ(page.text(), "Committed: dentist");

  // A reloaded page is empty: it gets the page again, changed or not.
  page.load();
  EXPECT_EQ(page.renderCount(), 3);
}

// Hands every render to a test page and notes what each was for: a region's
// name, or "" for the whole page.
class RecordingSurface final : public PageSurface {
 public:
  explicit RecordingSurface(TestPage& page) : page_(page) {}
  void render(const std::string& html) override {
    sent.push_back("");
    page_.render(html);
  }
  void renderRegion(const std::string& region, const std::string& html) override {
    sent.push_back(region);
    page_.renderRegion(region, html);
  }
  std::vector<std::string> sent;

 private:
  TestPage& page_;
};

// A window of regions gets what changed: a keystroke in the overlay that
// changes only the overlay sends the overlay's content alone, a change in two
// regions those two, a change outside the regions the whole page again.
TEST(PageRendererTest, WhatChangedIsSentAndNothingElse) {
  struct Window {
    std::string typed, status = "live", heading = "Agenda", layout = "wide";
    Node view() {
      return el("div").cls(layout).add({
          el("main").region("main").add(el("h2").text(heading)),
          el("div").region("overlay").add({
              el("input").label("Quick add").onInput([this](const std::string& v) { typed = v; }),
              el("p").text("Preview: " + typed),
          }),
          el("div").region("status").text(status),
      });
    }
  };
  TestLoop loop;
  TestPage page;
  RecordingSurface surface(page);
  Window window;
  PageRenderer renderer(loop, surface, [&] { return window.view(); });
  Sink sink(renderer);
  page.connect(sink);
  page.load();
  ASSERT_EQ(surface.sent, std::vector<std::string>{""});

  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> sent;
    const char* text;
  };
  const Step steps[] = {
      {"a keystroke in the overlay",
       [&] { EXPECT_TRUE(page.input(page.field("Quick add"), "dentist")); }, {"overlay"},
       "Agenda Preview: dentist live"},
      {"nothing changed", [&] { renderer.invalidate(); }, {}, "Agenda Preview: dentist live"},
      {"the status line",
       [&] {
         window.status = "offline";
         renderer.invalidate();
       },
       {"status"}, "Agenda Preview: dentist offline"},
      {"two regions",
       [&] {
         window.status = "live";
         window.heading = "Tasks";
         renderer.invalidate();
       },
       {"main", "status"}, "Tasks Preview: dentist live"},
      {"outside the regions",
       [&] {
         window.layout = "narrow";
         renderer.invalidate();
       },
       {""}, "Tasks Preview: dentist live"},
  };
  for (const Step& step : steps) {
    surface.sent.clear();
    step.change();
    loop.runPending();
    EXPECT_EQ(surface.sent, step.sent) << step.name;
    EXPECT_EQ(page.text(), step.text) << step.name;
  }
  // The overlay's field is the one the page shows after its region came alone.
  EXPECT_TRUE(page.input(page.field("Quick add"), "dentist at 3"));
  loop.runPending();
  EXPECT_EQ(page.text(), "Tasks Preview: dentist at 3 live");
}

// A window whose regions are drawn by a source: each region shows a piece of
// state with a version of its own, and counts how often it was drawn.
class Regions final : public RegionSource {
 public:
  std::string heading = "Agenda", typed, status = "live", layout = "wide";
  Version headingVersion, typedVersion, statusVersion;
  bool panelShown = false;
  std::map<std::string, int> handledIn;

  Node frame() {
    return el("div").cls(layout).add(
        {regionPlace("main"), regionPlace("panel"), regionPlace("overlay"), regionPlace("status")});
  }
  std::uint64_t regionVersion(std::string_view region) override {
    if (region == "main" || region == "panel") return headingVersion.value();
    if (region == "overlay") return typedVersion.value();
    return statusVersion.value();
  }
  Node drawRegion(std::string_view region) override {
    if (region == "main") {
      return el("main").add({el("h2").text(heading),
                             el("button").text("Open").onClick([this] { panelShown = true; })});
    }
    if (region == "panel") return panelShown ? el("aside").text("Panel of " + heading) : fragment();
    if (region == "overlay") {
      return el("div").add({
          el("input").label("Quick add").onInput([this](const std::string& v) { typed = v; }),
          el("p").text("Preview: " + typed),
      });
    }
    return el("p").text(status);
  }
  void regionHandled(std::string_view region) override {
    ++handledIn[std::string(region)];
    // The main area's handlers change what the main area and the panel show.
    if (region == "main") headingVersion.bump();
    if (region == "overlay") typedVersion.bump();
  }
};

// Only the regions whose version moved are drawn again, and the page is sent
// what they changed; the page then shows what a render of everything from
// scratch gives, byte for byte.
TEST(PageRendererTest, RegionsFromASourceAreDrawnAgainOnlyWhenTheirVersionMoved) {
  TestLoop loop;
  TestPage page;
  RecordingSurface surface(page);
  Regions window;
  PageRenderer renderer(loop, surface, [&] { return window.frame(); }, &window);
  Sink sink(renderer);
  page.connect(sink);
  page.load();
  ASSERT_EQ(surface.sent, std::vector<std::string>{""});
  EXPECT_EQ(page.text(), "Agenda Open Preview: live");

  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> drawn;  // the regions drawn again
    std::vector<std::string> sent;
    const char* text;
  };
  const Step steps[] = {
      {"a keystroke in the overlay", [&] { EXPECT_TRUE(page.input(page.field("Quick add"), "dentist")); },
       {"overlay"}, {"overlay"}, "Agenda Open Preview: dentist live"},
      {"a render asked for with no version moved", [&] { renderer.scheduleRender(); }, {}, {},
       "Agenda Open Preview: dentist live"},
      {"the status line",
       [&] {
         window.status = "offline";
         window.statusVersion.bump();
         renderer.scheduleRender();
       },
       {"status"}, {"status"}, "Agenda Open Preview: dentist offline"},
      {"a click in the main area shows the panel (outside any region so far: the whole page)",
       [&] { EXPECT_TRUE(page.click(page.button("Open"))); }, {"main", "panel"}, {""},
       "Agenda Open Panel of Agenda Preview: dentist offline"},
      {"the heading, shown in two regions",
       [&] {
         window.heading = "Tasks";
         window.headingVersion.bump();
         renderer.scheduleRender();
       },
       {"main", "panel"}, {"main", "panel"}, "Tasks Open Panel of Tasks Preview: dentist offline"},
      {"everything asked for", [&] { renderer.invalidate(); }, {"main", "panel", "overlay", "status"}, {},
       "Tasks Open Panel of Tasks Preview: dentist offline"},
      {"the frame",
       [&] {
         window.layout = "narrow";
         renderer.scheduleRender();
       },
       {}, {""}, "Tasks Open Panel of Tasks Preview: dentist offline"},
  };
  const std::vector<std::string> names = {"main", "panel", "overlay", "status"};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::map<std::string, int> before;
    for (const std::string& name : names) before[name] = renderer.regionDrawCount(name);
    surface.sent.clear();
    step.change();
    loop.runPending();
    std::vector<std::string> drawn;
    for (const std::string& name : names) {
      if (renderer.regionDrawCount(name) != before[name]) drawn.push_back(name);
    }
    EXPECT_EQ(drawn, step.drawn);
    EXPECT_EQ(surface.sent, step.sent);
    EXPECT_EQ(page.text(), step.text);
    // What the page shows is what drawing everything afresh gives.
    TestPage fresh;
    PageRenderer scratch(loop, fresh, [&] { return window.frame(); }, &window);
    scratch.renderNow();
    EXPECT_EQ(renderer.shownPage(), fresh.html());
  }
  EXPECT_EQ(window.handledIn, (std::map<std::string, int>{{"main", 1}, {"overlay", 1}}));
}

// A region's handler ids are its own: the same whether the regions before it
// in the frame are there or not, and the same in every render.
TEST(PageRendererTest, ARegionsHandlerIdsDoNotDependOnWhereItStands) {
  TestLoop loop;
  TestPage page;
  Regions window;
  bool withMain = true;
  PageRenderer renderer(
      loop, page,
      [&] {
        Node frame = el("div");
        if (withMain) frame.add(regionPlace("main"));
        return frame.add(regionPlace("overlay"));
      },
      &window);
  renderer.renderNow();
  const std::string id = page.field("Quick add")->attr("data-on-input");
  withMain = false;
  renderer.renderNow();
  EXPECT_EQ(page.field("Quick add")->attr("data-on-input"), id);
  EXPECT_TRUE(renderer.dispatch(event(PageEvent::Kind::Input, std::stoull(id), "pack")));
  EXPECT_EQ(window.typed, "pack");
}

TEST(PageRendererTest, PostedRenderDoesNothingAfterDestruction) {
  TestLoop loop;
  TestPage page;
  {
    PageRenderer renderer(loop, page, [] { return el("p"); });
    renderer.invalidate();
  }
  loop.runPending();
  EXPECT_EQ(page.renderCount(), 0);
}

TEST(LifetimeGuardTest, WrappedCallbacksStopWithTheirOwner) {
  int calls = 0;
  std::function<void(int)> later;
  {
    LifetimeGuard guard;
    later = guard.wrap([&](int n) { calls += n; });
    later(2);
  }
  later(5);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace elvane::ui
