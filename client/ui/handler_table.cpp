#include "client/ui/handler_table.h"

#include <utility>

namespace elvane::ui {

void HandlerTable::clear() {
  std::unordered_map<std::uint64_t, std::string> places;
  for (auto& [id, entry] : handlers_) {
    if (!entry.place.empty()) places.emplace(id, std::move(entry.place));
  }
  earlier_.push_front(std::move(places));
  if (earlier_.size() > kRememberedRenders) earlier_.pop_back();
  handlers_.clear();
  byPlace_.clear();
}

std::uint64_t HandlerTable::add(EventKind kind, EventHandler fn, std::string place) {
  std::uint64_t id = nextId_++;
  if (!place.empty()) {
    place += '|';
    place += eventAttribute(kind);
    auto [it, inserted] = byPlace_.emplace(place, id);
    if (!inserted) it->second = 0;  // two elements at one place: neither is matched by place
  }
  handlers_.emplace(id, Entry{Handler{kind, std::move(fn)}, std::move(place)});
  return id;
}

const HandlerTable::Entry* HandlerTable::find(std::uint64_t id) const {
  if (auto it = handlers_.find(id); it != handlers_.end()) return &it->second;
  for (const auto& render : earlier_) {
    auto old = render.find(id);
    if (old == render.end()) continue;
    auto now = byPlace_.find(old->second);
    if (now == byPlace_.end() || now->second == 0) return nullptr;
    return &handlers_.at(now->second);
  }
  return nullptr;
}

bool HandlerTable::dispatch(const PageEvent& event) const {
  EventKind kind;
  if (!eventKindOf(event.kind, kind)) return false;
  const Entry* entry = find(event.handler);
  if (!entry || entry->handler.kind != kind || !entry->handler.fn) return false;
  // Copy the closure: the handler may trigger a render that clears the table.
  EventHandler fn = entry->handler.fn;
  fn(event);
  return true;
}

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
