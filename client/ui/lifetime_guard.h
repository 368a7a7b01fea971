// LifetimeGuard: makes callbacks that do nothing once their owner is gone.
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
// Wrapped callbacks may be called on the UI thread only (the guard is not a lock).
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace elvane::ui {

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

  // Ends every callback wrapped so far; later wraps work again.
  void revoke() {
    *alive_ = false;
    alive_ = std::make_shared<bool>(true);
  }

 private:
  std::shared_ptr<bool> alive_;
};

}  // namespace elvane::ui
