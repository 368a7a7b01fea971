/*
 * Keeps entries in a map, checking one flag before either mutation touches it.
 */
#include "tests/support/memory_key_value_store.h"

namespace elvane {

std::optional<std::string> MemoryKeyValueStore::get(const std::string& key) const {
  auto it = entries_.find(key);
  // An empty stored value still counts as present.
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool MemoryKeyValueStore::set(const std::string& key, const std::string& value) {
  if (refuseWrites_) return false;
  entries_[key] = value;
  return true;
}

bool MemoryKeyValueStore::remove(const std::string& key) {
  if (refuseWrites_) return false;
  // An absent key erases nothing and still returns true.
  entries_.erase(key);
  return true;
}

}  // namespace elvane
