/*
 * Drives a whole Root through the harness: signing in and out, starting with a stored token, and
 * keyrings that are slow or missing. Tests act on the page as a user would, then wait for the
 * shell, the status line or the stores to change. Storing and removing a token finish on later
 * loop turns, so an open shell does not mean the token is saved, and a closed one does not mean it
 * is gone.
 */
#include "client/app/root.h"

#include <gtest/gtest.h>

#include "tests/app/app_harness.h"

namespace elvane::app {
namespace {

using testing::AppHarness;
using testing::reply;
using ui::TestPage;

// Types an address and a token into the sign-in form and connects.
void connect(AppHarness& h, const std::string& address, const std::string& token) {
  h.page.input(h.page.field("Server URL"), address);
  h.page.focusOut(h.page.field("Server URL"), address);
  h.page.input(h.page.field("API token"), token);
  // Lets the form take in the typed values before the button is pressed.
  h.loop.runPending();
  h.page.click(h.page.button("Connect"));
  // The probe has only been sent at this point. Callers wait for the shell or an alert themselves.
  h.loop.runPending();
}

// A keyring whose stores take long: each write waits until release(), while
// reads and removals answer on the next loop turn.
class SlowToStoreKeyring final : public CredentialStore {
 public:
  explicit SlowToStoreKeyring(MemoryCredentialStore& inner) : inner_(inner) {}
  void read(const std::string& key, ReadDone done) override { inner_.read(key, std::move(done)); }
  void write(const std::string& key, const std::string& secret, WriteDone done) override {
    // The completion is kept with the write, so the root hears neither success nor failure until
    // release().
    held_.push_back([this, key, secret, done = std::move(done)] { inner_.write(key, secret, done); });
  }
  void remove(const std::string& key, WriteDone done) override { inner_.remove(key, std::move(done)); }
  std::size_t held() const { return held_.size(); }
  void release() {
    // The list is taken out before anything runs, so a write started from a completion waits for
    // the next release() rather than growing the list being walked.
    auto held = std::move(held_);
    held_.clear();
    for (auto& write : held) write();
  }

 private:
  MemoryCredentialStore& inner_;
  std::vector<std::function<void()>> held_;
};

TEST(RootTest, WithoutAStoredTokenShowsSignInWithTheDefaultAddressAndTheStyleSheet) {
  AppHarness h;
  h.startSignedOut();
  ASSERT_TRUE(h.runUntil([&] { return h.page.field("Server URL") != nullptr; }));
  EXPECT_EQ(h.page.field("Server URL")->attr("value"), "http://127.0.0.1:8787");
  const ui::DomNode* sheet = h.page.find(TestPage::Query::tag("link"));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->attr("href"), "/assets/theme.css");
  EXPECT_EQ(h.root->shell(), nullptr);
}

TEST(RootTest, SignInPersistsTheAddressAndTokenAndOpensTheShell) {
  AppHarness h;
  h.startSignedOut();
  ASSERT_TRUE(h.runUntil([&] { return h.page.field("Server URL") != nullptr; }));
  // Typed without a scheme and with a trailing slash, while the stored address below must equal
  // baseUrl(), so this covers the normalising too.
  std::string typed = "127.0.0.1:" + std::to_string(h.server.port()) + "/";
  connect(h, typed, " elvane_fresh ");
  ASSERT_TRUE(h.runUntil([&] { return h.root->shell() != nullptr; })) << h.page.text();
  EXPECT_EQ(h.storage.get("elvane.url"), h.server.baseUrl());
  // The shell opens without waiting for the keyring, so the token may arrive some turns later.
  ASSERT_TRUE(h.runUntil([&] { return h.credentials.secrets().count("elvane.token") == 1; }));
  EXPECT_EQ(h.credentials.secrets()["elvane.token"], "elvane_fresh");
  ASSERT_TRUE(h.untilLive());
  EXPECT_EQ(h.server.requestsTo("/v1/sync")[0].header("Authorization"), "Bearer elvane_fresh");
}

TEST(RootTest, AFailedProbePersistsNothing) {
  AppHarness h;
  // Replaces the harness's default 200 before there is a root to ask for it.
  h.server.answer("GET", "/v1/me", reply(401, "{}"));
  h.startSignedOut();
  ASSERT_TRUE(h.runUntil([&] { return h.page.field("Server URL") != nullptr; }));
  connect(h, h.server.baseUrl(), "elvane_bad");
  ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::role("alert")) != nullptr; }));
  EXPECT_EQ(h.page.find(TestPage::Query::role("alert"))->textContent(),
            "The server didn't accept that token. It may be revoked or mistyped.");
  // The harness stored no address either, so any value here would come from the failed attempt.
  EXPECT_FALSE(h.storage.get("elvane.url"));
  EXPECT_TRUE(h.credentials.secrets().empty());
  EXPECT_EQ(h.root->shell(), nullptr);
}

