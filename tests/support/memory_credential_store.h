// MemoryCredentialStore: a CredentialStore that keeps secrets in memory, for
// tests. It completes through the loop in a later turn like a real keyring, and
// can be made unavailable like a missing or locked one.
//
//   MemoryCredentialStore credentials(loop);
//   credentials.secrets()["elvane.token"] = "elvane_abc";   // signed in already
//   credentials.setAvailable(false);                        // no keyring at all
#pragma once

#include <map>
#include <string>

#include "client/core/credential_store.h"
#include "client/core/event_loop.h"

namespace elvane {

class MemoryCredentialStore final : public CredentialStore {
 public:
  explicit MemoryCredentialStore(EventLoop& loop) : loop_(loop) {}

  void read(const std::string& key, ReadDone done) override;
  void write(const std::string& key, const std::string& secret, WriteDone done) override;
  void remove(const std::string& key, WriteDone done) override;

  // When false, behaves like a missing keyring: reads give nothing, writes and
  // removals change nothing and complete with false.
  void setAvailable(bool available) { available_ = available; }

  // What is stored, read and written directly (synchronous).
  std::map<std::string, std::string>& secrets() { return secrets_; }

 private:
  EventLoop& loop_;
  std::map<std::string, std::string> secrets_;
  bool available_ = true;
};

}  // namespace elvane
