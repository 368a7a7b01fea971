// RowCache: the rows of a long list as they were last written out
// (RenderedRow), so that a render shows an unchanged row for a lookup and a
// copy of its HTML instead of building and writing its tree.
//
// A row is kept under its key with what it was made from: its record, a stamp
// of whatever else it shows (its calendar's colour, whether it has the focus,
// …) and the context of the whole list (zone, locale). It is shown again while
// all three are the same: the record the very same block or one of the same
// content (a list fetched again), the stamp equal byte for byte, the context
// unchanged since the last render (another context drops every row). A row
// not shown by a render is dropped at its end, so the cache holds the rows of
// the latest render and no more.
//
// The record a row's handlers act on is a slot the cache shares with them
// (RowRecord): when the row is shown again for another block of the same
// content, the slot takes the newer block, so a click hands on the record the
// list holds now.
//
//   rows.begin(zone + '\n' + locale);
//   std::shared_ptr<const RenderedRow> row = rows.find(key, event, stamp).row;
//   if (!row) {
//     RowRecord slot = std::make_shared<Record>(event);
//     row = renderRow(buildRow(slot));              // its handlers read *slot
//     rows.keep(key, slot, stamp, row);
//   }
//   list.add(Node::rendered(row));
//   …
//   rows.end();                                     // drops the rows not shown
//
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/core/record.h"
#include "client/ui/rendered_row.h"

namespace elvane::ui {

using RowRecord = std::shared_ptr<Record>;

class RowCache {
 public:
  // Starts a render. A context other than the last render's drops every row.
  void begin(std::string_view context);
  struct Found {
    std::shared_ptr<const RenderedRow> row;  // null when none is kept
    RowRecord record;                        // the record its handlers act on
  };
  // The row kept under key for a record of the same content and the same
  // stamp, or none. A row found is kept through this render.
  Found find(std::string_view key, const Record& record, std::string_view stamp);
  // Keeps row under key, made from *record and stamp, in place of the one before.
  void keep(std::string_view key, RowRecord record, std::string_view stamp,
            std::shared_ptr<const RenderedRow> row);
  // Ends a render: the rows it did not find or keep are dropped.
  void end();

  // Between renders, for a list that shows the rows of its last render again
  // with a few of them changed: puts row in place of the one kept under key,
  // as shown by that render.
  void replace(std::string_view key, RowRecord record, std::string_view stamp,
               std::shared_ptr<const RenderedRow> row);

  // The rows kept.
  std::size_t size() const { return rows_.size(); }

 private:
  struct Kept {
    RowRecord record;
    std::string stamp;
    std::shared_ptr<const RenderedRow> row;
    std::uint64_t render = 0;  // the last render that showed it
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  using Rows = std::unordered_map<std::string, Kept, KeyHash, std::equal_to<>>;

  // The kept row under key, or null: first looked for where the last render
  // showed its n-th row (a list mostly shows its rows in the same order
  // again), then by key.
  Rows::value_type* lookUp(std::string_view key);
  // Marks the row shown by this render, in its order.
  void shown(Rows::value_type& row);

  Rows rows_;  // its nodes stay where they are, so the orders below can point at them
  std::vector<Rows::value_type*> lastOrder_, order_;
  std::string context_;
  std::uint64_t render_ = 0;
  std::size_t shownRows_ = 0;  // distinct rows shown by this render
};

}  // namespace elvane::ui
