// HandlerTable: the event handlers of the latest render, by the ids the HTML
// carries in its data-on-* attributes.
//
// Ids grow across renders and are never reused. A render can race the user:
// the page may send an event with the id of an element from one of the last
// few renders, which the newer render has drawn again with a new id. Each
// handler is therefore registered with the element's place (see renderHtml:
// its key or position, its tag, label and own text, and the event kind), and
// an event with an older id runs the handler registered at the same place in
// the latest render. An id whose place the latest render no longer has (or
// has twice), or that is older than the remembered renders, finds nothing and
// the event is ignored.
//
//   HandlerTable table;
//   std::string html = renderHtml(view, table);   // fills the table
//   table.dispatch(event);                          // false: unknown id or kind
//   table.clear();                                  // before the next render
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "client/ui/view.h"

namespace elvane::ui {

class HandlerTable {
 public:
  // How many earlier renders' ids are still matched by place.
  static constexpr std::size_t kRememberedRenders = 8;

  // Drops every handler (the next render registers its own); their ids are
  // remembered by place for kRememberedRenders renders.
  void clear();

  // Registers a handler and returns its id (never 0). `place` identifies the
  // element across renders; empty: the handler is found by its id alone.
  std::uint64_t add(EventKind kind, EventHandler fn, std::string place = {});

  // Calls the handler with the event's id when it was registered for the
  // event's kind, or the latest render's handler at the place of an earlier
  // render's id. Returns whether one was called.
  bool dispatch(const PageEvent& event) const;

  std::size_t size() const { return handlers_.size(); }

 private:
  struct Entry {
    Handler handler;
    std::string place;
  };
  const Entry* find(std::uint64_t id) const;

  std::uint64_t nextId_ = 1;
  std::unordered_map<std::uint64_t, Entry> handlers_;
  // Latest render: place -> id; 0 for a place drawn more than once.
  std::unordered_map<std::string, std::uint64_t> byPlace_;
  // Earlier renders, newest first: id -> place.
  std::deque<std::unordered_map<std::uint64_t, std::string>> earlier_;
};

// The handler kind a page event is meant for; false for Ready, Command and OpenExternal.
bool eventKindOf(PageEvent::Kind kind, EventKind& out);

}  // namespace elvane::ui
