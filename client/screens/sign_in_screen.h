// SignInScreen: asks for a server address and an API token, checks them with
// the connection probe it is given, and hands a working pair to its owner.
//
//   SignInScreen screen({.verify = probe,               // the root's connection probe
//                        .onConnected = [&](const Connection& c) { signIn(c); }});
//   Node view = screen.view({.baseUrl = "https://elvane.example.com", .note = std::nullopt});
//
// The address field shows data.baseUrl until the user types; it is normalised
// when it loses focus (written over what the field shows, once). The button, or
// Enter in either field, submits what the fields hold. While the probe runs the
// button reads "Checking…" and is disabled; a failure shows the probe's message
// as an alert and both fields keep their text. The owner redraws after the
// probe's answer, which it passes on (the screen asks for no render itself).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/core/lifetime_guard.h"
#include "client/core/result.h"
#include "client/ui/view.h"

namespace elvane::screens {

// What the connection probe found: the user's name, whether the token may
// write, and the normalised address.
struct ProbedServer {
  std::string name;
  bool canWrite = false;
  std::string baseUrl;

  bool operator==(const ProbedServer&) const = default;
};

// What the connection probe answers: the server it found, or why not (an
// Error with a message ready to show).
using ProbeResult = Result<ProbedServer>;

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
  struct Actions {  // fixed for the screen's life
    Verify verify;
    std::function<void(const Connection&)> onConnected;
  };
  struct Data {  // handed in on every render
    std::string baseUrl;  // what the address field shows until the user types
    // A muted line shown under the form (the token will not be remembered, …).
    std::optional<std::string> note = std::nullopt;
  };

  explicit SignInScreen(Actions actions);
  SignInScreen(const SignInScreen&) = delete;
  SignInScreen& operator=(const SignInScreen&) = delete;

  ui::Node view(const Data& data);

  bool checking() const { return checking_; }

 private:
  ui::Node addressField(const Data& data);
  ui::Node tokenField();
  void submit(const std::string& address);

  Actions actions_;
  std::optional<std::string> address_;  // none until the user types or the field is normalised
  std::uint64_t addressRevision_ = 0;   // raised when the normalised address is written over the field
  std::string token_;
  bool checking_ = false;
  std::optional<std::string> error_;
  LifetimeGuard guard_;
};

}  // namespace elvane::screens
