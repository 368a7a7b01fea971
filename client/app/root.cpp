/*
 * Moves the window between three states: the token being read, the sign-in screen and an open
 * shell. tokenRead() leaves the first for one of the others, and signIn() and signOut() swap those
 * two, each ending with an invalidate so that view() draws the new state. Writing and removing the
 * token go through a queue whose answers neither of them waits for. Callbacks from the loop and
 * the keyring are wrapped in guard_, which the destructor revokes.
 */
#include "client/app/root.h"

#include <utility>

#include "client/app/connection_probe.h"

namespace elvane::app {

using ui::el;
using ui::Node;

namespace {
const char* kNotRemembered =
    "Elvane could not save the token in the system keyring, so it will not be remembered after you quit.";
}

Root::Root(EventLoop& loop, ui::PageSurface& surface, Platform& platform, Options options)
    : loop_(loop),
      platform_(platform),
      options_(std::move(options)),
      renderer_(loop, surface, [this] { return view(); }, this) {
  std::optional<std::string> stored = options_.storage ? options_.storage->get(kUrlKey) : std::nullopt;
  baseUrl_ = stored.value_or(options_.defaultBaseUrl);
  // Without a credential store there is nothing to wait for: it counts as a read that found no
  // token, and the sign-in screen comes up at once.
  if (!options_.credentials) {
    tokenRead(std::nullopt);
    return;
  }
  options_.credentials->read(
      kTokenKey, guard_.wrap([this](std::optional<std::string> token) { tokenRead(std::move(token)); }));
}

Root::~Root() {
  guard_.revoke();
  // The probe's callback holds this without the guard, so revoking the guard does not stop it; the
  // probe has to be cancelled as well.
  probe_.cancel();
}

void Root::tokenRead(std::optional<std::string> token) {
  starting_ = false;
  // A missing token and an empty one are treated alike: both lead to the sign-in screen.
  token_ = token.value_or("");
  if (token_.empty()) {
    showSignIn();
  } else {
    openShell();
  }
  renderer_.invalidate();
}

void Root::showSignIn() {
  screens::SignInScreen::Actions actions;
  actions.verify = [this](const std::string& address, const std::string& token,
                          std::function<void(const screens::ProbeResult&)> done) {
    probe_ = probeConnection(options_.http, address, token,
                             [this, done = std::move(done)](const screens::ProbeResult& result) {
                               // The screen takes in the result first, so that the redraw asked
                               // for next shows it.
                               done(result);
                               renderer_.invalidate();
                             });
  };
  actions.onConnected = [this](const screens::Connection& c) {
    // Leave the screen's own callback before replacing it.
    loop_.post(guard_.wrap([this, c] { signIn(c); }));
  };
  // The note belongs to one screen: tokenNoteShown_ is set as the note is taken, so the next
  // sign-in screen clears it and does not set it again.
  signInNote_.reset();
  if (tokenNotRemembered_ && !tokenNoteShown_) {
    signInNote_ = kNotRemembered;
    tokenNoteShown_ = true;
  }
  signIn_ = std::make_unique<screens::SignInScreen>(std::move(actions));
}

void Root::signIn(const screens::Connection& connection) {
  if (options_.credentials) {
    // The call may run after signIn() has returned, when the connection reference may be gone, so
    // it keeps its own copy of the token.
    queueCredentialCall([this, token = connection.token](std::function<void()> next) {
      options_.credentials->write(kTokenKey, token, guard_.wrap([this, next](bool stored) {
        if (!stored) tellTokenNotRemembered();
        next();
      }));
    });
  }
  if (options_.storage) options_.storage->set(kUrlKey, connection.baseUrl);
  baseUrl_ = connection.baseUrl;
  token_ = connection.token;
  signIn_.reset();
  openShell();
  // Comes after openShell() because the notice needs an open shell to show it.
  if (!options_.credentials) tellTokenNotRemembered();
  renderer_.invalidate();
}

void Root::tellTokenNotRemembered() {
  tokenNotRemembered_ = true;
  // With no shell open only the flag is kept, for the next showSignIn() to pick up.
  if (!shell_ || tokenNoteShown_) return;
  tokenNoteShown_ = true;
  shell_->showBriefly(kNotRemembered, std::chrono::seconds(20));
}

void Root::signOut() {
  // The sign-out click runs inside the shell's own handler: the shell is
  // closed now (nothing of it acts from here on) and dropped on the next turn.
  if (shell_) {
    shell_->close();
    // Moving the shell out leaves shell_ null at once, so page events, hotkeys and links that
    // arrive before the next turn find no shell.
    closing_.push_back(std::move(shell_));
    loop_.post(guard_.wrap([this] { closing_.clear(); }));
  }
  if (options_.credentials) {
    // If the write of the last sign-in is still running, the removal waits for its next(): the
    // queue runs write, then remove, and the keyring ends up without the token. The result of the
    // removal is not looked at.
    queueCredentialCall([this](std::function<void()> next) {
      options_.credentials->remove(kTokenKey, guard_.wrap([next](bool) { next(); }));
    });
  }
  // Comes after shell_->close(), which stops the sync engine; a page landing later could otherwise
  // write the cursor again. The address is kept, so the sign-in screen can offer it.
  if (options_.storage) options_.storage->remove(kCursorKey);
  token_.clear();
  showSignIn();
  renderer_.invalidate();
}

void Root::queueCredentialCall(CredentialCall call) {
  credentialCalls_.push_back(std::move(call));
  if (!credentialCallRunning_) runNextCredentialCall();
}

// Each call must run next() once, whether it succeeded or failed: until then
// credentialCallRunning_ stays true and later calls only pile up in the queue.
void Root::runNextCredentialCall() {
  if (credentialCalls_.empty()) {
    credentialCallRunning_ = false;
    return;
  }
  credentialCallRunning_ = true;
  // Taken off the queue before it runs, because a store that answers at once calls next() from
  // inside call(), and that nested run must find the following entry at the front.
  CredentialCall call = std::move(credentialCalls_.front());
  credentialCalls_.pop_front();
  call([this] { runNextCredentialCall(); });
}

void Root::openShell() {
  Shell::Inputs inputs{.loop = loop_,
                       .http = options_.http,
                       .baseUrl = baseUrl_,
                       .token = token_,
                       .storage = options_.storage,
                       .onSignOut = [this] { signOut(); },
                       .invalidate = [this] { renderer_.scheduleRender(); },
                       .now = options_.now,
                       .systemTimeZone = options_.systemTimeZone,
                       .streamOptions = options_.streamOptions,
                       .platform = &platform_};
  shell_ = std::make_unique<Shell>(std::move(inputs));
  // shell_ is already set here, so a launch command or link that the platform hands over during
  // registration has a shell to go to.
  registerPlatformActions();
}

void Root::registerPlatformActions() {
  if (platformActionsRegistered_) return;
  platformActionsRegistered_ = true;
  // One registration each for the whole run, passed on to the open shell.
  // Its answer decides what getting started says about the shortcut.
  platform_.registerQuickAddHotkey(
      guard_.wrap([this] {
        if (shell_) shell_->openQuickAdd();
      }),
      guard_.wrap([this](std::optional<std::string>) { renderer_.invalidate(); }));
  platform_.onLaunchCommand(guard_.wrap([this](const std::string& command) {
    if (shell_) shell_->handleCommand(command);
  }),
                            [](std::optional<std::string>) {});
  platform_.onDeepLink(guard_.wrap([this](const std::string& link) {
    if (shell_) shell_->openLink(link);
  }),
                       [](std::optional<std::string>) {});
}

// Commands and outside links are handled here; every other kind of event goes to the renderer. A
// command while signed out does nothing, and a failure to open an outside link is not reported.
void Root::handlePageEvent(const ui::PageEvent& event) {
  switch (event.kind) {
    case ui::PageEvent::Kind::Command:
      if (shell_) shell_->handleCommand(event.value);
      return;
    case ui::PageEvent::Kind::OpenExternal:
      platform_.openExternal(event.value, [](std::optional<std::string>) {});
      return;
    default:
      renderer_.dispatch(event);
  }
}

Node Root::view() {
  Node page = ui::fragment();
  page.add(el("link").attr("rel", "stylesheet").attr("href", options_.styleSheet));
  // Until the token is read the page holds the style sheet alone, so a user with a stored token
  // does not see the sign-in screen flash by.
  if (starting_) return page;
  // The shell gives only the places of its regions here; their contents are drawn through
  // drawRegion().
  if (shell_) return page.add(shell_->view());
  if (signIn_) page.add(signIn_->view({.baseUrl = baseUrl_, .note = signInNote_}));
  return page;
}

std::uint64_t Root::regionVersion(std::string_view region) {
  return shell_ ? shell_->regionVersion(region) : 0;
}

Node Root::drawRegion(std::string_view region) { return shell_ ? shell_->drawRegion(region) : ui::fragment(); }

void Root::regionHandled(std::string_view region) {
  if (shell_) shell_->regionHandled(region);
}

}  // namespace elvane::app
