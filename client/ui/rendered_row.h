// RenderedRow: one row of a list written out as HTML once, with its handlers,
// to be shown again without building or writing its tree.
//
// Every handler of a row stands inside a keyed element of it (Node::key; most
// often the row itself is keyed), so the places of its handlers follow from
// the keys and not from where the row stands in the page (see renderHtml):
// drawn again anywhere, it writes the same HTML with the same handler ids as
// the tree it was made from would. Its ids are given when it is shown, by the
// handler table of that render, and written into the HTML at the marks kept
// for them; so two rows that would claim the same id are told apart as they
// would be drawn fresh.
//
// A row made from a tree holding rows shown again (a day holding its events)
// keeps those rows as they are and writes them where they stand: making it
// copies neither their HTML nor their handlers.
//
//   std::shared_ptr<const RenderedRow> row =
//   renderRow(el("li").key("event-e1").onClick(open).text("Dentist")); list.add(Node::rendered(row)); //
//   costs a copy of its HTML and its handlers' entries
//
// A row holds no region (Node::region). It is immutable once made and shared:
// a render's handler table holds the rows it showed until it is cleared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/ui/view.h"

namespace elvane::ui {

struct RenderedRow {
  struct RowHandler {
    EventKind kind;
    std::uint64_t place;  // the element's place, as renderHtml hashes it
    EventHandler fn;
  };
  // What is written at an offset of html: the id of handlers[index], or the whole of rows[index].
  struct Mark {
    std::uint32_t offset;
    std::uint32_t index;
    bool row;
  };

  std::string html;                                      // without the ids and the rows inside
  std::vector<RowHandler> handlers;                      // its own, in document order
  std::vector<std::shared_ptr<const RenderedRow>> rows;  // the rows inside it, in document order
  std::vector<Mark> marks;                               // in the order of their offsets
};

// Writes a row as renderHtml would, keeping its handlers (html.cpp).
std::shared_ptr<const RenderedRow> renderRow(Node&& row);

}  // namespace elvane::ui
