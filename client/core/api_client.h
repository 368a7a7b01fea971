// ApiClient: the calls the client makes to one Elvane server.
//
// Made from a base URL and an API token (one per signed-in server). Every call
// builds its request by the same rules, sends it on the shared HttpClient and
// completes once on the UI thread with an ApiResponse:
//
//   - URL: the base URL without one trailing "/", then the path template with
//     each {placeholder} replaced by its path parameter encoded like a URI
//     component (UTF-8; letters, digits and - _ . ! ~ * ' ( ) kept; a space is
//     %20). A placeholder without a parameter stays as it is. A parameter
//     that is "." or ".." is sent as %2E or %2E%2E, so no id can turn the
//     path into another endpoint's.
//   - Query: pairs in the order given, joined by "&" behind a "?". A null
//     value is left out; a list gives one pair per element under the same key
//     (an empty list none); an object gives key[member]=value per member;
//     every value, key and member name is encoded as above, so no text can
//     add a pair of its own.
//   - Headers: "Authorization: Bearer <token>" on every call, a fresh
//     "Idempotency-Key" (newUuid7) on every POST and PATCH unless the caller
//     passes the key to use; "Content-Type: application/json" only with a body.
//   - Answer: 204 or "Content-Length: 0" reads no body, nor does a 2xx whose
//     body turns out empty; any other 2xx body must be JSON or the call fails
//     as a whole; a failing status keeps its body as parsed JSON, or else as
//     raw text.
//
//   ApiClient api(http, "https://elvane.example.com/", token);
//   api.getMe(guard.wrap([this](const ApiResponse& r) {
//     if (r.failed) return;                    // no answer at all
//     if (!r.ok()) return show(requestError(r).message);
//     applyMe(r.data.value_or(Json()));
//   }));
//
// The three ways a call ends (ApiResponse):
//   - ok():       a 2xx status; `data` holds the parsed body, or nothing when
//                 the answer had none (204, Content-Length 0);
//   - refused():  any other status; `error` holds the error body;
//   - failed:     no usable answer at all (the network failed, the server
//                 went quiet or sent too much, or a success body was not
//                 JSON: "the server's answer is not valid JSON"); `failure`
//                 says why in words fit for the status line. Mutations treat
//                 this differently from a refusal.
// Answers are read (JSON parsed) on the network thread: no body, however
// large (32 MB at most, HttpRequest::maxBodyBytes), is parsed on the UI thread.
// The client never repeats a request by itself.
//
// Lifetime: destroying the ApiClient cancels its requests in flight; none of
// their callbacks runs afterwards. A call's RequestHandle (or a ScopedRequest
// made from it) cancels just that call. The HttpClient must outlive the
// ApiClient and every stream it opened. UI thread only.
//
// Redirects are followed; the Authorization header goes only to the origin of
// the base URL, never to another host, port or scheme a redirect names.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/core/api_error.h"
#include "client/core/http_client.h"
#include "client/core/json.h"
#include "client/core/lifetime_guard.h"
#include "client/core/sse_client.h"
#include "client/core/sync_page.h"

namespace elvane {

struct ApiResponse {
  bool failed = false;       // no usable answer: network failure or a success body that is not JSON
  std::string failure;       // why, when failed
  long status = 0;           // the answer's status (0 when the network failed)
  std::optional<Json> data;  // a success answer's parsed body, when it had one
  Json error;  // a refused answer's body: parsed JSON, raw text as a string, or null when none was read

