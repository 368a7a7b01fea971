// MemoryKeyValueStore: the KeyValueStore contract without a file, for tests;
// it can be told to refuse writes, as a full disk or a read-only folder does.
//
//   MemoryKeyValueStore storage;
//   storage.set("elvane.url", "https://elvane.example.com");
//   storage.setRefuseWrites(true);                          // set() now returns false
#pragma once

#include <map>
#include <optional>
#include <string>

#include "client/core/key_value_store.h"

namespace elvane {

class MemoryKeyValueStore final : public KeyValueStore {
 public:
  std::optional<std::string> get(const std::string& key) const override;
  bool set(const std::string& key, const std::string& value) override;
  bool remove(const std::string& key) override;

  // When true, set() and remove() change nothing and return false.
  void setRefuseWrites(bool refuse) { refuseWrites_ = refuse; }
  const std::map<std::string, std::string>& entries() const { return entries_; }

 private:
  std::map<std::string, std::string> entries_;
  bool refuseWrites_ = false;
};

}  // namespace elvane
