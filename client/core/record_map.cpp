/*
 * Implements the copy-on-write hash table behind RecordMap. A lookup hashes the id, lets probe()
 * walk the index to an order position and reads the entry there. A write probes the same way, then
 * reaches its slots through ownSlot() and ownIndexChunk(), which detach whatever another copy
 * still shares. rebuild() lays both arrays out afresh and stamps a new layout number;
 * changesSince() relies on that number, and on written chunks having new addresses, to compare two
 * copies cheaply.
 */
#include "client/core/record_map.h"

#include <algorithm>
#include <atomic>
#include <functional>

namespace elvane {

namespace {

constexpr std::uint32_t kEmpty = 0xFFFFFFFF;    // an index slot never used
constexpr std::uint32_t kRemoved = 0xFFFFFFFE;  // an index slot whose entry was removed

std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>{}(id); }
std::uint32_t tagOf(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// A chunk that only this map refers to, copied first when another map shares it.
template <typename Chunk>
Chunk& own(std::shared_ptr<Chunk>& chunk) {
  if (chunk.use_count() != 1) chunk = std::make_shared<Chunk>(*chunk);
  return *chunk;
}

}  // namespace

struct RecordMap::IndexChunk {
  IndexChunk() {
    // Position 0 is a real place in the order, so unused slots need the explicit kEmpty mark.
    std::fill(std::begin(position), std::end(position), kEmpty);
    std::fill(std::begin(tag), std::end(tag), 0u);
  }
  std::uint32_t position[kChunk];
  std::uint32_t tag[kChunk];  // high bits of the id's hash, to skip most comparisons
};

struct RecordMap::Probe {
  std::uint32_t position;  // of the id, or kEmpty when it is absent
  std::uint32_t at;        // the index slot holding it
  std::uint32_t free;      // the first slot on the way where it could go
};

RecordMap::RecordMap() = default;
RecordMap::~RecordMap() = default;
RecordMap::RecordMap(const RecordMap&) = default;
RecordMap& RecordMap::operator=(const RecordMap&) = default;
RecordMap::RecordMap(RecordMap&&) noexcept = default;
RecordMap& RecordMap::operator=(RecordMap&&) noexcept = default;

// Linear probing, wrapping at the end of the table. It needs slots_ to be non-zero and at least
// one kEmpty slot, or the loop would not end; callers check live_ or let put() make room first,
// and put() keeps at least half of the slots empty.
RecordMap::Probe RecordMap::probe(std::string_view id, std::size_t hash) const {
  std::uint32_t mask = slots_ - 1;
  std::uint32_t tag = tagOf(hash);
  std::uint32_t free = kEmpty;
  for (auto i = static_cast<std::uint32_t>(hash) & mask;; i = (i + 1) & mask) {
    const IndexChunk& chunk = *(*index_)[i / kChunk];
    std::uint32_t position = chunk.position[i % kChunk];
    if (position == kEmpty) return {kEmpty, i, free == kEmpty ? i : free};
    if (position == kRemoved) {
      // Remembers the first removed slot for reuse but walks on, since the id may still sit
      // further along the chain.
      if (free == kEmpty) free = i;
      continue;
    }
    if (chunk.tag[i % kChunk] == tag && (*order_)[position / kChunk]->slot[position % kChunk].id == id)
      return {position, i, free};
  }
}

Record RecordMap::get(std::string_view id) const {
  if (live_ == 0) return nullptr;
  Probe found = probe(id, hashOf(id));
  if (found.position == kEmpty) return nullptr;
  return (*order_)[found.position / kChunk]->slot[found.position % kChunk].record;
}

RecordMap::Entry& RecordMap::ownSlot(std::uint32_t position) {
  std::shared_ptr<Chunks<OrderChunk>>& chunks = order_;
  if (!chunks) chunks = std::make_shared<Chunks<OrderChunk>>();
  // The pointer array is detached before the chunk. Copying it raises the use count of every
  // chunk, so own() then sees the chunk as shared and copies it too; otherwise the write would
  // show in the other map.
  if (chunks.use_count() != 1) chunks = std::make_shared<Chunks<OrderChunk>>(*chunks);
  while (chunks->size() <= position / kChunk) chunks->push_back(std::make_shared<OrderChunk>());
  return own((*chunks)[position / kChunk]).slot[position % kChunk];
}

RecordMap::IndexChunk& RecordMap::ownIndexChunk(std::uint32_t at) {
  if (index_.use_count() != 1) index_ = std::make_shared<Chunks<IndexChunk>>(*index_);
  return own((*index_)[at / kChunk]);
}

void RecordMap::put(std::string_view id, Record record) {
  if (!record) return;
  // The entry's id is a view of the record's own text, so the record itself must carry the id it
  // is filed under.
  if (record.id() != id) record = record.withId(id);
  std::size_t hash = hashOf(id);
  if (live_ != 0) {
    Probe found = probe(id, hash);
    if (found.position != kEmpty) {
      Entry& slot = ownSlot(found.position);
      slot.record = std::move(record);
      // The old view pointed into the record just replaced, so it is taken again from the new one.
      slot.id = slot.record.id();
      return;
    }
  }

  // A new id: make room first (at most half of the index in use, few empty order slots).
  if ((used_ + 1) * 2 > slots_) rebuild();
  // Probed again because a rebuild moves the index slots.
  Probe found = probe(id, hash);
  std::uint32_t position = next_++;
  Entry& slot = ownSlot(position);
  slot.record = std::move(record);
  slot.id = slot.record.id();

  IndexChunk& chunk = ownIndexChunk(found.free);
  // A reused kRemoved slot is already counted in used_.
  if (chunk.position[found.free % kChunk] == kEmpty) ++used_;
  chunk.position[found.free % kChunk] = position;
  chunk.tag[found.free % kChunk] = tagOf(hash);
  ++live_;
}

bool RecordMap::erase(std::string_view id) {
  if (live_ == 0) return false;
  Probe found = probe(id, hashOf(id));
  if (found.position == kEmpty) return false;
  ownSlot(found.position) = Entry{};
  // Marked removed and not empty, because kEmpty would cut the chain for ids stored past this
  // slot. used_ stays as it is until the next rebuild.
  ownIndexChunk(found.at).position[found.at % kChunk] = kRemoved;
  --live_;
  // Compact once the empty order slots outnumber the entries.
  if (next_ - live_ > live_ + kChunk) rebuild();
  return true;
}

// New arrays for this map alone: the entries in order at positions 0, 1, …, and
// an index with room for as many again (so the next rebuild is far off).
void RecordMap::rebuild() {
  // Shared by all maps, so two maps have the same non-zero layout only when one was copied or
  // moved from the other, or both from a third.
  static std::atomic<std::uint64_t> layouts{0};
  layout_ = ++layouts;
  std::vector<Entry> entries;
  entries.reserve(live_);
  // Copied out while order_ and next_ still describe the old arrays; the copies hold the records,
  // which keeps the id views valid.
  for (const Entry& entry : *this) entries.push_back(entry);

  std::uint32_t slots = kChunk;
  while (slots < (live_ + 1) * 4) slots *= 2;
  order_ = std::make_shared<Chunks<OrderChunk>>();
  index_ = std::make_shared<Chunks<IndexChunk>>();
  index_->reserve(slots / kChunk);
  for (std::uint32_t i = 0; i < slots / kChunk; ++i) index_->push_back(std::make_shared<IndexChunk>());
  slots_ = slots;
  next_ = live_ = used_ = 0;

  std::uint32_t mask = slots_ - 1;
  for (Entry& entry : entries) {
    std::size_t hash = hashOf(entry.id);
    auto at = static_cast<std::uint32_t>(hash) & mask;
    while ((*index_)[at / kChunk]->position[at % kChunk] != kEmpty) at = (at + 1) & mask;
    IndexChunk& chunk = *(*index_)[at / kChunk];
    chunk.position[at % kChunk] = next_;
    chunk.tag[at % kChunk] = tagOf(hash);
    ownSlot(next_++) = std::move(entry);
    ++used_;
    ++live_;
  }
}

std::optional<std::vector<RecordMap::Change>> RecordMap::changesSince(const RecordMap& earlier) const {
  if (layout_ != earlier.layout_) return std::nullopt;
  std::vector<Change> changes;
  // Also covers two maps that were never filled, whose order_ is null.
  if (sameContentsAs(earlier)) return changes;
  const std::uint32_t end = std::max(next_, earlier.next_);
  auto slotOf = [](const RecordMap& map, std::uint32_t position) -> const Entry* {
    if (position >= map.next_) return nullptr;
    return &(*map.order_)[position / kChunk]->slot[position % kChunk];
  };
  for (std::uint32_t chunk = 0; chunk * kChunk < end; ++chunk) {
    const bool inBoth = chunk * kChunk < next_ && chunk * kChunk < earlier.next_;
    // A write to a shared chunk replaces it, so the same address means that no slot in it differs.
    if (inBoth && (*order_)[chunk] == (*earlier.order_)[chunk]) continue;
    // With end at 70, the second chunk is read from position 64 to 69.
    for (std::uint32_t position = chunk * kChunk; position < std::min(end, (chunk + 1) * kChunk); ++position) {
      const Entry* before = slotOf(earlier, position);
      const Entry* after = slotOf(*this, position);
      Record was = before ? before->record : Record();
      Record is = after ? after->record : Record();
      // One write copies a whole chunk, so its untouched neighbours turn up here as equal and are
      // left out.
      if (was == is) continue;
      changes.push_back({position, std::move(was), std::move(is)});
    }
  }
  return changes;
}

}  // namespace elvane
