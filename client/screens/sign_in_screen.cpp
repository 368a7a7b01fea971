#include "client/screens/sign_in_screen.h"

#include <utility>

#include "client/screens/server_address.h"

namespace elvane::screens {

using ui::el;
using ui::Node;

SignInScreen::SignInScreen(Inputs inputs) : inputs_(std::move(inputs)), address_(inputs_.baseUrl) {}

Node SignInScreen::view() {
  // The address is written over what the field shows only once, right after
  // normalising it; otherwise the runtime keeps what the user is typing.
  Node address = el("input")
                     .attr("type", "text")
                     .attr("name", "server")
                     .label("Server URL")
                     .attr("placeholder", "Server URL")
                     .attr("autocomplete", "url")
                     .attr("spellcheck", "false")
                     .onInput([this](const std::string& v) { address_ = v; })
                     .onFocusOut([this](const std::string& v) {
                       address_ = normalizeServerAddress(v);
                       overwriteAddress_ = true;
                     });
  if (overwriteAddress_) {
    address.setValue(address_);
    overwriteAddress_ = false;
  } else {
    address.value(address_);
  }

  Node form = el("form").cls("login").onSubmit([this] { submit(); });
  form.add({
      el("h2").text("Elvane"),
      el("p").cls("mut").text(
          "Connect to your Elvane server. The first time the server starts it prints an admin token once; "
          "paste it here."),
      std::move(address),
      el("input")
          .attr("type", "password")
          .attr("name", "token")
          .label("API token")
          .autofocus()  // the address is usually filled in already
          .attr("placeholder", std::string(kTokenPrefix) + "\xE2\x80\xA6 API token")
          .attr("autocomplete", "off")
          .value(token_)
          .onInput([this](const std::string& v) { token_ = v; }),
      el("button")
          .attr("type", "submit")
          .flag("disabled", checking_)
          .text(checking_ ? "Checking\xE2\x80\xA6" : "Connect"),
  });
  if (error_) form.add(el("p").cls("warn").role("alert").text(*error_));
  if (inputs_.note) form.add(el("p").cls("mut").role("status").text(*inputs_.note));
  return form;
}

void SignInScreen::submit() {
  if (checking_ || !inputs_.verify) return;
  checking_ = true;
  error_.reset();
  std::string address = address_;
  std::string token = token_;
  inputs_.verify(address, token, guard_.wrap([this, token](const ProbeResult& result) {
    checking_ = false;
    if (inputs_.invalidate) inputs_.invalidate();
    if (!result.ok) {
      error_ = result.message;
      return;
    }
    if (inputs_.onConnected) {
      // The owner may replace this screen; nothing of it is touched afterwards.
      inputs_.onConnected({result.baseUrl, trimBlanks(token), result.name, result.canWrite});
    }
  }));
}

}  // namespace elvane::screens
