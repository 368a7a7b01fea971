#include "client/screens/sign_in_screen.h"

#include <utility>

#include "client/screens/server_address.h"

namespace elvane::screens {

using ui::el;
using ui::Node;

SignInScreen::SignInScreen(Actions actions) : actions_(std::move(actions)) {}

Node SignInScreen::view(const Data& data) {
  // What the fields hold when the form is submitted, not when it was drawn.
  Node form = el("form").cls("login").onSubmit(
      [this, baseUrl = data.baseUrl] { submit(address_.value_or(baseUrl)); });
  form.add({
      el("h2").text("Elvane"),
      el("p").cls("mut").text(
          "Connect to your Elvane server. The first time the server starts it prints an admin token once; "
          "paste it here."),
      addressField(data),
      tokenField(),
      el("button")
          .attr("type", "submit")
          .flag("disabled", checking_)
          .text(checking_ ? "Checking\xE2\x80\xA6" : "Connect"),
  });
  if (error_) form.add(el("p").cls("warn").role("alert").text(*error_));
  if (data.note) form.add(el("p").cls("mut").role("status").text(*data.note));
  return form;
}

// The normalised address is written over what the field shows once, when the
// field loses focus; otherwise the runtime keeps what the user is typing.
Node SignInScreen::addressField(const Data& data) {
  Node field = el("input")
                   .attr("type", "text")
                   .attr("name", "server")
                   .label("Server URL")
                   .attr("placeholder", "Server URL")
                   .attr("autocomplete", "url")
                   .attr("spellcheck", "false")
                   .onInput([this](const std::string& v) { address_ = v; })
                   .onFocusOut([this](const std::string& v) {
                     address_ = normalizeServerAddress(v);
                     ++addressRevision_;
                   });
  std::string address = address_.value_or(data.baseUrl);
  if (addressRevision_ == 0) return std::move(field).value(std::move(address));
  return std::move(field).setValue(std::move(address), addressRevision_);
}

Node SignInScreen::tokenField() {
  return el("input")
      .attr("type", "password")
      .attr("name", "token")
      .label("API token")
      .autofocus()  // the address is usually filled in already
      .attr("placeholder", std::string(kTokenPrefix) + "\xE2\x80\xA6 API token")
      .attr("autocomplete", "off")
      .value(token_)
      .onInput([this](const std::string& v) { token_ = v; });
}

void SignInScreen::submit(const std::string& address) {
  if (checking_ || !actions_.verify) return;
  checking_ = true;
  error_.reset();
  std::string token = token_;
  actions_.verify(address, token, guard_.wrap([this, token](const ProbeResult& result) {
    checking_ = false;
    if (!result) {
      error_ = result.error().message;
      return;
    }
    if (actions_.onConnected) {
      // The owner may replace this screen; nothing of it is touched afterwards.
      actions_.onConnected({result->baseUrl, trimBlanks(token), result->name, result->canWrite});
    }
  }));
}

}  // namespace elvane::screens
