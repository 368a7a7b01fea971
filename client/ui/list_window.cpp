#include "client/ui/list_window.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace elvane::ui {
namespace {

// Rows [first, last) of a list.
struct Rows {
  std::size_t first;
  std::size_t last;
};

// How many whole rows of `height` fit in `pixels` (rounded down, 0 below 0),
// as a count no larger than `limit`.
std::size_t rowsIn(double pixels, double height, std::size_t limit) {
  const double rows = std::floor(pixels / height);
  if (!(rows > 0)) return 0;
  return rows >= static_cast<double>(limit) ? limit : static_cast<std::size_t>(rows);
}

Node spacer(std::size_t rows, double rowHeight) {
  const long pixels = std::lround(static_cast<double>(rows) * rowHeight);
  return el("li").attr("aria-hidden", "true").attr(
      "style", "display:block;height:" + std::to_string(pixels) + "px;margin:0;padding:0;border:0");
}

}  // namespace

ListWindow::Span ListWindow::span(std::size_t count) const {
  const double rowHeight = rowHeight_ > 0 ? rowHeight_ : kAssumedRowHeight;
  const std::size_t above = rowsIn(top_, rowHeight, count);
  const std::size_t inView =
      height_ > 0 ? rowsIn(height_ + std::min(top_, 0.0), rowHeight, count) + 1 : kAssumedViewRows;
  std::size_t first = above > kMargin ? above - kMargin : 0;
  first -= first % kBlock;
  std::size_t last = std::min(count, above + inView + kMargin);
  last = std::min(count, (last + kBlock - 1) / kBlock * kBlock);
  return {std::min(first, last), last};
}

void ListWindow::addRows(Node& list, std::size_t count, const RowAt& rowAt, const RowHasKey& hasKey) {
  list.on(EventKind::Viewport, [this](const PageEvent& event) { report(event); });
  const Span drawn = span(count);

  // 1.-2. The rows in view and those around the focused one, in order.
  Rows parts[2] = {{drawn.first, drawn.last}, {0, 0}};
  std::size_t partCount = 1;
  if (!focusedKey_.empty()) {
    std::size_t focused = count;
    for (std::size_t i = drawn.first; i < drawn.last && focused == count; ++i)
      if (hasKey(i, focusedKey_)) focused = i;
    for (std::size_t i = 0; i < count && focused == count; ++i)
      if ((i < drawn.first || i >= drawn.last) && hasKey(i, focusedKey_)) focused = i;
    if (focused < count) {
      const Rows around{focused > kFocusMargin ? focused - kFocusMargin : 0, std::min(count, focused + kFocusMargin + 1)};
      if (around.last < drawn.first) {
        parts[1] = parts[0];
        parts[0] = around;
        partCount = 2;
      } else if (around.first > drawn.last) {
        parts[1] = around;
        partCount = 2;
      } else {
        parts[0] = {std::min(around.first, drawn.first), std::max(around.last, drawn.last)};
      }
    }
  }

  // 3. Spacers for the rows between and around them.
  const double rowHeight = rowHeight_ > 0 ? rowHeight_ : kAssumedRowHeight;
  std::size_t next = 0;
  for (std::size_t p = 0; p < partCount; ++p) {
    if (parts[p].first > next) list.add(spacer(parts[p].first - next, rowHeight));
    for (std::size_t i = parts[p].first; i < parts[p].last; ++i) list.add(rowAt(i));
    next = parts[p].last;
  }
  if (count > next) list.add(spacer(count - next, rowHeight));
}

void ListWindow::report(const PageEvent& event) {
  top_ = event.top;
  height_ = event.height;
  if (event.rowHeight > 0 && std::abs(event.rowHeight - rowHeight_) > rowHeight_ / 10)
    rowHeight_ = std::round(event.rowHeight * 4) / 4;
  focusedKey_ = event.value;
}

}  // namespace elvane::ui
