#include "client/core/key_table.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace elvane {

namespace {

constexpr std::size_t kChunkBytes = 4096;

std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

std::size_t slotCountFor(std::size_t capacity) {
  std::size_t slots = 16;
  while (slots < capacity * 2) slots *= 2;
  return slots;
}

}  // namespace

// Numbers from 0xFFF0 on are kept for the records' own marks.
KeyTable::KeyTable(std::size_t capacity)
    : capacity_(std::min<std::size_t>(capacity, 0xFFF0)),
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

std::optional<KeyId> KeyTable::find(std::string_view key) const {
  std::uint32_t entry = slots_[slotOf(key, hashOf(key))].load(std::memory_order_acquire);
  if (entry == 0) return std::nullopt;
  return static_cast<KeyId>(entry - 1);
}

std::optional<KeyId> KeyTable::intern(std::string_view key) {
  if (std::optional<KeyId> known = find(key)) return known;
  if (key.size() > kMaxKeyLength) return std::nullopt;

  std::lock_guard lock(adding_);
  std::size_t hash = hashOf(key);
  std::size_t slot = slotOf(key, hash);  // again: another thread may have added it meanwhile
  if (std::uint32_t entry = slots_[slot].load(std::memory_order_acquire); entry != 0)
    return static_cast<KeyId>(entry - 1);
  std::size_t count = size_.load(std::memory_order_relaxed);
  if (count >= capacity_) return std::nullopt;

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
  return static_cast<KeyId>(count);
}

}  // namespace elvane
