// ApiAnswer: what every operation of the server answers, a status and a JSON
// body, and the few shapes of answer that every endpoint shares.
//
// Refusals carry the error body the client reads: `code` (machine-readable),
// `title`, `detail` and `errors` (one entry with the detail as `message`).
//
//   return invalid("The title must not be empty.");            // 422 invalid_request
//   return notFound("The event");                              // 404 "The event was not found."
//   return listAnswer(items);                                  // 200 {"items": [...]}
//   return errorAnswer(409, "version_mismatch", "Version mismatch", "The event changed.");
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "client/core/json.h"

namespace elvane::server {

struct ApiAnswer {
  int status = 200;
  Json body;  // null: no body (unless text holds it)
  // The body already written out as JSON text, for an answer too large to be
  // worth building as a tree (a sync page): sent as it is; body is then null.
  std::string text = {};

  // The body as Json, whichever way it is held (text is parsed).
  Json json() const;
};

// What an operation answers when part of its work may go on to wait on another
// server: `answer`, unless `rest` is set; then `rest` does that part and gives
// the answer. The HTTP layer runs the rest on the threads kept for waiting on
// other servers (route_table.h), so no database worker waits meanwhile.
struct StagedAnswer {
  ApiAnswer answer;
  std::function<ApiAnswer()> rest = {};

  // The answer, the rest done here.
  ApiAnswer finish() { return rest ? rest() : std::move(answer); }
};

ApiAnswer errorAnswer(int status, const std::string& code, const std::string& title,
                      const std::string& detail);
// 422 with the code "invalid_request" and the message as detail.
ApiAnswer invalid(const std::string& message);
// 404 "<what> was not found."
ApiAnswer notFound(const std::string& what);
// 422 "empty_title": an item to create whose title is empty (a task, a quick-add line).
ApiAnswer emptyTitle();
// 507 "The server's disk is full.": a write that found no room; nothing of it was kept.
ApiAnswer diskFull();
// 500 "The server could not complete this request."; the cause goes to the log, never to the caller.
ApiAnswer internalError(const char* cause);
// 200 {"items": items}.
ApiAnswer listAnswer(Json items);

// text as a JSON string, quotes and escapes included (invalid UTF-8 replaced),
// for answers written out as text.
std::string jsonString(std::string_view text);

// One line on standard error for a request that failed inside the server.
void logInternalError(const char* what);

}  // namespace elvane::server
