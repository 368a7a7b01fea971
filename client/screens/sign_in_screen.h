// SignInScreen: asks for a server address and an API token, checks them with
// the connection probe it is given, and hands a working pair to its owner.
//
//   SignInScreen screen({.baseUrl = "https://elvane.example.com",
//                        .verify = probe,               // the root's connection probe
//                        .onConnected = [&](const Connection& c) { signIn(c); },
//                        .invalidate = [&] { renderer.invalidate(); }});
//   Node view = screen.view();
//
// The address field is normalised when it loses focus; the button, or Enter in
// either field, submits what the fields hold. While the probe runs the button
// reads "Checking…" and is disabled; a failure shows the probe's message as an
// alert and both fields keep their text.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "client/ui/lifetime_guard.h"
#include "client/ui/view.h"

namespace elvane::screens {

// What the connection probe answers: ok with the user's name, whether the token
// may write and the normalised address; or not ok with a message ready to show.
struct ProbeResult {
  bool ok = false;
  std::string message;
  std::string name;
  bool canWrite = false;
  std::string baseUrl;
};

// A checked sign-in: the normalised address and the trimmed token.
struct Connection {
  std::string baseUrl;
  std::string token;
  std::string name;
  bool canWrite = false;
};

using Verify = std::function<void(const std::string& address, const std::string& token,
                                  std::function<void(const ProbeResult&)> done)>;

class SignInScreen {
 public:
  struct Inputs {
    std::string baseUrl;
    Verify verify;
    std::function<void(const Connection&)> onConnected;
    std::function<void()> invalidate;  // asks for a render after an asynchronous answer
    // A muted line shown under the form (the token will not be remembered, …).
    std::optional<std::string> note = std::nullopt;
  };

  explicit SignInScreen(Inputs inputs);

  ui::Node view();

  // Shows a muted note under the form (replacing any earlier one).
  void setNote(std::optional<std::string> note) { inputs_.note = std::move(note); }
  bool checking() const { return checking_; }

 private:
  void submit();

  Inputs inputs_;
  std::string address_;
  std::string token_;
  bool overwriteAddress_ = false;
  bool checking_ = false;
  std::optional<std::string> error_;
  ui::LifetimeGuard guard_;
};

}  // namespace elvane::screens
