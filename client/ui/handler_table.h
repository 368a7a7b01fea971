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
#include <string_view>
#include <utility>
#include <vector>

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
  // element across renders (the handlers of one element, added one after
  // another, share it); empty: the handler is found by its id alone.
  std::uint64_t add(EventKind kind, EventHandler fn, std::string_view place = {});

  // Calls the handler with the event's id when it was registered for the
  // event's kind, or the latest render's handler at the place of an earlier
  // render's id. Returns whether one was called.
  bool dispatch(const PageEvent& event) const;

  std::size_t size() const { return entries_.size(); }

 private:
  static constexpr std::uint32_t kNoPlace = UINT32_MAX;

  // The places of one render, written back to back.
  struct Places {
    std::string text;
    std::vector<std::uint32_t> ends;  // place i is text[ends[i - 1], ends[i])
    std::size_t size() const { return ends.size(); }
    std::string_view operator[](std::size_t i) const {
      const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
      return std::string_view(text).substr(begin, ends[i] - begin);
    }
    void clear() {
      text.clear();
      ends.clear();
    }
  };
  struct Entry {
    Handler handler;
    std::uint32_t place = kNoPlace;  // in places_
  };
  // The latest render's index entry: a place's hash, the handler's kind and its id.
  struct PlaceId {
    std::size_t hash;
    EventKind kind;
    std::uint64_t id;
    bool sameSlot(const PlaceId& other) const { return hash == other.hash && kind == other.kind; }
    bool operator<(const PlaceId& other) const {
      if (hash != other.hash) return hash < other.hash;
      if (kind != other.kind) return kind < other.kind;
      return id < other.id;
    }
  };
  // What is kept of an earlier render: each id's place and kind.
  struct EarlierRender {
    std::uint64_t firstId = 0;
    std::vector<std::pair<std::uint32_t, EventKind>> slots;  // slots[id - firstId]
    Places places;
  };

  const Entry* find(std::uint64_t id) const;
  const Entry* latestAt(std::string_view place, EventKind kind) const;

  std::uint64_t nextId_ = 1;
  // Latest render: entries_[id - firstId_] (ids are given out one after
  // another) and the places of its elements.
  std::uint64_t firstId_ = 1;
  std::vector<Entry> entries_;
  Places places_;
  // Its places by hash and kind, built when first searched: only an event
  // from an earlier render searches it, so a render pays for no index.
  mutable std::vector<PlaceId> byPlace_;
  mutable bool indexed_ = false;
  // Earlier renders, newest first.
  std::deque<EarlierRender> earlier_;
};

// The handler kind a page event is meant for; false for Ready, Command and OpenExternal.
bool eventKindOf(PageEvent::Kind kind, EventKind& out);

}  // namespace elvane::ui
