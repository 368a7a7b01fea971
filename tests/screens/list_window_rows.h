// Reading a long list drawn through a ui::ListWindow, for the screens' tests:
// what it draws, as a line, and the page's report of where it stands.
//
//   EXPECT_EQ(drawnRows(*list, 3000), "rows 1-80, spacer 93440px");
//   host.handlePageEvent(viewportOf(*list, 32 * 2000, 600, 32, "event-e2001"));
#pragma once

#include <string>

#include "client/ui/page_protocol.h"
#include "tests/support/test_page.h"

namespace elvane::screens::testing {

// The list's children in order: runs of rows as "rows 41-160" by their place
// in the whole list (aria-posinset), spacers as "spacer 1280px". Rows that do
// not tell their place (a heading row, a note) are "row"; a row telling a
// list size other than setSize is "size N". A row out of order breaks its run.
inline std::string drawnRows(const ui::DomNode& list, std::size_t setSize) {
  std::string out;
  long runStart = -1, runEnd = -1;
  auto put = [&](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
  auto endRun = [&] {
    if (runStart >= 0) put("rows " + std::to_string(runStart) + "-" + std::to_string(runEnd));
    runStart = -1;
  };
  for (const auto& child : list.children) {
    if (child->isText()) continue;
    if (child->attr("aria-hidden") == "true") {
      endRun();
      const std::string style = child->attr("style");
      const std::size_t at = style.find("height:");
      put("spacer " + (at == std::string::npos ? "?" : style.substr(at + 7, style.find("px", at) - at - 7)) + "px");
      continue;
    }
    if (!child->has("aria-posinset")) {
      endRun();
      put("row");
      continue;
    }
    if (child->attr("aria-setsize") != std::to_string(setSize)) {
      endRun();
      put("size " + child->attr("aria-setsize"));
      continue;
    }
    const long place = std::stol(child->attr("aria-posinset"));
    if (runStart >= 0 && place != runEnd + 1) endRun();
    if (runStart < 0) runStart = place;
    runEnd = place;
  }
  endRun();
  return out;
}

// The page's report for the list: its top `top` pixels above the top of the
// box it scrolls in, the box `height` tall, its rows `rowHeight` tall, the
// focus in the row keyed focusedKey (or none).
inline ui::PageEvent viewportOf(const ui::DomNode& list, double top, double height, double rowHeight,
                                std::string focusedKey = "") {
  ui::PageEvent e;
  e.kind = ui::PageEvent::Kind::Viewport;
  e.handler = std::stoull(list.attr("data-on-viewport"));
  e.top = top;
  e.height = height;
  e.rowHeight = rowHeight;
  e.value = std::move(focusedKey);
  return e;
}

}  // namespace elvane::screens::testing
