/*
 * Turns endpoint calls into HTTP requests, and HTTP results back into answers. An endpoint method
 * names a path template, its parameters and perhaps a body, and passes through get, post, patch or
 * del to send, which builds the request with the client's base URL and token. The result is read
 * on the network thread by a function that shares no state with the client, then handed to the
 * caller's callback through the guard. getSync goes to the HTTP client directly, because its
 * answer has a type of its own, and openStream returns an object that its caller owns. Requests
 * started by send and getSync are remembered, so that the destructor can cancel them.
 */
#include "client/core/api_client.h"

#include <algorithm>

#include "client/core/event_stream_parser.h"
#include "client/core/uuid7.h"

namespace elvane {

namespace {

// With the letters and digits, these are the bytes encodeUriComponent leaves alone. "%", "&", "=",
// "/" and "+" must stay out of the list: the encoded text is placed between such separators.
bool isUnreservedMark(char c) {
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
      return true;
    default:
      return false;
  }
}

// Plain ranges do not depend on the locale, and a byte of a multi-byte character, negative where
// char is signed, falls outside them. std::isalnum is undefined for such a value.
bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A query value as text: strings as they are, booleans as true/false, numbers
// in their JSON form.
std::string queryText(const Json& value) {
  // Dumping a string would put JSON quotes around it: the text abc must arrive as abc, not "abc".
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Writes key=value pairs for one parameter: nothing for null, one pair per
// element of a list, one pair per member of an object as key[member].
// `key` arrives encoded; member names and values are encoded here, so text
// from a record can never add a pair of its own with "&" or "=".
void appendPairs(std::string& query, const std::string& key, const Json& value) {
  // This holds at every depth, since lists and objects recurse through here: ["a", null, "b"]
  // under k gives k=a&k=b.
  if (value.is_null()) return;
  if (value.is_array()) {
    for (const Json& element : value) appendPairs(query, key, element);
    return;
  }
  if (value.is_object()) {
    // The brackets are written as they are and only the member name is encoded: key f with {"a b":
    // 1} gives f[a%20b]=1. Deeper objects add further brackets to the key.
    for (const auto& [member, memberValue] : value.items())
      appendPairs(query, key + "[" + encodeUriComponent(member) + "]", memberValue);
    return;
  }
  // An empty string means that no pair has been written yet, so the caller must start with one.
  // Skipped nulls and empty lists leave it empty, and the next real pair still gets the "?".
  query += query.empty() ? "?" : "&";
  query += key;
  query += '=';
  query += encodeUriComponent(queryText(value));
}

// A path parameter as one path segment. "." and ".." are written encoded:
// literally they would make the URL climb to another endpoint.
std::string pathSegment(std::string_view value) {
  if (value == ".") return "%2E";
  if (value == "..") return "%2E%2E";
  // A "/" inside the value becomes %2F, so an id such as a/b stays one segment, a%2Fb.
  return encodeUriComponent(value);
}

// Decides which calls get an Idempotency-Key without asking. The comparison is case-sensitive, so
// methods must be given in capitals; DELETE gets no key.
bool isWriteMethod(std::string_view method) { return method == "POST" || method == "PATCH"; }

bool isSuccess(long status) { return status >= 200 && status < 300; }

}  // namespace

// Works on bytes, not characters: a two-byte UTF-8 character such as é (C3 A9) becomes two
// escapes, %C3%A9. Text that is already encoded is encoded again, as "%" turns into %25, so pass
// raw text only.
std::string encodeUriComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (isAsciiAlnum(c) || isUnreservedMark(c)) {
      out += c;
      continue;
    }
    // Where char is signed, a byte above 0x7F is negative and would index outside kHex. As
    // unsigned, 0xC3 splits into 12 and 3, giving "C3".
    auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
  }
  return out;
}

