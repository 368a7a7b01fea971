#include "client/ui/list_window.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

// A spacer carries a key after the row it stands beside, so the page's morph
// never takes the spacer below the rows for the one above them (and moves
// every row, the focused one too, to make it fit).
Node spacer(std::size_t rows, double rowHeight, std::string_view side, const Node& row) {
  const long pixels = std::lround(static_cast<double>(rows) * rowHeight);
  return el("li")
      .key(std::string(side) + std::string(row.attributes().find("data-key").value_or("")))
      .attr("aria-hidden", "true")
      .attr("style", "display:block;height:" + std::to_string(pixels) + "px;margin:0;padding:0;border:0");
}

// A row telling assistive technology where it stands in the whole list, as
// the rows drawn are only some of it.
Node placed(Node row, std::size_t index, std::size_t count) {
  return std::move(row).attr("aria-posinset", std::to_string(index + 1)).attr("aria-setsize", std::to_string(count));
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

void ListWindow::addRows(Node& list, std::size_t count, const RowAt& rowAt, const RowHasKey& hasKey,
                         std::string_view pinnedKey) {
  list.on(EventKind::Viewport, [this](const PageEvent& event) { report(event); });
  const Span drawn = span(count);

  // 1.-2. The rows in view and those around the focused and the pinned row,
  //       in order, overlapping runs joined.
  std::vector<Rows> parts{{drawn.first, drawn.last}};
  for (std::string_view key : {std::string_view(focusedKey_), pinnedKey}) {
    if (key.empty()) continue;
    std::size_t at = count;
    for (std::size_t i = drawn.first; i < drawn.last && at == count; ++i)
      if (hasKey(i, key)) at = i;
    for (std::size_t i = 0; i < count && at == count; ++i)
      if ((i < drawn.first || i >= drawn.last) && hasKey(i, key)) at = i;
    if (at < count)
      parts.push_back({at > kFocusMargin ? at - kFocusMargin : 0, std::min(count, at + kFocusMargin + 1)});
  }
  std::sort(parts.begin(), parts.end(), [](const Rows& a, const Rows& b) { return a.first < b.first; });

  // 3. Spacers for the rows between and around them.
  const double rowHeight = rowHeight_ > 0 ? rowHeight_ : kAssumedRowHeight;
  std::size_t next = 0;
  for (const Rows& part : parts) {
    if (part.last <= next || part.first >= part.last) continue;
    const std::size_t first = std::max(part.first, next);
    Node row = placed(rowAt(first), first, count);
    if (first > next) list.add(spacer(first - next, rowHeight, "gap-before-", row));
    list.add(std::move(row));
    for (std::size_t i = first + 1; i < part.last; ++i) list.add(placed(rowAt(i), i, count));
    next = part.last;
  }
  if (count > next && !list.children().empty())
    list.add(spacer(count - next, rowHeight, "gap-after-", list.children().back()));
}

void ListWindow::report(const PageEvent& event) {
  top_ = event.top;
  height_ = event.height;
  if (event.rowHeight > 0 && std::abs(event.rowHeight - rowHeight_) > rowHeight_ / 10)
    rowHeight_ = std::round(event.rowHeight * 4) / 4;
  focusedKey_ = event.value;
}

}  // namespace elvane::ui
