// RecordMap: the records of one entity kind, by id, in first-insertion order.
//
// A RecordMap is a value: copying one is O(1) and the copies share their
// contents; changing a copy never shows in another (see persistent_tree.h). A
// change costs O(log n) and copies only a few tree nodes, never the map.
// Records are whole JSON objects held behind shared pointers and are never
// modified in place: a change always stores a whole new record.
//
// Order: ids are kept in the order in which they were first inserted.
// Replacing a record keeps its place; an id that is removed and inserted again
// goes to the end.
//
//   RecordMap tasks;
//   tasks.put("t1", Json{{"id", "t1"}, {"title", "Pack"}});
//   RecordMap before = tasks;                    // a snapshot, O(1)
//   tasks.erase("t1");                           // before still holds t1
//   if (const Json* t = before.find("t1")) { … }
//   for (const RecordMap::Entry& e : before) { use(e.id, *e.record); }
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/core/json.h"
#include "client/core/persistent_tree.h"

namespace elvane {

// One whole record as the server sent it (or as an optimistic change built it).
using Record = std::shared_ptr<const Json>;

namespace internal {

// Gives back the spare room the parser's growing lists left in every object and
// array of a record that is about to be held for long (a record of 21 fields
// otherwise keeps room for 32).
inline void releaseSpareCapacity(Json& value) {
  if (value.is_object()) {
    auto& fields = value.get_ref<Json::object_t&>();
    for (auto& field : fields) releaseSpareCapacity(field.second);
    fields.shrink_to_fit();
    return;
  }
  if (value.is_array()) {
    auto& items = value.get_ref<Json::array_t&>();
    for (Json& item : items) releaseSpareCapacity(item);
    items.shrink_to_fit();
  }
}

}  // namespace internal

class RecordMap {
 public:
  struct Entry {
    std::string id;
    Record record;
  };

 private:
  struct Placed {
    std::uint64_t position;  // key into order_
    Record record;
  };
  using ById = internal::PersistentTree<std::string, Placed>;
  using ByPosition = internal::PersistentTree<std::uint64_t, Entry>;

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
    reference operator*() const { return inner_->second; }
    pointer operator->() const { return &inner_->second; }
    Iterator& operator++() {
      ++inner_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++inner_;
      return before;
    }
    bool operator==(const Iterator& other) const { return inner_ == other.inner_; }

   private:
    friend class RecordMap;
    explicit Iterator(ByPosition::Iterator inner) : inner_(std::move(inner)) {}
    ByPosition::Iterator inner_;
  };

  std::size_t size() const { return byId_.size(); }
  bool empty() const { return byId_.empty(); }
  Iterator begin() const { return Iterator(order_.begin()); }
  Iterator end() const { return Iterator(order_.end()); }

  // The record under id, or nullptr.
  const Json* find(std::string_view id) const {
    const Placed* placed = byId_.find(id);
    return placed ? placed->record.get() : nullptr;
  }

  // The shared record under id (to keep it, or to put it back later), or null.
  Record get(std::string_view id) const {
    const Placed* placed = byId_.find(id);
    return placed ? placed->record : nullptr;
  }

  bool contains(std::string_view id) const { return byId_.find(id) != nullptr; }

  // Stores record under id: in its old place when id is present, else at the end.
  void put(const std::string& id, Record record) {
    if (const Placed* placed = byId_.find(id)) {
      std::uint64_t position = placed->position;
      order_.insertOrAssign(position, Entry{id, record});
      byId_.insertOrAssign(id, Placed{position, std::move(record)});
      return;
    }
    std::uint64_t position = nextPosition_++;
    order_.insertOrAssign(position, Entry{id, record});
    byId_.insertOrAssign(id, Placed{position, std::move(record)});
  }

  // Stores a record given by value; its lists keep no spare room.
  void put(const std::string& id, Json record) {
    internal::releaseSpareCapacity(record);
    put(id, std::make_shared<const Json>(std::move(record)));
  }

  // Removes id. Returns false (and changes nothing) when it is absent.
  bool erase(std::string_view id) {
    const Placed* placed = byId_.find(id);
    if (placed == nullptr) return false;
    std::uint64_t position = placed->position;
    byId_.erase(id);
    order_.erase(position);
    return true;
  }

  // True when both maps are the very same contents, unchanged since one was
  // copied from the other.
  bool sameContentsAs(const RecordMap& other) const {
    return byId_.sharesRootWith(other.byId_) && order_.sharesRootWith(other.order_);
  }

 private:
  ById byId_;
  ByPosition order_;
  std::uint64_t nextPosition_ = 0;
};

}  // namespace elvane