std::string buildRequestUrl(std::string_view baseUrl, std::string_view pathTemplate, const PathParams& path,
                            const QueryParams& query) {
  // The path templates begin with "/", so a slash left here would be doubled.
  if (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.remove_suffix(1);
  std::string url(baseUrl);

  // Each {name} with a parameter of that name becomes the encoded value; any
  // other placeholder stays as written.
  std::size_t at = 0;
  // `at` is the first template character not yet copied. For /v1/events/{event_id}/overlay with
  // the id "a b", the first pass copies /v1/events/ and adds a%20b, and the second finds no brace
  // and copies /overlay.
  while (at < pathTemplate.size()) {
    std::size_t open = pathTemplate.find('{', at);
    // Without an opening brace, close takes npos as well, so the one test below covers both a
    // template with no placeholder left and a "{" that is never closed. Either way the rest is
    // copied as it stands.
    std::size_t close = open == std::string_view::npos ? open : pathTemplate.find('}', open);
    if (close == std::string_view::npos) {
      url.append(pathTemplate.substr(at));
      break;
    }
    url.append(pathTemplate.substr(at, open - at));
    std::string_view name = pathTemplate.substr(open + 1, close - open - 1);
    // The first parameter of that name wins; later duplicates and parameters without a placeholder
    // are ignored silently.
    auto param = std::find_if(path.begin(), path.end(), [&](const auto& p) { return p.first == name; });
    if (param == path.end()) {
      url.append(pathTemplate.substr(open, close - open + 1));
    } else {
      url += pathSegment(param->second);
    }
    // Continues behind the brace in the template, not in the output, so an inserted value is never
    // searched for placeholders.
    at = close + 1;
  }

  // Kept apart from url because appendPairs decides between "?" and "&" by whether its string is
  // empty. When no pair is written, the URL ends with the path.
  std::string queryText;
  for (const auto& [key, value] : query) appendPairs(queryText, encodeUriComponent(key), value);
  return url + queryText;
}

HttpRequest buildHttpRequest(std::string_view baseUrl, std::string_view token, const ApiCall& call) {
  HttpRequest request;
  request.method = call.method;
  request.url = buildRequestUrl(baseUrl, call.pathTemplate, call.path, call.query);
  request.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  for (const HttpHeader& h : call.headers) request.headers.push_back(h);
  // Looks at the caller's headers, so that a key chosen there is not joined by a second one.
  if (isWriteMethod(call.method) && !findHeader(call.headers, "Idempotency-Key")) {
    request.headers.push_back({"Idempotency-Key", newUuid7()});
  }
  if (call.body) {
    // Invalid UTF-8 is replaced with U+FFFD, where the default dump would throw. A body that holds
    // JSON null is still sent, as the text null; only an empty optional sends none.
    request.body = call.body->dump(-1, ' ', false, Json::error_handler_t::replace);
    if (!findHeader(call.headers, "Content-Type"))
      request.headers.push_back({"Content-Type", "application/json"});
  }
  return request;
}

ApiResponse readApiResponse(const HttpResult& result) {
  ApiResponse out;
  // Here status keeps its 0, which tells a missing answer from one that came but could not be
  // used.
  if (!result.response) {
    out.failed = true;
    out.failure = result.failure;
    return out;
  }
  const HttpResponse& response = *result.response;
  out.status = response.status;

  // No body is read for 204 or an announced empty body.
  if (response.status == 204 || response.header("Content-Length") == "0") return out;

  // A success whose body is empty without saying so in advance (chunked, or
  // ended by closing the connection) has no body either: the server did
  // what was asked, and a write it applied must not read as a lost answer.
  if (isSuccess(response.status) && response.body.empty()) return out;

  if (isSuccess(response.status)) {
    // With exceptions off, bad input yields a discarded value instead of a throw on the network
    // thread.
    Json parsed = Json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    // status is already set, so a failed answer can carry 200. Check ok() or failed, not the
    // status alone.
    if (parsed.is_discarded()) {
      out.failed = true;
      out.failure = "the server's answer is not valid JSON";
      return out;
    }
    out.data = std::move(parsed);
    return out;
  }

  Json parsed = Json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  // A refusal need not be JSON, for instance an HTML page from a proxy. Such a body becomes a JSON
  // string and does not count as failed, since the server did answer.
  out.error = parsed.is_discarded() ? Json(sanitizeUtf8(response.body)) : std::move(parsed);
  return out;
}

ApiClient::ApiClient(HttpClient& http, std::string baseUrl, std::string token)
    : http_(http), token_(std::move(token)) {
  // Trimmed before baseUrl_ takes it, so baseUrl() returns the same form that requests are built
  // from.
  if (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();
  baseUrl_ = std::move(baseUrl);
}

ApiClient::~ApiClient() {
  // Revoked before cancelling, so that a completion already on its way to the UI thread is dropped
  // even where cancel comes too late for it.
  guard_.revoke();
  for (RequestHandle& h : inFlight_) h.cancel();
}

// The request, including a fresh Idempotency-Key, is complete before it is handed over, so the
// network thread needs nothing from this object.
RequestHandle ApiClient::send(ApiCall call, ApiCallback done) {
  HttpRequest request = buildHttpRequest(baseUrl_, token_, call);
  // The answer is read (its JSON parsed) on the network thread.
  return track(http_.send<ApiResponse>(std::move(request), &readApiResponse,
                                       guard_.wrap([done = std::move(done)](ApiResponse response) {
                                         // An empty callback is allowed: the request still goes
                                         // out and its answer is dropped.
                                         if (done) done(response);
                                       })));
}

RequestHandle ApiClient::track(RequestHandle handle) {
  // Finished calls are swept out only here, when another one starts, so inFlight_ may hold
  // inactive handles in between.
  std::erase_if(inFlight_, [](const RequestHandle& h) { return !h.active(); });
  inFlight_.push_back(handle);
  return handle;
}

SyncAnswer readSyncAnswer(const HttpResult& result) {
  SyncAnswer out;
  const HttpResponse* response = result.response ? &*result.response : nullptr;
  // These conditions mirror the no-body cases of readApiResponse and must change together with
  // them; otherwise a success without a body would be read as a sync page.
  bool hasPage = response && isSuccess(response->status) && response->status != 204 &&
                 response->header("Content-Length") != "0" && !response->body.empty();
  // Failures, refusals and successes without a body read as any answer does.
  if (!hasPage) {
    out.response = readApiResponse(result);
    return out;
  }
  out.response.status = response->status;
  // A page that cannot be read is reported in page alone: response still says ok(), and its data
  // stays empty. Callers need to check both.
  out.page = readSyncPage(response->body);
  return out;
}

RequestHandle ApiClient::get(std::string pathTemplate, PathParams path, QueryParams query, ApiCallback done) {
  // The braces fill ApiCall by position: method, template, path, query, headers, body. Reordering
  // its fields means changing get, post, patch, del and getSync.
  return send({"GET", std::move(pathTemplate), std::move(path), std::move(query), {}, std::nullopt},
              std::move(done));
}

RequestHandle ApiClient::post(std::string pathTemplate, PathParams path, std::optional<Json> body,
                              ApiCallback done, std::string idempotencyKey) {
  HttpHeaders headers;
  // The header is added only for a given key; without it buildHttpRequest makes a fresh one.
  if (!idempotencyKey.empty()) headers.push_back({"Idempotency-Key", std::move(idempotencyKey)});
  return send({"POST", std::move(pathTemplate), std::move(path), {}, std::move(headers), std::move(body)},
              std::move(done));
}

RequestHandle ApiClient::patch(std::string pathTemplate, PathParams path, QueryParams query,
                               std::optional<Json> body, ApiCallback done, std::string idempotencyKey) {
  HttpHeaders headers;
  if (!idempotencyKey.empty()) headers.push_back({"Idempotency-Key", std::move(idempotencyKey)});
  return send({"PATCH", std::move(pathTemplate), std::move(path), std::move(query), std::move(headers),
               std::move(body)},
              std::move(done));
}

// Offers no idempotencyKey, and the request builder adds none for DELETE either.
RequestHandle ApiClient::del(std::string pathTemplate, PathParams path, QueryParams query, ApiCallback done) {
  return send({"DELETE", std::move(pathTemplate), std::move(path), std::move(query), {}, std::nullopt},
              std::move(done));
}

RequestHandle ApiClient::getMe(ApiCallback done) { return get("/v1/me", {}, {}, std::move(done)); }

// A null quietHours still sends a body, {"quiet_hours": null}, which differs from sending none.
RequestHandle ApiClient::patchMe(Json quietHours, ApiCallback done, std::string idempotencyKey) {
  return patch("/v1/me", {}, {}, Json{{"quiet_hours", std::move(quietHours)}}, std::move(done),
               std::move(idempotencyKey));
}

RequestHandle ApiClient::getSync(std::optional<std::string> since, std::function<void(SyncAnswer&)> done) {
  QueryParams query;
  // Without a cursor the URL ends in ?limit=500; with the cursor c1 it ends in
  // ?since=c1&limit=500.
  if (since) query.emplace_back("since", *since);
  query.emplace_back("limit", 500);
  HttpRequest request =
      buildHttpRequest(baseUrl_, token_, {"GET", "/v1/sync", {}, std::move(query), {}, std::nullopt});
  // The page is read (its records built) on the network thread.
  return track(http_.send<SyncAnswer>(std::move(request), &readSyncAnswer,
                                      guard_.wrap([done = std::move(done)](SyncAnswer answer) {
                                        // The answer is passed as a modifiable reference, so the
                                        // receiver can move the page out instead of copying its
                                        // records. It lives only until done returns.
                                        if (done) done(answer);
                                      })));
}

std::string ApiClient::streamUrl() const {
  // The token is encoded like any query value, so a "+" in it is sent as %2B.
  return buildRequestUrl(baseUrl_, "/v1/stream", {}, {{"access_token", token_}});
}

// The stream is not among the tracked requests, so destroying the client does not end it through
// inFlight_; whoever holds the returned pointer does.
std::unique_ptr<SseClient> ApiClient::openStream(SseHandlers handlers, SseOptions options) const {
  return std::make_unique<SseClient>(http_, streamUrl(), std::move(handlers), std::move(options));
}

RequestHandle ApiClient::listEvents(std::string start, std::string end, std::vector<std::string> calendarIds,
                                    ApiCallback done) {
  // Becomes one calendar_id pair per id: a and b give &calendar_id=a&calendar_id=b. With no ids
  // the parameter is absent altogether.
  Json ids = Json::array();
  for (std::string& id : calendarIds) ids.push_back(std::move(id));
  return get("/v1/events", {},
             {{"start", std::move(start)}, {"end", std::move(end)}, {"calendar_id", std::move(ids)}},
             std::move(done));
}

RequestHandle ApiClient::getEvent(std::string eventId, ApiCallback done) {
  // The parameter name must match the placeholder letter for letter. A mismatch raises no error:
  // the request would go out with {event_id} still in its path. The same holds for the other
  // endpoints with an id.
  return get("/v1/events/{event_id}", {{"event_id", std::move(eventId)}}, {}, std::move(done));
}

RequestHandle ApiClient::patchEvent(std::string eventId, std::string scope, Json changes, ApiCallback done,
                                    std::string idempotencyKey) {
  // scope travels in the query and the body is changes as given, so a scope put inside changes
  // would not reach the URL.
  return patch("/v1/events/{event_id}", {{"event_id", std::move(eventId)}}, {{"scope", std::move(scope)}},
               std::move(changes), std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::deleteEvent(std::string eventId, std::string scope, ApiCallback done) {
  return del("/v1/events/{event_id}", {{"event_id", std::move(eventId)}}, {{"scope", std::move(scope)}},
             std::move(done));
}

RequestHandle ApiClient::patchEventOverlay(std::string eventId, std::string notes, ApiCallback done,
                                           std::string idempotencyKey) {
  return patch("/v1/events/{event_id}/overlay", {{"event_id", std::move(eventId)}}, {},
               Json{{"notes", std::move(notes)}}, std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::createTask(Json task, ApiCallback done, std::string idempotencyKey) {
  return post("/v1/tasks", {}, std::move(task), std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::completeTask(std::string taskId, ApiCallback done, std::string idempotencyKey) {
  // std::nullopt sends neither body nor Content-Type, but as a POST the call still carries an
  // Idempotency-Key.
  return post("/v1/tasks/{task_id}/complete", {{"task_id", std::move(taskId)}}, std::nullopt, std::move(done),
              std::move(idempotencyKey));
}

RequestHandle ApiClient::patchCalendar(std::string calendarId, Json patchBody, ApiCallback done,
                                       std::string idempotencyKey) {
  return patch("/v1/calendars/{calendar_id}", {{"calendar_id", std::move(calendarId)}}, {},
               std::move(patchBody), std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::setDefaultWriteTarget(std::string calendarId, ApiCallback done,
                                               std::string idempotencyKey) {
  return post("/v1/calendars/{calendar_id}/default-write-target", {{"calendar_id", std::move(calendarId)}},
              std::nullopt, std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::createDependency(Json dependency, ApiCallback done, std::string idempotencyKey) {
  return post("/v1/dependencies", {}, std::move(dependency), std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::patchDependency(std::string dependencyId, Json patchBody, ApiCallback done,
                                         std::string idempotencyKey) {
  return patch("/v1/dependencies/{dependency_id}", {{"dependency_id", std::move(dependencyId)}}, {},
               std::move(patchBody), std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::createTriggerRule(Json rule, ApiCallback done, std::string idempotencyKey) {
  return post("/v1/trigger-rules", {}, std::move(rule), std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::patchTriggerRule(std::string ruleId, Json patchBody, ApiCallback done,
                                          std::string idempotencyKey) {
  return patch("/v1/trigger-rules/{rule_id}", {{"rule_id", std::move(ruleId)}}, {}, std::move(patchBody),
               std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::deleteTriggerRule(std::string ruleId, ApiCallback done) {
  return del("/v1/trigger-rules/{rule_id}", {{"rule_id", std::move(ruleId)}}, {}, std::move(done));
}

RequestHandle ApiClient::testTriggerRule(Json ruleFields, ApiCallback done, std::string idempotencyKey) {
  // "test" is a fixed part of the path here, not a rule id; the rule to try is described by the
  // body alone.
  return post("/v1/trigger-rules/test", {}, std::move(ruleFields), std::move(done),
              std::move(idempotencyKey));
}

RequestHandle ApiClient::listAccounts(ApiCallback done) {
  return get("/v1/accounts", {}, {}, std::move(done));
}

RequestHandle ApiClient::connectAccount(Json body, ApiCallback done, std::string idempotencyKey) {
  return post("/v1/accounts/connect", {}, std::move(body), std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::syncAccount(std::string accountId, ApiCallback done, std::string idempotencyKey) {
  return post("/v1/accounts/{account_id}/sync", {{"account_id", std::move(accountId)}}, std::nullopt,
              std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::deleteAccount(std::string accountId, ApiCallback done) {
  return del("/v1/accounts/{account_id}", {{"account_id", std::move(accountId)}}, {}, std::move(done));
}

RequestHandle ApiClient::listWrites(ApiCallback done) { return get("/v1/writes", {}, {}, std::move(done)); }

RequestHandle ApiClient::retryWrite(std::string writeId, ApiCallback done, std::string idempotencyKey) {
  // The write is named by the path, while the key marks this one request. Two calls without a key
  // therefore carry different keys.
  return post("/v1/writes/{write_id}/retry", {{"write_id", std::move(writeId)}}, std::nullopt,
              std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::cancelWrite(std::string writeId, ApiCallback done, std::string idempotencyKey) {
  return post("/v1/writes/{write_id}/cancel", {{"write_id", std::move(writeId)}}, std::nullopt,
              std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::getNotificationSettings(ApiCallback done) {
  return get("/v1/notification-settings", {}, {}, std::move(done));
}

RequestHandle ApiClient::patchNotificationSettings(Json body, ApiCallback done, std::string idempotencyKey) {
  return patch("/v1/notification-settings", {}, {}, std::move(body), std::move(done),
               std::move(idempotencyKey));
}

RequestHandle ApiClient::sendTestNotification(ApiCallback done, std::string idempotencyKey) {
  return post("/v1/notification-settings/test", {}, std::nullopt, std::move(done), std::move(idempotencyKey));
}

RequestHandle ApiClient::search(std::string q, ApiCallback done) {
  // Search text cannot break out of its pair: a&b gives ?q=a%26b&limit=20.
  return get("/v1/search", {}, {{"q", std::move(q)}, {"limit", 20}}, std::move(done));
}

RequestHandle ApiClient::quickAdd(std::string text, std::string timezone, ApiCallback done,
                                  std::string idempotencyKey) {
  return post("/v1/quick-add", {},
              Json{{"text", std::move(text)}, {"commit", true}, {"timezone", std::move(timezone)}},
              std::move(done), std::move(idempotencyKey));
}

}  // namespace elvane
