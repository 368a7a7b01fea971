// ApiDispatch: what the API answers one request, as a chain of steps.
//
//   1. who is asking: a valid API token (`Authorization: Bearer …`; the live
//      stream may carry it as `access_token`), else 401 with
//      `WWW-Authenticate: Bearer` — no path answers without one, not even an
//      unknown path; a peer that sends many wrong tokens gets 429 for a while
//      (token_throttle.h);
//   2. GET /v1/stream opens the live stream (the connection carries it on);
//   3. the endpoint: under /v1 (else 404), a known path (404) that takes this
//      method (405);
//   4. the scope: an endpoint that changes data needs a token that may write (403);
//   5. the body: empty, or JSON (else 400); no text of it, of the decoded
//      path nor of the query holds a NUL character (else 422, naming where);
//   6. idempotency: a POST or PATCH with an `Idempotency-Key` replays the
//      first answer to it (`Idempotent-Replayed: true`) and refuses the key
//      used for a different request (422);
//   7. the endpoint's answer (500 when it fails unexpectedly), remembered
//      under the request's key; for an endpoint that went on to wait on
//      another server, the reply's rest gives it.
//
//   ApiDispatch dispatch(service, routes, TokenThrottle::Limits{});
//   ApiReply reply = dispatch.answer(request);   // on a worker thread: it waits on the database
//   if (reply.openStream) ... else if (reply.rest) send(reply.rest()) else send(reply)   // rest: on a network worker
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/api/api_answer.h"
#include "server/api/route_table.h"
#include "server/api/service.h"
#include "server/http/api_request.h"
#include "server/http/token_throttle.h"

namespace elvane::server {

struct ApiReply {
  ApiAnswer answer;
  std::vector<std::pair<std::string, std::string>> headers;  // besides the body's own
  bool openStream = false;  // the request opened the live stream; answer is unused
  // When set, the endpoint's work left that waits on another server: the reply is what it gives.
  std::function<ApiReply()> rest = {};
};

class ApiDispatch {
 public:
  ApiDispatch(Service& service, const RouteTable& routes, TokenThrottle::Limits guesses);

  ApiReply answer(const ApiRequest& request);
  // Whether the request's endpoint waits on another server (route_table.h's Waits).
  bool waitsOnNetwork(const ApiRequest& request) const;

 private:
  struct Call;
  std::optional<ApiReply> identifyCaller(Call& call);
  std::optional<ApiReply> findEndpoint(Call& call);
  std::optional<ApiReply> checkScope(Call& call);
  std::optional<ApiReply> readBody(Call& call);
  std::optional<ApiReply> refuseNul(Call& call);
  std::optional<ApiReply> replayOrRefuseKey(Call& call);
  ApiReply runEndpoint(Call& call);
  // The answer remembered under the request's key, if it has one.
  ApiReply finish(const Call& call, ApiAnswer answer);

  Service& service_;
  const RouteTable& routes_;
  TokenThrottle throttle_;
};

// The JSON body of an error answer, as every refusal of the server has it.
ApiReply errorReply(int status, const std::string& code, const std::string& title, const std::string& detail);

}  // namespace elvane::server
