// LateCredentialStore: the keyring, made only when the late start runs
// (late_start.h). Reaching the Secret Service means a worker thread and a
// D-Bus connection; the first frame does not wait for them. Calls made before
// then wait, in order, and go to the keyring once it is made.
//
//   LateCredentialStore secrets(late, [&] { return std::make_unique<SecretCredentialStore>(loop); });
//   secrets.read("elvane.token", done);   // answered after the late start
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "client/core/credential_store.h"
#include "client/core/lifetime_guard.h"
#include "host/late_start.h"

namespace elvane::host {

class LateCredentialStore final : public CredentialStore {
 public:
  using Make = std::function<std::unique_ptr<CredentialStore>()>;
  LateCredentialStore(LateStart& late, Make make);

  void read(const std::string& key, ReadDone done) override;
  void write(const std::string& key, const std::string& secret, WriteDone done) override;
  void remove(const std::string& key, WriteDone done) override;

 private:
  void open();
  // Runs call on the keyring now, or once it is made.
  void whenOpen(std::function<void(CredentialStore&)> call);

  Make make_;
  std::unique_ptr<CredentialStore> store_;
  std::vector<std::function<void(CredentialStore&)>> waiting_;
  LifetimeGuard guard_;
};

}  // namespace elvane::host
