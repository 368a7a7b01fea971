// CredentialStore: where the API token is kept ("elvane.token").
//
// The host implements it over the operating system's credential store (the
// Secret Service through libsecret on Linux, the Keychain on macOS). Keyrings
// can be slow, locked or missing, so every operation is asynchronous: it
// returns at once and its completion runs later on the UI thread, through the
// EventLoop. An implementation that cannot reach its keyring completes reads
// with nothing and writes and removals with false; it never throws and never
// blocks the UI thread.
//
//   credentials.read("elvane.token", guard.wrap([this](std::optional<std::string> token) {
//     showRoot(token.value_or(""));
//   }));
//   credentials.write("elvane.token", token, [](bool stored) { if (!stored) warnOnce(); });
//
// Completions may run after the caller is gone: wrap them (LifetimeGuard of
// lifetime_guard.h).
//
// Tests use MemoryCredentialStore (tests/support/memory_credential_store.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace elvane {

class CredentialStore {
 public:
  using ReadDone = std::function<void(std::optional<std::string> secret)>;
  // true: the change was stored (for remove: the key is gone).
  using WriteDone = std::function<void(bool stored)>;

  virtual ~CredentialStore() = default;

  virtual void read(const std::string& key, ReadDone done) = 0;
  virtual void write(const std::string& key, const std::string& secret, WriteDone done) = 0;
  virtual void remove(const std::string& key, WriteDone done) = 0;
};

}  // namespace elvane
