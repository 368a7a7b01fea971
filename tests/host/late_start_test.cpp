// The late start: work, and keyring calls, held until the first frame.
#include "host/late_start.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/memory_credential_store.h"
#include "tests/support/test_loop.h"
#include "host/late_credential_store.h"

namespace elvane::host {
namespace {

TEST(LateStartTest, RunsWhatWaitsOnceInOrderAndLaterWorkAtOnce) {
  LateStart late;
  std::vector<std::string> ran;
  late.add([&] { ran.push_back("tray"); });
  // This item adds more work while run() is going through the list. It is the last one waiting, so
  // the added entry lands directly after "shortcut" and before "after".
  late.add([&] {
    ran.push_back("shortcut");
    late.add([&] { ran.push_back("added while running"); });
  });
  EXPECT_TRUE(ran.empty());
  late.run();
  // The second run must find nothing left, or the entries would appear twice in the list below.
  late.run();
  late.add([&] { ran.push_back("after"); });
  EXPECT_EQ(ran, (std::vector<std::string>{"tray", "shortcut", "added while running", "after"}));
}

TEST(LateCredentialStoreTest, TheKeyringIsMadeAtTheLateStartAndEarlierCallsReachItInOrder) {
  TestLoop loop;
  LateStart late;
  // Not an owner: the store belongs to the returned unique_ptr, and this pointer just looks into
  // it. While it is null, the factory has not run.
  MemoryCredentialStore* made = nullptr;
  LateCredentialStore secrets(late, [&] {
    auto store = std::make_unique<MemoryCredentialStore>(loop);
    // The seeded value tells the two reads apart: the one before the write must answer "old", the
    // one after it "new".
    store->secrets()["elvane.token"] = "old";
    made = store.get();
    return store;
  });
  std::vector<std::string> answers;
  secrets.read("elvane.token", [&](std::optional<std::string> token) { answers.push_back(token.value_or("none")); });
  secrets.write("elvane.token", "new", [&](bool stored) { answers.push_back(stored ? "stored" : "not stored"); });
  secrets.read("elvane.token", [&](std::optional<std::string> token) { answers.push_back(token.value_or("none")); });
  // Running the loop here shows that the calls wait for the late start and not merely for a turn
  // of the loop.
  loop.runPending();
  EXPECT_EQ(made, nullptr) << "no keyring before the late start";
  EXPECT_TRUE(answers.empty());

  late.run();
  loop.runPending();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(answers, (std::vector<std::string>{"old", "stored", "new"}));
  // No second late.run() follows, so a call made after the late start has to reach the store by
  // itself.
  secrets.remove("elvane.token", [&](bool removed) { answers.push_back(removed ? "removed" : "kept"); });
  loop.runPending();
  EXPECT_EQ(answers.back(), "removed");
  EXPECT_TRUE(made->secrets().empty());
}

TEST(LateCredentialStoreTest, GoneBeforeTheLateStartItMakesNothing) {
  LateStart late;
  bool made = false;
  {
    // The block destroys the store while its work may still be queued in late, which outlives it.
    // The later run() must then neither call this factory nor touch the destroyed object.
    LateCredentialStore secrets(late, [&] {
      made = true;
      return std::unique_ptr<CredentialStore>();
    });
  }
  late.run();
  EXPECT_FALSE(made);
}

}  // namespace
}  // namespace elvane::host
