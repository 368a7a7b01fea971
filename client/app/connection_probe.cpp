/*
 * Checks a typed address and token by asking /v1/me and turns each outcome into a ProbeResult.
 * Checks of the input come first and can fail without a request; otherwise the request and a timer
 * race, and whichever reaches State::finish first decides the result. The callbacks hold the
 * shared state, so a probe goes on when its handle is dropped.
 */
#include "client/app/connection_probe.h"

#include <utility>

#include "client/core/json.h"
#include "client/core/records.h"
#include "client/screens/server_address.h"

namespace elvane::app {
namespace {

using screens::ProbeResult;

ProbeResult unreachable(const std::string& address) {
  return fail("unreachable", "Can't reach " + address +
                                 ". Check the address, your network, and that the server is running.");
}

ProbeResult readMeAnswer(const HttpResult& answer, const std::string& address) {
  if (!answer.response) return unreachable(address);
  long status = answer.response->status;
  // Tested before the general range, which would otherwise report a refused token as a server of
  // the wrong kind.
  if (status == 401)
    return fail("token-refused", "The server didn't accept that token. It may be revoked or mistyped.");
  if (status < 200 || status > 299) {
    return fail("not-elvane",
                "The server answered " + std::to_string(status) + ". Is " + address + " an Elvane server?");
  }
  // The last argument turns exceptions off: a body that isn't JSON gives a discarded value, which
  // ends as "not-elvane" below.
  Json me = Json::parse(answer.response->body, nullptr, false);
  const Json* user = objectField(me, "user");
  const Json* scopes = arrayField(me, "scopes");
  if (me.is_discarded() || !user || !scopes)
    return fail("not-elvane", address + " answered, but not like an Elvane server.");

  screens::ProbedServer found;
  found.name = textOr(*user, "display_name");
  for (const Json& scope : *scopes) {
    // Either scope is enough, so ["read", "admin"] sets canWrite. Other entries are passed over.
    if (scope == "write" || scope == "admin") found.canWrite = true;
  }
  found.baseUrl = address;
  return found;
}

}  // namespace

struct ProbeHandle::State {
  EventLoop* loop = nullptr;
  std::function<void(const ProbeResult&)> done;
  RequestHandle request;
  TimerId patience = 0;
  bool finished = false;

  // Stops what is still running; the request's handle is let go on a later
  // turn (this may run inside the request's own callback).
  void stop(const std::shared_ptr<State>& self) {
    // Set first, so a callback that still arrives while the rest is being stopped returns at once
    // in finish.
    finished = true;
    done = nullptr;
    if (patience) loop->cancelTimer(patience);
    patience = 0;
    request.cancel();
    loop->post([self] { self->request = {}; });
  }

  static void finish(const std::shared_ptr<State>& self, const ProbeResult& result) {
    if (self->finished) return;
    // Moved out before stop, which clears the member. Calling it last means the callback runs with
    // the timer and the request already stopped, and a cancel from inside it does nothing.
    auto done = std::move(self->done);
    self->stop(self);
    if (done) done(result);
  }
};

void ProbeHandle::cancel() {
  if (!state_ || state_->finished) return;
  state_->stop(state_);
}

ProbeHandle probeConnection(HttpClient& http, const std::string& typedAddress, const std::string& typedToken,
                            std::function<void(const ProbeResult&)> done) {
  auto state = std::make_shared<ProbeHandle::State>();
  state->loop = &http.loop();
  state->done = std::move(done);

  std::string address = screens::normalizeServerAddress(typedAddress);
  std::string token = screens::trimBlanks(typedToken);
  std::optional<ProbeResult> early;
  // The first failed check decides the message: with both fields blank, only the address is asked
  // for.
  if (address.empty()) {
    early = fail("no-address", "Enter your server address.");
  } else if (token.empty()) {
    early = fail("no-token", "Paste your API token. The server printed it the first time it started.");
  } else if (token.rfind(screens::kTokenPrefix, 0) != 0) {
    early = fail("not-a-token", "That doesn't look like an Elvane token (they start with " +
                                    std::string(screens::kTokenPrefix) + ").");
  }
  if (early) {
    // Posted rather than called, so the caller has its handle before done runs and can still
    // cancel: finish then finds finished set and returns.
    http.loop().post([state, result = std::move(*early)] { ProbeHandle::State::finish(state, result); });
    return ProbeHandle(state);
  }

  HttpRequest request;
  request.method = "GET";
  request.url = address + "/v1/me";
  request.headers.push_back({"Authorization", "Bearer " + token});
  state->patience = http.loop().startTimer(kProbePatience, [state, address] {
    // The timer has fired, so its id is cleared before finish; stop would otherwise cancel a timer
    // that is already spent.
    state->patience = 0;
    ProbeHandle::State::finish(state, unreachable(address));
  });
  state->request = http.send(std::move(request), [state, address](HttpResult answer) {
    ProbeHandle::State::finish(state, readMeAnswer(answer, address));
  });
  return ProbeHandle(state);
}

}  // namespace elvane::app
