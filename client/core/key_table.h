// KeyTable: the member names of records, each held once and named by a small
// number.
//
// Records keep their member names as 16-bit key numbers (record.h), so the
// 21 names of a task are stored once for the whole program rather than once
// per record, and a field is found by comparing numbers. The table only grows,
// and it is bounded: at most `capacity` names, each at most kMaxKeyLength
// bytes. A name the table cannot take (it is full, or the name is long) gets no
// number; records then spell that name out in their own block, and every
// reader finds it just the same. So a server that sends endless distinct names
// costs memory only in the records that carry them, never in the table.
//
//   KeyTable& keys = KeyTable::shared();
//   std::optional<KeyId> title = keys.intern("title");   // 0, 1, ... or none when full/long
//   keys.find("title");                                   // the same number, or none
//   keys.name(*title);                                    // "title"
//
// Numbers are never reused or moved, and a name's text stays where it is for
// the table's lifetime. Thread-safe: sync pages are read into records on the
// network thread while the UI thread reads and builds records; finding a name
// takes no lock, adding one takes a short one. Each thread remembers the names
// it found last (a few hundred, in a small cache of its own), so a name met
// again, as every record of a page meets the same few, costs one comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace elvane {

using KeyId = std::uint16_t;

class KeyTable {
 public:
  static constexpr std::size_t kDefaultCapacity = 4096;
  static constexpr std::size_t kMaxKeyLength = 64;

  explicit KeyTable(std::size_t capacity = kDefaultCapacity);
  KeyTable(const KeyTable&) = delete;
  KeyTable& operator=(const KeyTable&) = delete;
  ~KeyTable();

  // The program's table, which every record built without a table of its own
  // uses. It lives as long as the program.
  static KeyTable& shared();

  // The number of key, adding it when it is new and there is room; none when
  // the table is full or the key is longer than kMaxKeyLength.
  std::optional<KeyId> intern(std::string_view key) { return given(internNumber(key)); }

  // The number of key when the table holds it.
  std::optional<KeyId> find(std::string_view key) const { return given(findNumber(key)); }

  // The name of a number the table gave out.
  std::string_view name(KeyId id) const { return names_[id]; }

  std::size_t size() const { return size_.load(std::memory_order_acquire); }
  std::size_t capacity() const { return capacity_; }

 private:
  // The slot holding key, or the empty slot where it would go.
  std::size_t slotOf(std::string_view key, std::size_t hash) const;
  // The number of a name, or kNoNumber. The work is done on plain numbers and
  // only the inline readers above make the optional, so a caller gets it in a
  // register rather than through memory.
  static constexpr std::uint32_t kNoNumber = 0xFFFFFFFF;
  static std::optional<KeyId> given(std::uint32_t number) {
    if (number == kNoNumber) return std::nullopt;
    return static_cast<KeyId>(number);
  }
  std::uint32_t findNumber(std::string_view key) const;  // through this thread's cache
  std::uint32_t findInTable(std::string_view key) const;
  std::uint32_t internNumber(std::string_view key);

  std::uint32_t serial_;  // tells this table's entries in the threads' caches from another's

  // Sized once for the whole capacity, so nothing ever moves under a reader.
  std::size_t capacity_;
  std::size_t slotCount_;
  std::unique_ptr<std::string_view[]> names_;            // by number; written before its slot
  std::unique_ptr<std::atomic<std::uint32_t>[]> slots_;  // number + 1, or 0 when empty
  std::atomic<std::size_t> size_{0};

  std::mutex adding_;  // one writer at a time; guards chunks_
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunkUsed_ = 0;
};

}  // namespace elvane
