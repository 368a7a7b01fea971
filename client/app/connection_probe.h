// The connection probe: checks a typed server address and API token before
// they are kept, with a message ready to show for every way it can fail.
//
//   ProbeHandle h = probeConnection(http, "localhost:8787", "elvane_…",
//                                   [](const screens::ProbeResult& r) { … });
//   h.cancel();  // the callback will not run
//
// The address is normalised first; an empty address, a blank token and a token
// without the "elvane_" prefix fail at once (on a later loop turn), without a
// request. Otherwise GET /v1/me goes to the server directly with
// "Authorization: Bearer <token>", and the answer must carry a `user` object
// and a `scopes` list.
//
// A server that takes the connection but never answers would leave the
// sign-in form checking for ever: after kProbePatience without an answer the
// request is dropped and the probe fails as unreachable.
//
// The callback runs exactly once, on the loop's thread, unless the probe is
// cancelled first. Dropping the handle does not cancel.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "client/core/http_client.h"
#include "client/screens/sign_in_screen.h"

namespace elvane::app {

inline constexpr std::chrono::milliseconds kProbePatience = std::chrono::seconds(15);

class ProbeHandle {
 public:
  ProbeHandle() = default;

  // Stops the probe (its request and its time-out): the callback never runs
  // after this returns. UI thread only; harmless once the probe has answered.
  void cancel();

  struct State;  // shared by the handle, the request and the time-out

 private:
  friend ProbeHandle probeConnection(HttpClient&, const std::string&, const std::string&,
                                     std::function<void(const screens::ProbeResult&)>);
  explicit ProbeHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

ProbeHandle probeConnection(HttpClient& http, const std::string& address, const std::string& token,
                            std::function<void(const screens::ProbeResult&)> done);

}  // namespace elvane::app