  bool ok() const { return !failed && status >= 200 && status < 300; }
  bool refused() const { return !failed && !ok(); }
  // The success body when it is a JSON object (the record most calls need).
  const Json* record() const { return ok() && data && data->is_object() ? &*data : nullptr; }
};

using ApiCallback = std::function<void(const ApiResponse&)>;

// Path parameters by placeholder name; query parameters in order (values of
// any JSON type: text, number, boolean, null, list, object).
using PathParams = std::vector<std::pair<std::string, std::string>>;
using QueryParams = std::vector<std::pair<std::string, Json>>;

// Everything one call is made of.
struct ApiCall {
  std::string method = "GET";
  std::string pathTemplate;  // "/v1/events/{event_id}"
  PathParams path;
  QueryParams query;
  HttpHeaders headers;       // extra headers, e.g. a chosen "Idempotency-Key"
  std::optional<Json> body;  // sent as JSON text; nothing sends no body
};

// Percent-encodes text as a URI component (UTF-8 bytes; ASCII letters, digits
// and - _ . ! ~ * ' ( ) are kept).
std::string encodeUriComponent(std::string_view text);

// The request URL of a call on a server (the building rules above).
std::string buildRequestUrl(std::string_view baseUrl, std::string_view pathTemplate, const PathParams& path,
                            const QueryParams& query);

// The whole HTTP request of a call (URL, headers, body), with a fresh
// Idempotency-Key for POST and PATCH unless the call carries one.
HttpRequest buildHttpRequest(std::string_view baseUrl, std::string_view token, const ApiCall& call);

// Reads an HTTP result into an ApiResponse (the answer rules above). Touches
// nothing but its argument: it runs on the network thread.
ApiResponse readApiResponse(const HttpResult& result);

// The answer of GET /v1/sync. `response` is read by the rules above, except
// that a success body is not parsed into `data`: it is read as a sync page
// into `page` (the page, or why it could not be read).
struct SyncAnswer {
  ApiResponse response;
  std::optional<Result<SyncPage>> page;  // a success with a body only
};

// Reads an HTTP result into a SyncAnswer, on the network thread: the page's
// records are built there and handed over whole.
SyncAnswer readSyncAnswer(const HttpResult& result);

class ApiClient {
 public:
  ApiClient(HttpClient& http, std::string baseUrl, std::string token);
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;
  ~ApiClient();

  // The base URL without its trailing "/".
  const std::string& baseUrl() const { return baseUrl_; }
  const std::string& token() const { return token_; }
  HttpClient& http() const { return http_; }

  // Any call. `done` runs once, on the UI thread, unless cancelled.
  RequestHandle send(ApiCall call, ApiCallback done);
  RequestHandle get(std::string pathTemplate, PathParams path, QueryParams query, ApiCallback done);
  RequestHandle post(std::string pathTemplate, PathParams path, std::optional<Json> body, ApiCallback done,
                     std::string idempotencyKey = {});
  RequestHandle patch(std::string pathTemplate, PathParams path, QueryParams query, std::optional<Json> body,
                      ApiCallback done, std::string idempotencyKey = {});
  RequestHandle del(std::string pathTemplate, PathParams path, QueryParams query, ApiCallback done);

  // The endpoints. Write calls take an optional idempotencyKey: the key to
  // send (a mutation uses the same value for its journal entry); empty makes
  // a fresh one.

  // GET /v1/me: the me record (`user`, `scopes`).
  RequestHandle getMe(ApiCallback done);
  // PATCH /v1/me {quiet_hours}: an object with `start` and `end`, or null.
  RequestHandle patchMe(Json quietHours, ApiCallback done, std::string idempotencyKey = {});

  // GET /v1/sync?since=<cursor>&limit=500 (no `since` without a cursor): a sync page.
  RequestHandle getSync(std::optional<std::string> since, std::function<void(SyncAnswer&)> done);
  // The live stream's URL: /v1/stream?access_token=<token>.
  std::string streamUrl() const;
  // Opens the live stream (with the token in the query and no Authorization).
  std::unique_ptr<SseClient> openStream(SseHandlers handlers, SseOptions options = {}) const;

  // GET /v1/events?start=&end=[&calendar_id=...]: `items`, event records.
  RequestHandle listEvents(std::string start, std::string end, std::vector<std::string> calendarIds,
                           ApiCallback done);
  // GET /v1/events/{event_id}: an event record.
  RequestHandle getEvent(std::string eventId, ApiCallback done);
  // PATCH /v1/events/{event_id}?scope=: `title`, `location`, `start_at`, `end_at` → an event record.
  RequestHandle patchEvent(std::string eventId, std::string scope, Json changes, ApiCallback done,
                           std::string idempotencyKey = {});
  // DELETE /v1/events/{event_id}?scope=.
  RequestHandle deleteEvent(std::string eventId, std::string scope, ApiCallback done);
  // PATCH /v1/events/{event_id}/overlay {notes}.
  RequestHandle patchEventOverlay(std::string eventId, std::string notes, ApiCallback done,
                                  std::string idempotencyKey = {});