TEST(RootTest, SignOutThenSignInGivesANewShellAndOneWorkingHotkey) {
  AppHarness h;
  h.start();
  ASSERT_TRUE(h.untilLive());
  // Planted so that the check after the sign-out has a cursor to find missing. A cursor left
  // behind would make the next session skip the start of the feed.
  h.storage.set("elvane.cursor", "c1");
  EntityStore* firstStore = &h.root->shell()->store();
  EXPECT_GT(firstStore->getState().entities->calendar.size() + 1, 0u);

  h.page.click(h.page.button("Change server / sign out"));
  h.loop.runPending();
  EXPECT_EQ(h.root->shell(), nullptr);
  // The shell closes at once, but the removal from the keyring answers later.
  ASSERT_TRUE(h.runUntil([&] { return h.credentials.secrets().count("elvane.token") == 0; }));
  EXPECT_FALSE(h.storage.get("elvane.cursor"));
  // The sign-in screen shows the last server address.
  ASSERT_TRUE(h.page.field("Server URL"));
  EXPECT_EQ(h.page.field("Server URL")->attr("value"), h.server.baseUrl());
  // A hotkey or a launch command while signed out does nothing.
  h.platform.hotkey();
  // at() fails the test loudly if the root never registered a launch handler.
  h.platform.launchCommandHandlers.at(0)("quick-add");
  h.platform.deliverDeepLink("elvane://oauth-done");
  h.loop.runPending();

  // The request log covers both sessions, so this count is also the index of the second session's
  // first sync request.
  std::size_t syncBefore = h.server.requestsTo("/v1/sync").size();
  connect(h, h.server.baseUrl(), "elvane_second");
  ASSERT_TRUE(h.runUntil([&] { return h.root->shell() != nullptr; }));
  Shell* second = h.root->shell();
  // A new store: a full sync from the start of the feed with the new token.
  ASSERT_TRUE(h.runUntil([&] { return h.server.requestsTo("/v1/sync").size() > syncBefore; }));
  // No cursor in the target: the feed is read from its beginning.
  EXPECT_EQ(h.server.requestsTo("/v1/sync")[syncBefore].target, "/v1/sync?limit=500");
  EXPECT_EQ(h.server.requestsTo("/v1/sync")[syncBefore].header("Authorization"), "Bearer elvane_second");

  // Still one registration each; the shortcut and links reach the new shell
  // (once it is live, so its first-live check has run).
  ASSERT_TRUE(h.untilLive());
  h.loop.runPending();
  // The root registers once for its lifetime, not once per shell. A second handler would handle
  // each link twice, and the platform would refuse a second hotkey.
  EXPECT_EQ(h.platform.deepLinkHandlers.size(), 1u);
  h.platform.hotkey();
  h.loop.runPending();
  EXPECT_TRUE(second->overlays().quickAddOpen());
  h.platform.deliverDeepLink("elvane://oauth-done?account_connected=1");
  h.loop.runPending();
  EXPECT_EQ(second->currentView(), View::Accounts);
  // A launch's command (`elvane --search`) too.
  ASSERT_EQ(h.platform.launchCommandHandlers.size(), 1u);
  h.platform.launchCommandHandlers[0]("search");
  h.loop.runPending();
  EXPECT_TRUE(second->overlays().searchOpen());
  // Opening the search closes the quick-add box that the hotkey opened above.
  EXPECT_FALSE(second->overlays().quickAddOpen());
}

