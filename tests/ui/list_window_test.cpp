/*
 * Checks which rows of a long list get drawn for a given scroll position, and that spacers stand
 * in for the rest. A viewport event is built by hand and given to a window, either directly or
 * through the handler that the rendered list carries. The window then adds its rows to a fresh
 * list node, and a helper turns that node's children into one line of text to compare. The window
 * keeps the last report between draws, so a report has to come before the draw it should affect.
 */
#include "client/ui/list_window.h"

#include <gtest/gtest.h>

#include <string>

#include "client/ui/handler_table.h"
#include "client/ui/html.h"

namespace elvane::ui {
namespace {

// The handler id is left unset, which is enough when the event goes straight to the window; a test
// that dispatches through a table fills it in first. The focused value is a row's key, such as
// "r900".
PageEvent viewport(double top, double height, double rowHeight, std::string focused = "") {
  PageEvent e;
  e.kind = PageEvent::Kind::Viewport;
  e.top = top;
  e.height = height;
  e.rowHeight = rowHeight;
  e.value = std::move(focused);
  return e;
}

std::string keyOf(std::size_t i) { return "r" + std::to_string(i); }

// The list as drawn out of count rows, in order: runs of rows as "rows 60-179"
// and spacers as "spacer 1920px" (each keyed after the row beside it).
std::string drawn(ListWindow& window, std::size_t count, std::string_view pinned = {}) {
  Node list = el("ul");
  // The window draws a row by index alone, and uses the second callback to ask whether a given
  // index holds a given key.
  window.addRows(
      list, count, [](std::size_t i) { return el("li").key(keyOf(i)).text("Row"); },
      [](std::size_t i, std::string_view key) { return key == keyOf(i); }, pinned);
  std::string out;
  long runStart = -1, runEnd = -1;
  // Called at each spacer and once after the loop, since the last run may have no spacer behind
  // it. Does nothing when no run is open, as when a spacer comes first.
  auto endRun = [&] {
    if (runStart < 0) return;
    out += (out.empty() ? "" : ", ") + std::string("rows ") + std::to_string(runStart) + "-" + std::to_string(runEnd);
    runStart = -1;
  };
  for (const Node& child : list.children()) {
    const std::string key(child.attributes().find("data-key").value_or(""));
    if (!child.attributes().find("aria-hidden")) {
      const long row = std::stol(key.substr(1));
      // Each row tells its place in the whole list.
      EXPECT_EQ(child.attributes().find("aria-posinset").value_or(""), std::to_string(row + 1)) << key;
      EXPECT_EQ(child.attributes().find("aria-setsize").value_or(""), std::to_string(count)) << key;
      if (runStart < 0) runStart = row;
      runEnd = row;
      continue;
    }
    endRun();
    std::string style(child.attributes().find("style").value_or(""));
    const std::size_t at = style.find("height:");
    // From "height:1920px" this skips the 7 characters of "height:" and takes what stands before
    // "px", giving 1920.
    out += (out.empty() ? "" : ", ") + std::string("spacer ") +
           style.substr(at + 7, style.find("px", at) - at - 7) + "px";
    EXPECT_EQ(child.attributes().find("aria-hidden").value_or(""), "true");
    // Only a spacer that closes the list is keyed after the row before it; one at the start or
    // between runs takes the row that follows.
    const std::string neighbour = &child == &list.children().back() ? "gap-after-" : "gap-before-";
    EXPECT_EQ(key.rfind(neighbour, 0), 0u) << key;
  }
  endRun();
  return out;
}

// With 32px rows, a top of 3200 puts row 100 first in view, and 640px shows 20 rows. Drawing
// starts 40 rows earlier, at 60, so the first spacer is 60 * 32 = 1920px. A focused or pinned row
// brings five neighbours on each side: r900 gives 895-905, and r180 gives 175-185, which joins
// 60-179 into one run.
TEST(ListWindowTest, DrawsTheRowsInViewWithAMarginAndSpacersForTheRest) {
  struct Case {
    const char* name;
    std::size_t count;
    std::optional<PageEvent> report;
    const char* expected;
    const char* pinned = "";
  } cases[] = {
      {"before any report: the top", 1000, std::nullopt, "rows 0-79, spacer 29440px"},
      {"a short list whole", 50, std::nullopt, "rows 0-49"},
      {"scrolled to row 100", 1000, viewport(3200, 640, 32), "spacer 1920px, rows 60-179, spacer 26240px"},
      {"a few pixels further: the same rows", 1000, viewport(3210, 640, 32),
       "spacer 1920px, rows 60-179, spacer 26240px"},
      {"taller rows", 1000, viewport(4000, 640, 40), "spacer 2400px, rows 60-159, spacer 33600px"},
      {"the list starting below the view", 1000, viewport(-500, 640, 32), "rows 0-59, spacer 30080px"},
      {"at the end", 1000, viewport(31360, 640, 32), "spacer 30080px, rows 940-999"},
      {"the focused row far from the view", 1000, viewport(3200, 640, 32, "r900"),
       "spacer 1920px, rows 60-179, spacer 22880px, rows 895-905, spacer 3008px"},
      {"the focused row above the view", 1000, viewport(16000, 640, 32, "r3"),
       "rows 0-8, spacer 14432px, rows 460-579, spacer 13440px"},
      {"the focused row at the edge of the view", 1000, viewport(3200, 640, 32, "r180"),
       "spacer 1920px, rows 60-185, spacer 26048px"},
      {"a focus the list does not hold", 1000, viewport(3200, 640, 32, "elsewhere"),
       "spacer 1920px, rows 60-179, spacer 26240px"},
      {"a pinned row before any report", 1000, std::nullopt, "rows 0-79, spacer 16000px, rows 580-590, spacer 13088px",
       "r585"},
      {"the focused and a pinned row", 1000, viewport(3200, 640, 32, "r900"),
       "rows 0-5, spacer 1728px, rows 60-179, spacer 22880px, rows 895-905, spacer 3008px", "r0"},
  };
  for (const Case& c : cases) {
    // A new window for each case, so no report or row height carries over. Without a report the
    // rows count as 32px: 920 undrawn rows make 29440px.
    ListWindow window;
    if (c.report) window.report(*c.report);
    EXPECT_EQ(drawn(window, c.count, c.pinned), c.expected) << c.name;
  }
}

// The page's report reaches the window through the list's handler; a row
// height that differs from the one in use by less than a tenth is not taken,
// so the spacers a render resizes cannot move the rows back and forth.
TEST(ListWindowTest, TheListsHandlerTakesThePagesReport) {
  ListWindow window;
  Node list = el("ul");
  window.addRows(list, 1000, [](std::size_t i) { return el("li").key(keyOf(i)); },
                 [](std::size_t, std::string_view) { return false; });
  HandlerTable table;
  const std::string html = renderHtml(std::move(list), table);
  const std::size_t at = html.find("data-on-viewport=\"");
  ASSERT_NE(at, std::string::npos) << html;
  PageEvent report = viewport(3200, 640, 32);
  // The 18 characters skipped are the attribute name, the equals sign and the opening quote;
  // stoull stops at the closing quote.
  report.handler = std::stoull(html.substr(at + 18));
  ASSERT_TRUE(table.dispatch(report));
  EXPECT_EQ(drawn(window, 1000), "spacer 1920px, rows 60-179, spacer 26240px");

  // 33 is about 3% more than 32, so 32 stays in use; at 33px the 60 rows above would need 1980px.
  window.report(viewport(3200, 640, 33));
  EXPECT_EQ(drawn(window, 1000), "spacer 1920px, rows 60-179, spacer 26240px");
}

}  // namespace
}  // namespace elvane::ui
