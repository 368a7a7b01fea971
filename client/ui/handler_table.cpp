#include "client/ui/handler_table.h"

#include <utility>

namespace elvane::ui {

std::uint64_t HandlerTable::add(EventKind kind, EventHandler fn) {
  std::uint64_t id = nextId_++;
  handlers_.emplace(id, Handler{kind, std::move(fn)});
  return id;
}

bool HandlerTable::dispatch(const PageEvent& event) const {
  EventKind kind;
  if (!eventKindOf(event.kind, kind)) return false;
  auto it = handlers_.find(event.handler);
  if (it == handlers_.end() || it->second.kind != kind || !it->second.fn) return false;
  // Copy the closure: the handler may trigger a render that clears the table.
  EventHandler fn = it->second.fn;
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
