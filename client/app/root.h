// Root: the top of the user interface. Shows the sign-in screen or the
// signed-in shell, from what is persisted, with the theme's style sheet in
// front of either.
//
// Persisted: "elvane.url" (the normalised server address) in the key-value
// store, "elvane.token" (the trimmed API token) in the credential store, and
// "elvane.cursor" (written by the sync engine, removed at sign-out). Either
// store may be missing or refuse writes: the sign-in then lasts for this run
// only, and the window says once that the token will not be remembered — in
// the signed-in window's status line when it is open, else muted under the
// sign-in screen.
//
// The root holds the one quick-add hotkey registration, the one deep-link
// registration and the one launch-command registration of the platform
// (`elvane --quick-add`, `elvane --search`) and passes them on to whichever
// shell is open, so after a sign-out and a new sign-in only the new shell acts.
// They are made when the first shell opens: a launch command given before the
// first sign-in of the run waits for it; one given after a sign-out, like the
// hotkey, does nothing.
//
//   Root root(loop, surface, platform, {.http = http, .storage = &storage,
//                                       .credentials = &secrets,
//                                       .defaultBaseUrl = "http://127.0.0.1:8787"});
//   bridge.setSink(&root);          // Ready renders; events reach the handlers
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/app/connection_probe.h"
#include "client/app/shell.h"
#include "client/core/credential_store.h"
#include "client/core/event_loop.h"
#include "client/core/http_client.h"
#include "client/core/key_value_store.h"
#include "client/core/platform.h"
#include "client/screens/sign_in_screen.h"
#include "client/core/lifetime_guard.h"
#include "client/ui/page_protocol.h"
#include "client/ui/page_renderer.h"

namespace elvane::app {

class Root final : public ui::PageEventSink, public ui::RegionSource {
 public:
  struct Options {
    HttpClient& http;
    KeyValueStore* storage = nullptr;        // "elvane.url", "elvane.cursor"
    CredentialStore* credentials = nullptr;  // "elvane.token"
    std::string defaultBaseUrl;              // used while no address is stored
    std::string styleSheet = "/assets/theme.css";
    // Passed to every shell (clock, system time zone, stream options).
    std::function<std::int64_t()> now = nullptr;
    std::string systemTimeZone = "";
    SseOptions streamOptions = {};
  };

  static constexpr const char* kTokenKey = "elvane.token";
  static constexpr const char* kUrlKey = "elvane.url";
  static constexpr const char* kCursorKey = "elvane.cursor";

  Root(EventLoop& loop, ui::PageSurface& surface, Platform& platform, Options options);
  ~Root() override;

  void handlePageEvent(const ui::PageEvent& event) override;
  // The open shell's regions (none while signed out).
  std::uint64_t regionVersion(std::string_view region) override;
  ui::Node drawRegion(std::string_view region) override;
  void regionHandled(std::string_view region) override;

  // The open shell, or nullptr while signed out (or while the token is read).
  Shell* shell() { return shell_.get(); }
  bool starting() const { return starting_; }
  const ui::PageRenderer& renderer() const { return renderer_; }
  const std::string& baseUrl() const { return baseUrl_; }

 private:
  ui::Node view();
  void tokenRead(std::optional<std::string> token);
  void showSignIn();
  void signIn(const screens::Connection& connection);
  void signOut();
  void openShell();
  // The token could not be kept: said once, by the open shell if there is one.
  void tellTokenNotRemembered();
  void registerPlatformActions();
  // Keyring calls run one after another, in the order made, so a sign-out
  // soon after a sign-in cannot have its removal overtaken by the slower store
  // (which would leave the token behind, to sign in again at the next start).
  using CredentialCall = std::function<void(std::function<void()> next)>;
  void queueCredentialCall(CredentialCall call);
  void runNextCredentialCall();

  EventLoop& loop_;
  Platform& platform_;
  Options options_;
  ui::PageRenderer renderer_;

  std::string baseUrl_;
  std::string token_;
  bool starting_ = true;
  std::deque<CredentialCall> credentialCalls_;
  bool credentialCallRunning_ = false;
  bool platformActionsRegistered_ = false;
  bool tokenNotRemembered_ = false;  // a write failed; the sign-in screen says so once
  bool tokenNoteShown_ = false;
  std::optional<std::string> signInNote_;  // under the sign-in screen shown now
  std::unique_ptr<screens::SignInScreen> signIn_;
  std::unique_ptr<Shell> shell_;
  std::vector<std::unique_ptr<Shell>> closing_;  // closed shells, dropped on the next loop turn
  ProbeHandle probe_;
  LifetimeGuard guard_;
};

}  // namespace elvane::app
