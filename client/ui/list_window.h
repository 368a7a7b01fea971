// ListWindow: a long list drawn as the rows in view and a margin of rows on
// either side, with spacers standing in for the rest so the list keeps its
// scroll height.
//
// The page reports where the list stands in the box it scrolls in (a Viewport
// event: how far its top is above the box's top, the box's height, the rows'
// average height as drawn, and the key of the row holding the focus); the
// window keeps the latest report, and a render draws from it:
// 1. the rows from a margin above the view to a margin below it (kMargin rows,
//    widened to whole blocks of kBlock so a scroll of a few pixels draws the
//    same rows and the page is sent nothing);
// 2. the row under focus wherever it is, and kFocusMargin rows on either side
//    of it, so the focus never falls out of the page while the view is
//    elsewhere and Tab from it still reaches the next row; the same for a row
//    the list's owner pins (one it is about to focus, such as a row a link
//    opened);
// 3. between and around them, one spacer (an <li> hidden from assistive
//    technology) as tall as the rows it stands for.
// Each row drawn carries its place in the whole list (aria-posinset, counted
// from 1, and aria-setsize), so a screen reader tells "12 of 5,000" however
// few rows are drawn.
// The margin is there for the keyboard: Tab and the arrow keys move into rows
// that are drawn, and the browser scrolls each one into view, which reports
// the view again and draws the rows after it before they are reached.
//
// Until the first report the view is taken as kAssumedViewRows rows from the
// top. A window is kept by the list's owner for as long as it shows the list.
//
//   ui::ListWindow window;                          // a member of the owner
//   Node list = el("ul").cls("tasks");
//   window.addRows(list, tasks.size(),
//                  [&](std::size_t i) { return taskLine(tasks[i]); },
//                  [&](std::size_t i, std::string_view key) { return key == "task-" + tasks[i].id; });
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "client/ui/view.h"

namespace elvane::ui {

class ListWindow {
 public:
  static constexpr std::size_t kMargin = 40;
  static constexpr std::size_t kBlock = 20;
  static constexpr std::size_t kFocusMargin = 5;
  static constexpr std::size_t kAssumedViewRows = 40;
  static constexpr double kAssumedRowHeight = 32;

  using RowAt = std::function<Node(std::size_t index)>;
  using RowHasKey = std::function<bool(std::size_t index, std::string_view key)>;

  // The rows of [first, last) to draw, by the latest report.
  struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
  };
  Span span(std::size_t count) const;

  // Adds to list (a <ul> or <ol>) the rows to draw out of count, made by
  // rowAt, and the spacers; hasKey tells whether row i carries a key (the one
  // the page reports focused, or pinnedKey). The list takes the handler that
  // keeps the window's report up to date.
  void addRows(Node& list, std::size_t count, const RowAt& rowAt, const RowHasKey& hasKey,
               std::string_view pinnedKey = {});

  // Takes the page's report (a Viewport event). The rows' height is taken
  // when it differs from the one in use by more than a tenth, so spacers
  // that a render resizes do not move the rows under the view back and forth.
  void report(const PageEvent& event);

  const std::string& focusedKey() const { return focusedKey_; }

 private:
  double top_ = 0;
  double height_ = 0;
  double rowHeight_ = 0;
  std::string focusedKey_;
};

}  // namespace elvane::ui
