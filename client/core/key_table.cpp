#include "client/core/key_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <utility>

namespace elvane {

namespace {

constexpr std::size_t kChunkBytes = 4096;

std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Every table gets its own serial, so a table made where an old one was
// never finds the old one's names in a thread's cache.
std::atomic<std::uint32_t> nextSerial{1};

// A thread's cache of the names it found last: 256 sets of two entries,
// indexed by a quick hash of the name, each entry pointing at the name's text
// in its table (which never moves). A miss only means the table is asked.
struct CachedName {
  const char* text = nullptr;
  std::uint32_t table = 0;
  std::uint16_t length = 0;
  KeyId id = 0;
};
constexpr int kCacheBits = 8;
struct CacheSet {
  CachedName recent;  // the name found last in this set
  CachedName older;
};
thread_local CacheSet cache[1 << kCacheBits];

std::uint64_t mixed(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// A hash of the length and the first and last bytes: cheap, and enough to
// tell the member names of records apart.
std::size_t cacheSetOf(std::string_view key) {
  const char* p = key.data();
  std::size_t n = key.size();
  std::uint64_t h = n;
  if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
    h ^= head ^ ((tail << 29) | (tail >> 35));
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    h ^= (std::uint64_t{head} << 32 | tail) << 3;
  } else if (n > 0) {
    h ^= (std::uint64_t{static_cast<unsigned char>(p[0])} | std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
          std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16)
         << 8;
  }
  return static_cast<std::size_t>(mixed(h) >> (64 - kCacheBits));
}

bool holds(const CachedName& cached, std::uint32_t table, std::string_view key) {
  return cached.table == table && cached.length == key.size() &&
         (key.empty() || std::memcmp(cached.text, key.data(), key.size()) == 0);
}

std::size_t slotCountFor(std::size_t capacity) {
  std::size_t slots = 16;
  while (slots < capacity * 2) slots *= 2;
  return slots;
}

}  // namespace

// Numbers from 0xFFF0 on are kept for the records' own marks.
KeyTable::KeyTable(std::size_t capacity)
    : serial_(nextSerial.fetch_add(1, std::memory_order_relaxed)),
      capacity_(std::min<std::size_t>(capacity, 0xFFF0)),
      slotCount_(slotCountFor(capacity_)),
      names_(std::make_unique<std::string_view[]>(capacity_ + 1)),
      slots_(std::make_unique<std::atomic<std::uint32_t>[]>(slotCount_)) {
  for (std::size_t i = 0; i < slotCount_; ++i) slots_[i].store(0, std::memory_order_relaxed);
}

KeyTable::~KeyTable() = default;

KeyTable& KeyTable::shared() {
  static KeyTable* table = new KeyTable();  // never destroyed: records may outlive static destruction
  return *table;
}

// A reader sees a slot either empty or with its name already written: names
// are written before the slot is published (release), and read after it (acquire).
std::size_t KeyTable::slotOf(std::string_view key, std::size_t hash) const {
  std::size_t mask = slotCount_ - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    std::uint32_t entry = slots_[i].load(std::memory_order_acquire);
    if (entry == 0 || names_[entry - 1] == key) return i;
  }
}

std::uint32_t KeyTable::findNumber(std::string_view key) const {
  CacheSet& set = cache[cacheSetOf(key)];
  if (holds(set.recent, serial_, key)) return set.recent.id;
  if (holds(set.older, serial_, key)) {
    std::swap(set.recent, set.older);
    return set.recent.id;
  }
  std::uint32_t number = findInTable(key);
  if (number == kNoNumber) return kNoNumber;
  set.older = set.recent;
  set.recent = CachedName{names_[number].data(), serial_, static_cast<std::uint16_t>(key.size()),
                          static_cast<KeyId>(number)};
  return number;
}

std::uint32_t KeyTable::findInTable(std::string_view key) const {
  std::uint32_t entry = slots_[slotOf(key, hashOf(key))].load(std::memory_order_acquire);
  return entry == 0 ? kNoNumber : entry - 1;
}

std::uint32_t KeyTable::internNumber(std::string_view key) {
  if (std::uint32_t known = findNumber(key); known != kNoNumber) return known;
  if (key.size() > kMaxKeyLength) return kNoNumber;

  std::lock_guard lock(adding_);
  std::size_t hash = hashOf(key);
  std::size_t slot = slotOf(key, hash);  // again: another thread may have added it meanwhile
  if (std::uint32_t entry = slots_[slot].load(std::memory_order_acquire); entry != 0) return entry - 1;
  std::size_t count = size_.load(std::memory_order_relaxed);
  if (count >= capacity_) return kNoNumber;

  if (chunks_.empty() || chunkUsed_ + key.size() > kChunkBytes) {
    chunks_.push_back(std::make_unique<char[]>(kChunkBytes));
    chunkUsed_ = 0;
  }
  char* text = chunks_.back().get() + chunkUsed_;
  if (!key.empty()) std::memcpy(text, key.data(), key.size());
  chunkUsed_ += key.size();

  names_[count] = std::string_view(text, key.size());
  slots_[slot].store(static_cast<std::uint32_t>(count + 1), std::memory_order_release);
  size_.store(count + 1, std::memory_order_release);
  return static_cast<std::uint32_t>(count);
}

}  // namespace elvane
