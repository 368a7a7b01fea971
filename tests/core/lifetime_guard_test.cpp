/*
 * Checks that callbacks wrapped by a LifetimeGuard fall silent, and watches taken from it report
 * its end, once it is destroyed or revoked. Each case wraps and watches first, applies its ending
 * step and only then calls, so the change has to reach what was handed out earlier.
 */
#include "client/core/lifetime_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace elvane {
namespace {

TEST(LifetimeGuardTest, WrappedCallbacksAndWatchesEndWithTheGuardOrARevoke) {
  struct Case {
    const char* name;
    std::function<void(std::unique_ptr<LifetimeGuard>&)> end;  // what happens between wrapping and calling
    bool runs;
  } cases[] = {
      {"guard still there", [](auto&) {}, true},
      {"guard destroyed", [](auto& guard) { guard.reset(); }, false},
      {"guard revoked", [](auto& guard) { guard->revoke(); }, false},
  };
  for (const Case& c : cases) {
    auto guard = std::make_unique<LifetimeGuard>();
    int calls = 0;
    std::function<void(int)> wrapped = guard->wrap([&](int n) { calls += n; });
    auto watch = guard->watch();
    c.end(guard);
    // Calling is allowed even when the guard is gone; the wrapper then does nothing.
    wrapped(2);
    EXPECT_EQ(calls, c.runs ? 2 : 0) << c.name;
    EXPECT_EQ(watch.alive(), c.runs) << c.name;
  }
  // After a revoke, what is wrapped from then on runs again.
  LifetimeGuard guard;
  guard.revoke();
  int calls = 0;
  guard.wrap([&] { ++calls; })();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(guard.watch().alive());
}

}  // namespace
}  // namespace elvane
