// The connection probe: checks a typed server address and API token before
// they are kept, with a message ready to show for every way it can fail.
//
//   RequestHandle h = probeConnection(http, "localhost:8787", "elvane_…",
//                                     guard.wrap([](const screens::ProbeResult& r) { … }));
//
// The address is normalised first; an empty address, a blank token and a token
// without the "elvane_" prefix fail at once (on a later loop turn), without a
// request. Otherwise GET /v1/me goes to the server directly with
// "Authorization: Bearer <token>", and the answer must carry a `user` object
// and a `scopes` list.
#pragma once

#include <functional>

#include "client/core/http_client.h"
#include "client/screens/sign_in_screen.h"

namespace elvane::app {

RequestHandle probeConnection(HttpClient& http, const std::string& address, const std::string& token,
                              std::function<void(const screens::ProbeResult&)> done);

}  // namespace elvane::app
