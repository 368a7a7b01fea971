#include "tests/support/memory_credential_store.h"

#include <utility>

namespace elvane {

// Completions run in a later loop turn, as they would with a real keyring.
// They capture only their result, never the store.

void MemoryCredentialStore::read(const std::string& key, ReadDone done) {
  std::optional<std::string> secret;
  if (available_) {
    auto it = secrets_.find(key);
    if (it != secrets_.end()) secret = it->second;
  }
  loop_.post([done = std::move(done), secret = std::move(secret)]() mutable {
    if (done) done(std::move(secret));
  });
}

void MemoryCredentialStore::write(const std::string& key, const std::string& secret, WriteDone done) {
  if (available_) secrets_[key] = secret;
  loop_.post([done = std::move(done), stored = available_] {
    if (done) done(stored);
  });
}

void MemoryCredentialStore::remove(const std::string& key, WriteDone done) {
  if (available_) secrets_.erase(key);
  loop_.post([done = std::move(done), stored = available_] {
    if (done) done(stored);
  });
}

}  // namespace elvane
