// LifetimeGuard: the one way code here keeps a callback or a caller from
// touching an object that is gone.
//
// Answers from the network, posted loop work and host callbacks can arrive
// after the object that asked for them has been destroyed (a shell closed by a
// sign-out). An owner keeps a guard as a member and wraps every such callback:
//
//   class Shell {
//     LifetimeGuard guard_;
//     void load() { api_.getMe(guard_.wrap([this](Answer a) { applyMe(a); })); }
//   };
//
// Code that calls out to a listener which may destroy the caller (a store
// listener closing the shell) takes a watch first and stops when it ends:
//
//   auto watch = guard_.watch();
//   store_.applyChanges(changes);          // may destroy this
//   if (!watch.alive()) return;
//
// revoke() ends every callback wrapped so far (answers still due for a record
// the owner no longer shows); later wraps work again. Wrapped callbacks and
// watches are used on the UI thread only (the guard is not a lock); they may
// be copied to and destroyed on any thread.
#pragma once

#include <memory>
#include <utility>

namespace elvane {

class LifetimeGuard {
 public:
  LifetimeGuard() : alive_(std::make_shared<bool>(true)) {}
  LifetimeGuard(const LifetimeGuard&) = delete;
  LifetimeGuard& operator=(const LifetimeGuard&) = delete;
  ~LifetimeGuard() { *alive_ = false; }

  // A copy of fn that is skipped after the guard's destruction (or revoke()).
  template <typename Fn>
  auto wrap(Fn fn) const {
    return [alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)](auto&&... args) mutable {
      auto locked = alive.lock();
      if (!locked || !*locked) return;
      fn(std::forward<decltype(args)>(args)...);
    };
  }

  // Tells whether the guard still stands (not destroyed, not revoked since).
  class Watch {
   public:
    bool alive() const {
      auto locked = alive_.lock();
      return locked && *locked;
    }

   private:
    friend class LifetimeGuard;
    explicit Watch(std::weak_ptr<bool> alive) : alive_(std::move(alive)) {}
    std::weak_ptr<bool> alive_;
  };
  Watch watch() const { return Watch(alive_); }

  // Ends every callback wrapped (and every watch taken) so far; later ones work again.
  void revoke() {
    *alive_ = false;
    alive_ = std::make_shared<bool>(true);
  }

 private:
  std::shared_ptr<bool> alive_;
};

}  // namespace elvane
