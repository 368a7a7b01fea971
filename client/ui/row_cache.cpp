/*
 * Keeps rendered rows by key between renders and drops those a render did not use. Between begin()
 * and end(), find() returns a row whose stamp and content still match, and keep() stores a new
 * one. Both note it in order_, which the next render reads as lastOrder_.
 */
#include "client/ui/row_cache.h"

#include <utility>

namespace elvane::ui {

void RowCache::begin(std::string_view context) {
  ++render_;
  shownRows_ = 0;
  // The last render's order: rows it showed, none dropped since.
  std::swap(lastOrder_, order_);
  order_.clear();
  if (context != context_) {
    rows_.clear();
    // Its pointers led into rows_, just cleared.
    lastOrder_.clear();
    context_.assign(context);
  }
}

RowCache::Rows::value_type* RowCache::lookUp(std::string_view key) {
  const std::size_t n = order_.size();
  // Tries the last render's row at this position first: after a, b, c, a render showing a then c
  // meets b at position 1 and searches rows_.
  if (n < lastOrder_.size() && lastOrder_[n]->first == key) return lastOrder_[n];
  auto it = rows_.find(key);
  return it == rows_.end() ? nullptr : &*it;
}

void RowCache::shown(Rows::value_type& row) {
  if (row.second.render != render_) {
    row.second.render = render_;
    ++shownRows_;
  }
  order_.push_back(&row);
}

RowCache::Found RowCache::find(std::string_view key, const Record& record, std::string_view stamp) {
  Rows::value_type* found = lookUp(key);
  if (!found) return {};
  Kept& kept = found->second;
  if (kept.stamp != stamp || !kept.record->sameContent(record)) return {};
  *kept.record = record;  // the newest block of that content, for the row's handlers
  shown(*found);
  return {kept.row, kept.record};
}

void RowCache::keep(std::string_view key, RowRecord record, std::string_view stamp,
                    std::shared_ptr<const RenderedRow> row) {
  auto it = rows_.find(key);
  if (it == rows_.end()) it = rows_.emplace(std::string(key), Kept{}).first;
  // Carried over so shown() counts a row once per render.
  const std::uint64_t render = it->second.render;
  it->second = Kept{std::move(record), std::string(stamp), std::move(row), render};
  shown(*it);
}

void RowCache::replace(std::string_view key, RowRecord record, std::string_view stamp,
                       std::shared_ptr<const RenderedRow> row) {
  auto it = rows_.find(key);
  if (it == rows_.end()) it = rows_.emplace(std::string(key), Kept{}).first;
  it->second = Kept{std::move(record), std::string(stamp), std::move(row), render_};
}

void RowCache::end() {
  if (shownRows_ == rows_.size()) return;  // every row was shown
  // Entries in order_ carry this render's number, so their pointers outlive the sweep.
  std::erase_if(rows_, [this](const auto& entry) { return entry.second.render != render_; });
}

}  // namespace elvane::ui
