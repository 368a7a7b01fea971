// HandlerTable: the event handlers of the latest render, by the ids the HTML
// carries in its data-on-* attributes.
//
// Ids grow across renders and are never reused, so an event that refers to a
// handler of an older render finds nothing and is ignored.
//
//   HandlerTable table;
//   std::string html = renderHtml(view, table);   // fills the table
//   table.dispatch(event);                          // false: unknown id or kind
#pragma once

#include <cstdint>
#include <unordered_map>

#include "client/ui/view.h"

namespace elvane::ui {

class HandlerTable {
 public:
  // Drops every handler (the next render registers its own).
  void clear() { handlers_.clear(); }

  // Registers a handler and returns its id (never 0).
  std::uint64_t add(EventKind kind, EventHandler fn);

  // Calls the handler with the event's id when it was registered for the
  // event's kind. Returns whether one was called.
  bool dispatch(const PageEvent& event) const;

  std::size_t size() const { return handlers_.size(); }

 private:
  std::uint64_t nextId_ = 1;
  std::unordered_map<std::uint64_t, Handler> handlers_;
};

// The handler kind a page event is meant for; false for Ready, Command and OpenExternal.
bool eventKindOf(PageEvent::Kind kind, EventKind& out);

}  // namespace elvane::ui
