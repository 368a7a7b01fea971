// SecretCredentialStore: the API token in the system's keyring through
// libsecret (the Secret Service: GNOME Keyring, KWallet).
//
// A keyring can make a call wait for a long time: a first store with no
// keyring yet opens a "choose password" prompt, and a service that owns its
// bus name but does not answer makes a call hang for about 50 s. So every call
// runs asynchronously on a worker thread of its own (with its own GLib main
// context), is cancelled after a time-out of a few seconds, and answers through
// the EventLoop on the UI thread. Nothing here ever blocks the UI thread.
//
// When no Secret Service is reachable (no session bus, no service, a locked
// keyring, a cancelled prompt, a time-out), a read gives nothing and a write or
// removal reports that it was skipped; no error escapes. A write is skipped as
// well when the default collection is the service's in-memory "session"
// collection, which would lose the token when the service ends.
//
//   SecretCredentialStore secrets(loop);
//   secrets.read("elvane.token", [](std::optional<std::string> token) { … });
//   secrets.write("elvane.token", token, [](bool stored) { if (!stored) … });
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/core/credential_store.h"
#include "client/core/event_loop.h"

namespace elvane::host {

class SecretCredentialStore final : public CredentialStore {
 public:
  explicit SecretCredentialStore(EventLoop& loop,
                                 std::chrono::milliseconds timeout = std::chrono::milliseconds(4000));
  SecretCredentialStore(const SecretCredentialStore&) = delete;
  SecretCredentialStore& operator=(const SecretCredentialStore&) = delete;
  // Cancels calls under way; their answers are not delivered.
  ~SecretCredentialStore();

  // The stored value, or nullopt (absent, or the keyring cannot be reached).
  void read(const std::string& key, ReadDone done) override;
  // done(true) once stored; false when the keyring could not take it.
  void write(const std::string& key, const std::string& value, WriteDone done) override;
  // done(true) once removed (or absent); false when the keyring could not be reached.
  void remove(const std::string& key, WriteDone done) override;

 private:
  struct Worker;
  EventLoop& loop_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace elvane::host
