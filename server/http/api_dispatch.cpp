/*
 * Answers a request by passing one Call through a chain of steps, each of which returns nothing to
 * let it go on or a reply that ends it. The steps fill the Call for those after them:
 * identifyCaller the caller, findEndpoint the route, readBody the JSON, replayOrRefuseKey the key
 * and fingerprint. Later steps dereference caller and route unchecked, so the order must hold.
 * runEndpoint calls the route's handler and either finishes at once or returns a rest to be run
 * later.
 */
#include "server/http/api_dispatch.h"

#include <cstdio>

#include "server/store/tokens.h"

namespace elvane::server {

namespace {

// The scheme is compared in any case and together with its space: "BEARER  abc" gives "abc", while
// "Bearerabc" or a scheme followed by spaces alone gives nothing.
std::optional<std::string> bearerToken(const ApiRequest& req) {
  std::string header = req.header("Authorization");
  if (header.size() < 7) return std::nullopt;
  std::string scheme = header.substr(0, 7);
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (scheme != "bearer ") return std::nullopt;
  size_t start = header.find_first_not_of(' ', 7);
  if (start == std::string::npos) return std::nullopt;
  return header.substr(start);
}

bool isStream(const ApiRequest& req) { return req.method == "GET" && req.path == "/v1/stream"; }

// What identifies a request for idempotency: method, path, query and body.
std::string fingerprint(const ApiRequest& req) {
  // The body enters only as its digest: a POST to /v1/tasks without a query gives "POST
  // /v1/tasks?", a line break and the digest. The params are decoded ones, so "a+b" and "a%20b" in
  // a query count as the same request.
  std::string out = req.method + " " + req.path + "?";
  for (const auto& [key, value] : req.params) out += key + "=" + value + "&";
  return out + "\n" + tokenDigest(req.body());
}

ApiReply reply(ApiAnswer answer) { return ApiReply{std::move(answer), {}, false}; }

// What the operation gives; a failure it did not expect is logged and answered 500.
template <typename Operation>
auto orServerError(const ApiRequest& req, Operation&& operation) -> decltype(operation()) {
  // The return type follows the operation, so the braces below build an ApiAnswer or a
  // StagedAnswer from the same error. The exception's text goes to stderr; the client gets a fixed
  // sentence.
  try {
    return operation();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "elvane-server: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
    return {errorAnswer(500, "internal_error", "Server error", "The server could not complete this request.")};
  }
}

}  // namespace

ApiReply errorReply(int status, const std::string& code, const std::string& title,
                    const std::string& detail) {
  return reply(errorAnswer(status, code, title, detail));
}

// Lives on answer()'s stack and only refers to the request; whatever must outlast answer() has to
// be copied or moved out, as runEndpoint does.
struct ApiDispatch::Call {
  const ApiRequest& request;
  std::optional<Caller> caller;
  RouteTable::Match endpoint;
  Json body;
  std::string key;          // the Idempotency-Key of a POST or PATCH, else ""
  std::string fingerprint;  // of a keyed request
};

ApiDispatch::ApiDispatch(Service& service, const RouteTable& routes, TokenThrottle::Limits guesses)
    : service_(service), routes_(routes), throttle_(guesses) {}

ApiReply ApiDispatch::answer(const ApiRequest& request) {
  Call call{request, std::nullopt, {}, Json(), {}, {}};
  if (std::optional<ApiReply> refused = identifyCaller(call)) return *refused;     // 1.
  // Comes before findEndpoint because addApiRoutes adds no route for the stream.
  if (isStream(request)) return ApiReply{{}, {}, true};                            // 2.
  if (std::optional<ApiReply> refused = findEndpoint(call)) return *refused;       // 3.
  if (std::optional<ApiReply> refused = checkScope(call)) return *refused;         // 4.
  if (std::optional<ApiReply> refused = readBody(call)) return *refused;           // 5.
  // Needs the parsed body, since an escaped NUL shows up only in the decoded strings, and runs
  // before any key is looked up.
  if (std::optional<ApiReply> refused = refuseNul(call)) return *refused;
  if (std::optional<ApiReply> earlier = replayOrRefuseKey(call)) return *earlier;  // 6.
  return runEndpoint(call);                                                        // 7.
}

bool ApiDispatch::waitsOnNetwork(const ApiRequest& request) const {
  return routes_.waitsOnNetwork(request.method, request.path);
}

std::optional<ApiReply> ApiDispatch::identifyCaller(Call& call) {
  const ApiRequest& req = call.request;
  std::optional<std::string> token = bearerToken(req);
  // The header's token wins; the query's counts only for the stream.
  if (!token && isStream(req) && req.hasParam("access_token")) token = queryParam(req.params, "access_token");
  if (token) {
    std::string digest = tokenDigest(*token);
    auto now = TokenThrottle::Clock::now();
    // Asked before authenticate, so a refused peer causes no token lookup. A request without a
    // token skips this whole block and is not counted as a wrong guess.
    if (std::optional<int> wait = throttle_.refusal(req.remoteAddress, digest, now)) {
      ApiReply refused = errorReply(429, "too_many_requests", "Too many requests",
                                    "Too many wrong tokens came from this address; try again in a moment.");
      refused.headers.emplace_back("Retry-After", std::to_string(*wait));
      return refused;
    }
    call.caller = service_.authenticate(*token);
    if (call.caller)
      throttle_.succeeded(digest);
    else
      throttle_.failed(req.remoteAddress, now);
  }
  if (call.caller) return std::nullopt;
  ApiReply refused = errorReply(401, "unauthorized", "Unauthorized", "A valid API token is required.");
  refused.headers.emplace_back("WWW-Authenticate", "Bearer");
  return refused;
}

std::optional<ApiReply> ApiDispatch::findEndpoint(Call& call) {
  const ApiRequest& req = call.request;
  // rfind from position 0 tests the prefix alone; "/v1" without the closing slash gets this 404
  // too.
  if (req.path.rfind("/v1/", 0) != 0)
    return errorReply(404, "not_found", "Not found", "This server answers under /v1 only.");
  call.endpoint = routes_.find(req.method, req.path);
  if (call.endpoint.route != nullptr) return std::nullopt;
  if (call.endpoint.pathKnown)
    return errorReply(405, "method_not_allowed", "Method not allowed",
                      "This path does not take " + req.method + ".");
  return errorReply(404, "not_found", "Not found", "There is no such endpoint.");
}

std::optional<ApiReply> ApiDispatch::checkScope(Call& call) {
  // Needs both the route and the caller set, so it can run only after identifyCaller and
  // findEndpoint have let the request pass.
  if (!call.endpoint.route->writes || call.caller->canWrite()) return std::nullopt;
  return errorReply(403, "forbidden", "Forbidden", "This token may not change data.");
}

std::optional<ApiReply> ApiDispatch::readBody(Call& call) {
  const std::string& text = call.request.body();
  if (text.empty()) return std::nullopt;
  // With false as the third argument, parse returns a discarded value instead of throwing. An
  // empty body has already left above, with call.body still null, and the handler receives it that
  // way.
  call.body = Json::parse(text, nullptr, false);
  if (call.body.is_discarded())
    return errorReply(400, "invalid_json", "Invalid JSON", "The request body is not valid JSON.");
  return std::nullopt;
}

// Only the first hit is named, in the order path, body, query. In "/v1/search?q=a%00b" the value
// of q decodes to one with a NUL, so the answer names the query parameter q.
std::optional<ApiReply> ApiDispatch::refuseNul(Call& call) {
  std::string where;
  if (call.request.path.find('\0') != std::string::npos)
    where = "The path";
  else if (std::optional<std::string> field = textWithNul(call.body))
    where = field->empty() ? "The body" : *field;
  else if (std::optional<std::string> param = paramWithNul(call.request.params))
    where = "The query parameter " + *param;
  else
    return std::nullopt;
  return reply(invalid(where + " must not contain a NUL character (U+0000)."));
}

std::optional<ApiReply> ApiDispatch::replayOrRefuseKey(Call& call) {
  const ApiRequest& req = call.request;
  std::string key = req.header("Idempotency-Key");
  // For other methods the header is ignored and call.key stays empty, so nothing is remembered
  // later.
  if (key.empty() || (req.method != "POST" && req.method != "PATCH")) return std::nullopt;
  // A key of 200 bytes passes, one of 201 is refused.
  if (key.size() > 200)
    return errorReply(422, "invalid_request", "Invalid request", "The Idempotency-Key is too long.");
  call.key = key;
  call.fingerprint = fingerprint(req);
  // The same key with the same fingerprint is looked for first; only when that gives no answer
  // does keyUsedElsewhere ask about a different request.
  if (std::optional<ApiAnswer> earlier = service_.replay(*call.caller, call.key, call.fingerprint)) {
    ApiReply replayed = reply(std::move(*earlier));
    replayed.headers.emplace_back("Idempotent-Replayed", "true");
    return replayed;
  }
  if (service_.keyUsedElsewhere(*call.caller, call.key, call.fingerprint))
    return errorReply(422, "idempotency_key_reused", "Idempotency key reused",
                      "This Idempotency-Key was used for a different request.");
  return std::nullopt;
}

ApiReply ApiDispatch::runEndpoint(Call& call) {
  const ApiRequest& req = call.request;
  StagedAnswer staged = orServerError(req, [&] {
    return call.endpoint.route->handle(RouteCall{*call.caller, req.params, call.body, call.endpoint.matches});
  });
  if (!staged.rest) return finish(call, std::move(staged.answer));
  // The request outlives this call: the rest keeps what it needs of it.
  ApiReply later;
  // The Call is gone when this runs, so caller, key and fingerprint are copied and the endpoint's
  // rest is moved in. The dispatch itself is held by pointer and must also outlive the closure.
  later.rest = [this, &req, caller = *call.caller, key = call.key, fingerprint = call.fingerprint,
                rest = std::move(staged.rest)] {
    ApiAnswer answer = orServerError(req, rest);
    if (!key.empty()) service_.remember(caller, key, fingerprint, answer);
    return reply(std::move(answer));
  };
  return later;
}

ApiReply ApiDispatch::finish(const Call& call, ApiAnswer answer) {
  // Must come before the move below, which gives the answer's content away.
  if (!call.key.empty()) service_.remember(*call.caller, call.key, call.fingerprint, answer);
  return reply(std::move(answer));
}

}  // namespace elvane::server
