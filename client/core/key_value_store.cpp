/*
 * Keeps settings in an in-memory map that is filled from a JSON file at construction and answers
 * lookups without touching the disk again. A change goes into the map first, then the whole map is
 * written out, so a false result speaks of the disk and not of the map. With an empty path nothing
 * is read or written, and the map still works.
 */
#include "client/core/key_value_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "client/core/json.h"
#include "client/core/uuid7.h"

namespace elvane {

namespace {

// Reads the file's entries; anything unreadable or not an object of texts
// reads as nothing (members of other types are skipped).
std::map<std::string, std::string> readEntries(const std::filesystem::path& path) {
  std::map<std::string, std::string> entries;
  std::ifstream in(path, std::ios::binary);
  if (!in) return entries;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, a syntax error or an empty file yields a discarded value, which is not an
  // object and so fails the next check.
  Json parsed = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return entries;
  for (const auto& [key, value] : parsed.items()) {
    if (value.is_string()) entries[key] = value.get<std::string>();
  }
  return entries;
}

bool writeAll(int fd, const std::string& data) {
  std::size_t written = 0;
  while (written < data.size()) {
    // A write may take fewer bytes than asked: if 60 of 100 go out, the next round starts at
    // offset 60 and asks for 40.
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FileKeyValueStore::FileKeyValueStore(std::filesystem::path path) : path_(std::move(path)) {
  if (!path_.empty()) entries_ = readEntries(path_);
}

std::optional<std::string> FileKeyValueStore::get(const std::string& key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool FileKeyValueStore::set(const std::string& key, const std::string& value) {
  entries_[key] = value;
  return persist();
}

bool FileKeyValueStore::remove(const std::string& key) {
  if (entries_.erase(key) == 0) return true;
  return persist();
}

// Writes every entry to a temporary file in the same directory, flushes it to
// disk, then renames it over the store, so readers only ever see a whole file.
bool FileKeyValueStore::persist() const {
  if (path_.empty()) return false;
  std::error_code ec;
  std::filesystem::path dir = path_.parent_path();
  if (!dir.empty()) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return false;
  }

  Json doc = Json::object();
  for (const auto& [key, value] : entries_) doc[key] = value;
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default one would throw.
  std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

  std::filesystem::path temp = path_;
  temp += ".tmp-" + newUuid7();
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  // close() stands first so that the descriptor is released even when writing or syncing failed.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path_.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::filesystem::path defaultKeyValueStorePath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored in favour of HOME, so the store's place does not depend
  // on the working directory.
  if (state && *state == '/') return std::filesystem::path(state) / "elvane" / "storage.json";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local" / "state" / "elvane" / "storage.json";
  return {};
}

}  // namespace elvane
