// RecordMap: the records of one entity kind, by id, in first-insertion order.
//
// A RecordMap is a value: copying one is O(1) and the copies share their
// contents; changing a copy never shows in another. Records (record.h) are
// immutable and shared; a change always stores a whole new record.
//
// Order: ids are kept in the order in which they were first inserted.
// Replacing a record keeps its place; an id that is removed and inserted again
// goes to the end.
//
//   RecordMap tasks;
//   tasks.put("t1", Json{{"id", "t1"}, {"title", "Pack"}});
//   RecordMap before = tasks;                    // a snapshot, O(1)
//   tasks.erase("t1");                           // before still holds t1
//   if (RecordValue t = before.find("t1")) { … textOr(t, "title") … }
//   for (const RecordMap::Entry& e : before) { use(e.id, *e.record); }
//
// How it is built: two arrays cut into chunks of 64 slots, each chunk shared
// between copies until one of them changes it. The order array holds the
// entries by position (a removed entry leaves an empty slot until the array is
// compacted); the index is an open-addressing hash table from id to position.
// A change copies the two short arrays of chunk pointers once (when they are
// shared) and each chunk it touches once, so a page of 500 changes copies what
// it touches and nothing else; a lookup is one hash and a probe or two.
// Growing the index and compacting the order array make new arrays for this
// map only: copies taken before (a store snapshot, an optimistic change's
// rollback) keep theirs and stay valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "client/core/json.h"
#include "client/core/record.h"

namespace elvane {

class RecordMap {
 public:
  struct Entry {
    std::string_view id;  // the record's own id text (valid while the record is held)
    Record record;
  };

 private:
  static constexpr std::uint32_t kChunk = 64;
  struct OrderChunk {
    Entry slot[kChunk];  // an empty slot has no record
  };
  struct IndexChunk;
  template <typename Chunk>
  using Chunks = std::vector<std::shared_ptr<Chunk>>;

 public:
  // Walks the entries in first-insertion order.
  class Iterator {
   public:
    using value_type = Entry;
    using reference = const Entry&;
    using pointer = const Entry*;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    Iterator() = default;
    reference operator*() const { return slot(); }
    pointer operator->() const { return &slot(); }
    Iterator& operator++() {
      ++position_;
      skipEmpty();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return position_ == other.position_; }
    // The entry's place in the order: it keeps it while it stays (see changesSince).
    std::uint32_t position() const { return position_; }

   private:
    friend class RecordMap;
    Iterator(const Chunks<OrderChunk>* chunks, std::uint32_t position, std::uint32_t end)
        : chunks_(chunks), position_(position), end_(end) {
      skipEmpty();
    }
    const Entry& slot() const { return (*chunks_)[position_ / kChunk]->slot[position_ % kChunk]; }
    void skipEmpty() {
      while (position_ < end_ && !slot().record) ++position_;
    }
    const Chunks<OrderChunk>* chunks_ = nullptr;
    std::uint32_t position_ = 0;
    std::uint32_t end_ = 0;
  };

  RecordMap();
  ~RecordMap();
  RecordMap(const RecordMap&);
  RecordMap& operator=(const RecordMap&);
  RecordMap(RecordMap&&) noexcept;
  RecordMap& operator=(RecordMap&&) noexcept;

  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  Iterator begin() const { return Iterator(order_.get(), 0, next_); }
  Iterator end() const { return Iterator(order_.get(), next_, next_); }

  // The record under id as a view, or an absent view.
  RecordValue find(std::string_view id) const { return get(id).value(); }

  // The record under id (to keep it, or to put it back later), or a null Record.
  Record get(std::string_view id) const;

  bool contains(std::string_view id) const { return static_cast<bool>(get(id)); }

  // Stores record under id: in its old place when id is present, else at the
  // end. A record filed under another id is filed under this one.
  void put(std::string_view id, Record record);

  // Stores a record built from Json.
  void put(std::string_view id, const Json& record) { put(id, Record::fromJson(id, record)); }

  // Removes id. Returns false (and changes nothing) when it is absent.
  bool erase(std::string_view id);

  // True when both maps are the very same contents, unchanged since one was
  // copied from the other.
  bool sameContentsAs(const RecordMap& other) const {
    return order_ == other.order_ && index_ == other.index_;
  }

  // An entry that differs between an earlier copy and this map: before or
  // after is null for an id added or removed; position is the entry's place
  // in the order (as Iterator::position() gives it).
  struct Change {
    std::uint32_t position;
    Record before;
    Record after;
  };

  // What changed since `earlier`, a copy this map was made from, found by
  // comparing the shared chunks (unchanged ones are skipped whole), in order
  // of position. Nothing when the two cannot be compared entry by entry: a map
  // not copied from the other, or one whose order was compacted since (every
  // position may have moved); the caller then reads the whole map.
  std::optional<std::vector<Change>> changesSince(const RecordMap& earlier) const;

 private:
  struct Probe;

  Probe probe(std::string_view id, std::size_t hash) const;
  Entry& ownSlot(std::uint32_t position);
  IndexChunk& ownIndexChunk(std::uint32_t at);
  void rebuild();

  std::shared_ptr<Chunks<OrderChunk>> order_;
  std::shared_ptr<Chunks<IndexChunk>> index_;
  std::uint64_t layout_ = 0;  // changes when positions are given out afresh (rebuild); copies share it
  std::uint32_t next_ = 0;   // order positions used, empty slots included
  std::uint32_t live_ = 0;   // entries held
  std::uint32_t used_ = 0;   // index slots not empty (removed ones included)
  std::uint32_t slots_ = 0;  // index slots, a power of two (0 before the first put)
};

}  // namespace elvane
