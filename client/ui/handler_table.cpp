/*
 * Registers one render's handlers under consecutive ids and runs the one a page event names. An id
 * of the latest render indexes its entry directly; an older one is turned back into its place and
 * kind, which are then searched for in the latest render. Clearing between renders moves the
 * places and kinds into the history but drops the closures, so an old id can only run a current
 * handler.
 */
#include "client/ui/handler_table.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace elvane::ui {

void HandlerTable::clear() {
  // The oldest render's lists, emptied, take the next render's places.
  EarlierRender render;
  if (earlier_.size() == kRememberedRenders) {
    render = std::move(earlier_.back());
    earlier_.pop_back();
    render.slots.clear();
  }
  render.firstId = firstId_;
  for (const Entry& entry : entries_) render.slots.emplace_back(entry.place, entry.handler.kind);
  // In exchange places_ takes the recycled render's buffers, whose capacity then serves the next
  // render.
  std::swap(render.places, places_);
  places_.clear();
  earlier_.push_front(std::move(render));
  entries_.clear();  // keeps its capacity for the next render
  byPlace_.clear();
  indexed_ = false;
  // Entries are found at id - firstId_, so the emptied table must start at the next id. After ids
  // 1 to 3, the remembered render keeps firstId 1 with three slots and firstId_ becomes 4.
  firstId_ = nextId_;
}

std::uint64_t HandlerTable::add(EventKind kind, EventHandler fn, std::string_view place) {
  std::uint64_t id = nextId_++;
  std::uint32_t placeIndex = kNoPlace;
  if (!place.empty()) {
    // Only the last place is compared, so handlers share one copy of the text when they are added
    // in a row.
    if (places_.size() == 0 || places_[places_.size() - 1] != place) {
      places_.text += place;
      places_.ends.push_back(static_cast<std::uint32_t>(places_.text.size()));
    }
    placeIndex = static_cast<std::uint32_t>(places_.size() - 1);
  }
  entries_.push_back(Entry{Handler{kind, std::move(fn)}, placeIndex});
  indexed_ = false;
  return id;
}

// The latest render's handler of kind at place, when exactly one element was
// drawn there. Two places with one hash count as one drawn twice: neither is matched.
const HandlerTable::Entry* HandlerTable::latestAt(std::string_view place, EventKind kind) const {
  if (!indexed_) {
    byPlace_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& entry = entries_[i];
      if (entry.place == kNoPlace) continue;
      byPlace_.push_back({std::hash<std::string_view>{}(places_[entry.place]), entry.handler.kind, firstId_ + i});
    }
    std::sort(byPlace_.begin(), byPlace_.end());
    indexed_ = true;
  }
  // Real ids start at 1, so id 0 sorts ahead of them and lower_bound lands on the slot's first
  // entry.
  const PlaceId wanted{std::hash<std::string_view>{}(place), kind, 0};
  auto first = std::lower_bound(byPlace_.begin(), byPlace_.end(), wanted);
  if (first == byPlace_.end() || !first->sameSlot(wanted)) return nullptr;
  if (auto next = first + 1; next != byPlace_.end() && next->sameSlot(wanted)) return nullptr;
  const Entry& entry = entries_[first->id - firstId_];
  // Different places can share a hash, so the text itself decides.
  return places_[entry.place] == place ? &entry : nullptr;
}

const HandlerTable::Entry* HandlerTable::find(std::uint64_t id) const {
  // The first test keeps the unsigned subtraction from wrapping for older ids.
  if (id >= firstId_ && id - firstId_ < entries_.size()) return &entries_[id - firstId_];
  for (const EarlierRender& render : earlier_) {
    if (id < render.firstId || id - render.firstId >= render.slots.size()) continue;
    // Id 2 of a render that began at 1 is slot 1. Place indexes belong to their own render, so the
    // search goes by the place's text.
    const auto [place, kind] = render.slots[id - render.firstId];
    return place == kNoPlace ? nullptr : latestAt(render.places[place], kind);
  }
  return nullptr;
}

bool HandlerTable::dispatch(const PageEvent& event) const {
  EventKind kind;
  if (!eventKindOf(event.kind, kind)) return false;
  const Entry* entry = find(event.handler);
  if (!entry || !handlesEvent(entry->handler.kind, kind, event.key) || !entry->handler.fn) return false;
  // Copy the closure: the handler may trigger a render that clears the table.
  EventHandler fn = entry->handler.fn;
  fn(event);
  return true;
}

// Leaves out unwritten when it returns false, so callers must test the result before reading it.
bool eventKindOf(PageEvent::Kind kind, EventKind& out) {
  switch (kind) {
    case PageEvent::Kind::Click:
      out = EventKind::Click;
      return true;
    case PageEvent::Kind::Input:
      out = EventKind::Input;
      return true;
    case PageEvent::Kind::Change:
      out = EventKind::Change;
      return true;
    case PageEvent::Kind::KeyDown:
      out = EventKind::KeyDown;
      return true;
    case PageEvent::Kind::FocusOut:
      out = EventKind::FocusOut;
      return true;
    case PageEvent::Kind::Submit:
      out = EventKind::Submit;
      return true;
    case PageEvent::Kind::Ready:
    case PageEvent::Kind::Command:
    case PageEvent::Kind::OpenExternal:
      return false;
  }
  return false;
}

}  // namespace elvane::ui