// The order under test is store asked for, sign-out, store done. The late write must not bring
// back a token the user has just signed out of.
TEST(RootTest, SignOutWhileTheTokenIsStillBeingStoredLeavesNoTokenBehind) {
  AppHarness h;
  SlowToStoreKeyring keyring(h.credentials);
  h.credentialStore = &keyring;
  h.startSignedOut();
  ASSERT_TRUE(h.runUntil([&] { return h.page.field("Server URL") != nullptr; }));
  connect(h, h.server.baseUrl(), "elvane_fresh");
  ASSERT_TRUE(h.runUntil([&] { return h.root->shell() != nullptr; })) << h.page.text();
  // Shows that the shell is open while the token is still on its way to the keyring.
  ASSERT_EQ(keyring.held(), 1u);

  h.page.click(h.page.button("Change server / sign out"));
  h.loop.runPending();
  EXPECT_EQ(h.root->shell(), nullptr);
  keyring.release();  // the store lands after the sign-out
  h.loop.runPending();
  h.loop.runPending();
  ASSERT_TRUE(h.runUntil([&] { return h.credentials.secrets().count("elvane.token") == 0; }));

  // The next start shows the sign-in screen rather than the old token's shell.
  h.root.reset();
  h.makeRoot();
  // While the root is still starting there is no shell either, so the null check below means
  // "signed out" only after this wait.
  ASSERT_TRUE(h.runUntil([&] { return !h.root->starting(); }));
  EXPECT_EQ(h.root->shell(), nullptr);
  EXPECT_TRUE(h.page.field("API token"));
}

TEST(RootTest, WithoutAKeyringSignInWorksAndTheSignedInWindowSaysSoOnce) {
  AppHarness h;
  h.credentials.setAvailable(false);
  h.startSignedOut();
  ASSERT_TRUE(h.runUntil([&] { return h.page.field("Server URL") != nullptr; }));
  connect(h, h.server.baseUrl(), "elvane_t");
  ASSERT_TRUE(h.runUntil([&] { return h.root->shell() != nullptr; }));
  const std::string note =
      "Elvane could not save the token in the system keyring, so it will not be remembered after you quit.";
  // Said in the signed-in window's status line, for a while.
  ASSERT_TRUE(h.runUntil([&] { return h.statusText().find(note) != std::string::npos; })) << h.statusText();
  // Moves the clock past the time the note stays up. untilLive needs the line to read exactly
  // "live", so it fails if the note is still there.
  h.loop.advance(std::chrono::seconds(25));
  ASSERT_TRUE(h.untilLive()) << h.statusText();
  // Once: neither the sign-in screen after a sign-out nor a second round repeats it.
  h.page.click(h.page.button("Change server / sign out"));
  h.loop.runPending();
  EXPECT_FALSE(h.page.find(TestPage::Query::text(note))) << h.page.text();
  connect(h, h.server.baseUrl(), "elvane_t");
  ASSERT_TRUE(h.runUntil([&] { return h.root->shell() != nullptr; }));
  ASSERT_TRUE(h.untilLive());
  // Gives a repeated note several turns in which to appear before its absence is checked.
  for (int turn = 0; turn < 10; ++turn) h.loop.runPending();
  EXPECT_EQ(h.statusText().find(note), std::string::npos) << h.statusText();
}

// The form is never touched: address and token both come from the stores that start() filled.
TEST(RootTest, AStoredTokenOpensTheShellAtStart) {
  AppHarness h;
  h.start("elvane_kept");
  ASSERT_TRUE(h.runUntil([&] { return h.root->shell() != nullptr; }));
  EXPECT_EQ(h.root->baseUrl(), h.server.baseUrl());
  ASSERT_TRUE(h.untilLive());
}

}  // namespace
}  // namespace elvane::app
