// HandlerTable: the event handlers of the latest render, by the ids the HTML
// carries in its data-on-* attributes.
//
// An id is derived from the element's place (see renderHtml: its key or
// position, its tag, label and own text) and the event kind, so the same
// element drawn again gets the same id and renders byte for byte the same: the
// page's morph passes it by. A render can race the user: the page may send an
// event with an id of a render it showed before this one. An element that was
// drawn again unchanged still carries that id and takes the event; one that is
// gone, or now reads differently (other text, another label), carries another
// id, and the event finds nothing and is ignored.
//
//   HandlerTable table;
//   std::string html = renderHtml(view, table);   // fills the table
//   table.dispatch(event);                          // false: unknown id or kind
//   table.clear();                                  // before the next render
//
// A row shown again (RenderedRow) lends its handlers: the table holds the row
// until it is cleared and calls them where they are, so showing it copies no
// closure.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/ui/view.h"

namespace elvane::ui {

class HandlerTable {
 public:
  // Drops every handler and every row held (the next render registers its own).
  void clear();

  // Registers a handler for the element whose place hashes to `place` and
  // returns its id: a number from 1 to 2^53 - 1 (the page reads it exactly),
  // the same for the same place and kind in every render. When one render has
  // that id already (an element drawn twice at one place), the later one gets
  // the next free number of a sequence that also follows from the place.
  std::uint64_t add(EventKind kind, EventHandler fn, std::uint64_t place);
  // The same for a handler that stays where it is: fn must live until the
  // table is cleared (its owner is held, see hold()).
  std::uint64_t addLent(EventKind kind, const EventHandler* fn, std::uint64_t place);
  // Keeps owner (a row whose handlers were lent) until the table is cleared.
  void hold(std::shared_ptr<const void> owner) { held_.push_back(std::move(owner)); }

  struct Registered {
    std::uint64_t id;
    EventKind kind;
    friend bool operator==(const Registered&, const Registered&) = default;
  };
  // The ids and kinds registered since the last clear(), in their order.
  std::vector<Registered> registered() const;

  // Calls the handler with the event's id when it was registered for the
  // event's kind. Returns whether one was called.
  bool dispatch(const PageEvent& event) const;

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint64_t id;
    EventKind kind;
    const EventHandler* lent;  // null: the handler is own
    EventHandler own;
    const EventHandler& fn() const { return lent ? *lent : own; }
  };
  // Open addressing over entries_: a slot holds an entry's index + 1 (0: empty).
  const Entry* find(std::uint64_t id) const;
  void grow();
  // The id for place and kind that no entry has yet, and the free slot it goes in.
  std::uint64_t freeId(EventKind kind, std::uint64_t place, std::size_t& slot);

  std::vector<Entry> entries_;
  std::vector<std::shared_ptr<const void>> held_;
  std::vector<std::uint32_t> slots_;  // a power of two, at most half full
};

// A place's hash, built from its parts one after another.
class PlaceHash {
 public:
  void add(std::string_view text);
  void add(char c);
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0x243F6A8885A308D3ull;
};

// The handler kind a page event is meant for; false for Ready, Command and OpenExternal.
bool eventKindOf(PageEvent::Kind kind, EventKind& out);

}  // namespace elvane::ui
