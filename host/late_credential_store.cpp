/*
 * Queues keyring calls in waiting_ until open() makes the store, then forwards them; whenOpen
 * makes that choice for read, write and remove, whose lambdas own copies of the arguments.
 */
#include "host/late_credential_store.h"

#include <utility>

namespace elvane::host {

LateCredentialStore::LateCredentialStore(LateStart& late, Make make) : make_(std::move(make)) {
  // If the late start has already run, open() runs inside this constructor.
  late.add(guard_.wrap([this] { open(); }));
}

void LateCredentialStore::open() {
  store_ = make_();
  // store_ is set by now, so a call made from a waiting one goes straight through and leaves this
  // list alone.
  std::vector<std::function<void(CredentialStore&)>> waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& call : waiting) call(*store_);
}

void LateCredentialStore::whenOpen(std::function<void(CredentialStore&)> call) {
  if (store_) return call(*store_);
  waiting_.push_back(std::move(call));
}

void LateCredentialStore::read(const std::string& key, ReadDone done) {
  whenOpen([key, done = std::move(done)](CredentialStore& store) mutable { store.read(key, std::move(done)); });
}

void LateCredentialStore::write(const std::string& key, const std::string& secret, WriteDone done) {
  whenOpen([key, secret, done = std::move(done)](CredentialStore& store) mutable {
    store.write(key, secret, std::move(done));
  });
}

void LateCredentialStore::remove(const std::string& key, WriteDone done) {
  whenOpen([key, done = std::move(done)](CredentialStore& store) mutable { store.remove(key, std::move(done)); });
}

}  // namespace elvane::host
