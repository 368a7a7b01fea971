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
    : capacity_(std::min<std::size_t>(capacity, 0xFFF0)), slots_(slotCountFor(capacity_), 0) {
  names_.reserve(capacity_);
}

KeyTable::~KeyTable() = default;

KeyTable& KeyTable::shared() {
  static KeyTable* table = new KeyTable();  // never destroyed: records may outlive static destruction
  return *table;
}

std::size_t KeyTable::slotOf(std::string_view key, std::size_t hash) const {
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    std::uint32_t entry = slots_[i];
    if (entry == 0 || names_[entry - 1] == key) return i;
  }
}

std::optional<KeyId> KeyTable::find(std::string_view key) const {
  std::uint32_t entry = slots_[slotOf(key, hashOf(key))];
  if (entry == 0) return std::nullopt;
  return static_cast<KeyId>(entry - 1);
}

std::optional<KeyId> KeyTable::intern(std::string_view key) {
  std::size_t slot = slotOf(key, hashOf(key));
  if (slots_[slot] != 0) return static_cast<KeyId>(slots_[slot] - 1);
  if (names_.size() >= capacity_ || key.size() > kMaxKeyLength) return std::nullopt;

  if (chunks_.empty() || chunkUsed_ + key.size() > kChunkBytes) {
    chunks_.push_back(std::make_unique<char[]>(kChunkBytes));
    chunkUsed_ = 0;
  }
  char* text = chunks_.back().get() + chunkUsed_;
  if (!key.empty()) std::memcpy(text, key.data(), key.size());
  chunkUsed_ += key.size();

  names_.emplace_back(text, key.size());
  slots_[slot] = static_cast<std::uint32_t>(names_.size());
  return static_cast<KeyId>(names_.size() - 1);
}

}  // namespace elvane
