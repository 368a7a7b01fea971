// KeyValueStore: the program's small persistent store of plain settings.
//
// Holds "elvane.url" (the server address) and "elvane.cursor" (the sync
// cursor). Never holds secrets: the token lives in the CredentialStore.
//
// FileKeyValueStore keeps every entry in one small JSON file owned by the
// program. It reads the file once when made; each set() or remove() rewrites
// the whole file atomically (a temporary file beside it, then a rename), so a
// crash leaves either the old or the new file, never half of one. A missing,
// unreadable or corrupt file reads as empty; a write that cannot be made
// (read-only directory, full disk) returns false and the value is still kept
// in memory for the rest of the run. Nothing here throws.
//
//   FileKeyValueStore storage(defaultKeyValueStorePath());
//   storage.set("elvane.url", "https://elvane.example.com");
//   std::optional<std::string> url = storage.get("elvane.url");
//   storage.remove("elvane.cursor");
//
// Tests use MemoryKeyValueStore (tests/support/memory_key_value_store.h).
//
// UI thread only (no locks).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace elvane {

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;

  // The value stored under key, or nothing.
  virtual std::optional<std::string> get(const std::string& key) const = 0;

  // Stores value under key. Returns false when it could not be persisted.
  virtual bool set(const std::string& key, const std::string& value) = 0;

  // Removes key (absent keys are fine). Returns false when the removal could
  // not be persisted.
  virtual bool remove(const std::string& key) = 0;
};

class FileKeyValueStore final : public KeyValueStore {
 public:
  // Reads path if it exists. The directory is created on the first write.
  explicit FileKeyValueStore(std::filesystem::path path);

  std::optional<std::string> get(const std::string& key) const override;
  bool set(const std::string& key, const std::string& value) override;
  bool remove(const std::string& key) override;

  const std::filesystem::path& path() const { return path_; }

 private:
  bool persist() const;

  std::filesystem::path path_;
  std::map<std::string, std::string> entries_;
};

// Where the program keeps its store: $XDG_STATE_HOME/elvane/storage.json, else
// ~/.local/state/elvane/storage.json. Empty when neither variable is set.
std::filesystem::path defaultKeyValueStorePath();

}  // namespace elvane