  // POST /v1/tasks: the given task fields (with `id`) → a task record.
  RequestHandle createTask(Json task, ApiCallback done, std::string idempotencyKey = {});
  // POST /v1/tasks/{task_id}/complete → a task record.
  RequestHandle completeTask(std::string taskId, ApiCallback done, std::string idempotencyKey = {});

  // PATCH /v1/calendars/{calendar_id}: {read_enabled} or {writable} → a calendar record.
  RequestHandle patchCalendar(std::string calendarId, Json patch, ApiCallback done,
                              std::string idempotencyKey = {});
  // POST /v1/calendars/{calendar_id}/default-write-target.
  RequestHandle setDefaultWriteTarget(std::string calendarId, ApiCallback done,
                                      std::string idempotencyKey = {});

  // POST /v1/dependencies: {id, dependent_task_id, anchor, lead_time, nag_policy} → a dependency record.
  RequestHandle createDependency(Json dependency, ApiCallback done, std::string idempotencyKey = {});
  // PATCH /v1/dependencies/{dependency_id}: {state: "dismissed"} → a dependency record.
  RequestHandle patchDependency(std::string dependencyId, Json patch, ApiCallback done,
                                std::string idempotencyKey = {});

  // POST /v1/trigger-rules: `id` and the rule fields → a trigger rule record.
  RequestHandle createTriggerRule(Json rule, ApiCallback done, std::string idempotencyKey = {});
  // PATCH /v1/trigger-rules/{rule_id}: {active} → a trigger rule record.
  RequestHandle patchTriggerRule(std::string ruleId, Json patch, ApiCallback done,
                                 std::string idempotencyKey = {});
  // DELETE /v1/trigger-rules/{rule_id}.
  RequestHandle deleteTriggerRule(std::string ruleId, ApiCallback done);
  // POST /v1/trigger-rules/test: the rule fields without `id` → `matches`.
  RequestHandle testTriggerRule(Json ruleFields, ApiCallback done, std::string idempotencyKey = {});

  // GET /v1/accounts (only its completion is used).
  RequestHandle listAccounts(ApiCallback done);
  // POST /v1/accounts/connect: the provider's body → 202 {authorization_url} or an account record.
  RequestHandle connectAccount(Json body, ApiCallback done, std::string idempotencyKey = {});
  // POST /v1/accounts/{account_id}/sync.
  RequestHandle syncAccount(std::string accountId, ApiCallback done, std::string idempotencyKey = {});
  // DELETE /v1/accounts/{account_id}.
  RequestHandle deleteAccount(std::string accountId, ApiCallback done);

  // GET /v1/writes: `items`, write records.
  RequestHandle listWrites(ApiCallback done);
  // POST /v1/writes/{write_id}/retry.
  RequestHandle retryWrite(std::string writeId, ApiCallback done, std::string idempotencyKey = {});
  // POST /v1/writes/{write_id}/cancel.
  RequestHandle cancelWrite(std::string writeId, ApiCallback done, std::string idempotencyKey = {});

  // GET /v1/notification-settings: the notification settings record.
  RequestHandle getNotificationSettings(ApiCallback done);
  // PATCH /v1/notification-settings: {ntfy, digest}.
  RequestHandle patchNotificationSettings(Json body, ApiCallback done, std::string idempotencyKey = {});
  // POST /v1/notification-settings/test: {ok, status, message, delivery}.
  RequestHandle sendTestNotification(ApiCallback done, std::string idempotencyKey = {});

  // GET /v1/search?q=&limit=20: `items`, search hits.
  RequestHandle search(std::string q, ApiCallback done);
  // POST /v1/quick-add {text, commit: true, timezone}.
  RequestHandle quickAdd(std::string text, std::string timezone, ApiCallback done,
                         std::string idempotencyKey = {});

 private:
  // Keeps handle among the calls to cancel with this client.
  RequestHandle track(RequestHandle handle);

  HttpClient& http_;
  std::string baseUrl_;
  std::string token_;
  LifetimeGuard guard_;
  std::vector<RequestHandle> inFlight_;
};

}  // namespace elvane
