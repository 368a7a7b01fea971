/*
 * Stores a render's event handlers and finds them again by id when the page sends an event.
 * PlaceHash folds the parts of an element's place into one number. add and addLent have freeId mix
 * that with the kind into an unused id and an empty slot, then append the entry and point the slot
 * at it. dispatch goes the other way: event kind, id lookup, kind check, call. Ids depend on
 * place, kind and registration order, not on the table's size, so growing leaves them unchanged.
 */
#include "client/ui/handler_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace elvane::ui {
namespace {

constexpr std::uint64_t kIdMask = (std::uint64_t{1} << 53) - 1;

// The two halves of a 64 × 64-bit product folded together: one step of mixing
// that spreads every input bit over the result.
__extension__ using Wide = unsigned __int128;
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

constexpr std::uint64_t kLength = 0xA0761D6478BD642Full;
constexpr std::uint64_t kWord = 0xE7037ED1A0B428DBull;
constexpr std::uint64_t kChar = 0x8EBC6AF09C88C6E3ull;
constexpr std::uint64_t kKind = 0x589965CC75374CC3ull;
constexpr std::uint64_t kNext = 0x1D8E4E27C47D124Full;

// Zero is given up because the row writer in html.cpp reads an id of 0 as not yet registered.
inline std::uint64_t toId(std::uint64_t h) {
  const std::uint64_t id = h & kIdMask;
  return id == 0 ? 1 : id;
}

// Masking works as a remainder only while the slot count is a power of two.
inline std::size_t slotOf(std::uint64_t id, std::size_t mask) {
  return static_cast<std::size_t>(mix(id, kNext) & mask);
}

}  // namespace

void PlaceHash::add(std::string_view text) {
  // The length goes in first because the tail below is padded with zeros: "ab" and "ab" plus a NUL
  // give the same padded word and differ only here.
  h_ = mix(h_ ^ text.size(), kLength);
  const char* at = text.data();
  std::size_t left = text.size();
  for (; left >= 8; at += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    h_ = mix(h_ ^ word, kWord);
  }
  if (left == 0) return;
  std::uint64_t word = 0;
  std::memcpy(&word, at, left);
  h_ = mix(h_ ^ word, kWord);
}

void PlaceHash::add(char c) { h_ = mix(h_ ^ (static_cast<unsigned char>(c) | 0x100u), kChar); }

void HandlerTable::clear() {
  entries_.clear();  // each keeps its capacity for the next render
  // A stale slot would index into the emptied entries_.
  std::fill(slots_.begin(), slots_.end(), 0);
  held_.clear();
}

void HandlerTable::grow() {
  slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  // The ids are already distinct, so each entry takes the first empty slot without comparing.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = slotOf(entries_[i].id, mask);
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

std::uint64_t HandlerTable::freeId(EventKind kind, std::uint64_t place, std::size_t& slot) {
  // Growing comes before probing, as it moves slots. With 64 slots, the 33rd entry (66 > 64)
  // doubles them to 128; the empty half is what ends every probe loop.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::uint64_t id = toId(mix(place ^ (static_cast<std::uint64_t>(kind) + 1) * kKind, kKind));
  for (;;) {
    slot = slotOf(id, mask);
    bool taken = false;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
      if (entries_[slots_[slot] - 1].id == id) {
        taken = true;
        break;
      }
    }
    // slot is now the empty one that ended the probe; the caller must fill it before anything else
    // is added.
    if (!taken) return id;
    id = toId(mix(id, kNext));  // drawn twice at one place: the next of its sequence
  }
}

std::uint64_t HandlerTable::add(EventKind kind, EventHandler fn, std::uint64_t place) {
  std::size_t slot = 0;
  const std::uint64_t id = freeId(kind, place, slot);
  entries_.push_back(Entry{id, kind, nullptr, std::move(fn)});
  slots_[slot] = static_cast<std::uint32_t>(entries_.size());
  return id;
}

std::uint64_t HandlerTable::addLent(EventKind kind, const EventHandler* fn, std::uint64_t place) {
  std::size_t slot = 0;
  const std::uint64_t id = freeId(kind, place, slot);
  entries_.push_back(Entry{id, kind, fn, {}});
  slots_[slot] = static_cast<std::uint32_t>(entries_.size());
  return id;
}

std::vector<HandlerTable::Registered> HandlerTable::registered() const {
  std::vector<Registered> out;
  out.reserve(entries_.size());
  for (const Entry& entry : entries_) out.push_back({entry.id, entry.kind});
  return out;
}

const HandlerTable::Entry* HandlerTable::find(std::uint64_t id) const {
  // Before the first add there are no slots, and size() - 1 would wrap around.
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = slotOf(id, mask); slots_[slot] != 0; slot = (slot + 1) & mask) {
    const Entry& entry = entries_[slots_[slot] - 1];
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

bool HandlerTable::dispatch(const PageEvent& event) const {
  EventKind kind;
  if (!eventKindOf(event.kind, kind)) return false;
  const Entry* entry = find(event.handler);
  // Kinds are not compared for equality: an Activate handler's id is also written under
  // data-on-keydown, so the key counts too.
  if (!entry || !handlesEvent(entry->kind, kind, event.key) || !entry->fn()) return false;
  // Copy the closure: the handler may trigger a render that clears the table.
  EventHandler fn = entry->fn();
  // From here on entry may dangle.
  fn(event);
  return true;
}

// When the result is false, out is left unset.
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
    case PageEvent::Kind::Viewport:
      out = EventKind::Viewport;
      return true;
    case PageEvent::Kind::Ready:
    case PageEvent::Kind::Command:
    case PageEvent::Kind::OpenExternal:
      return false;
  }
  return false;
}

}  // namespace elvane::ui
