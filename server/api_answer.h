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

#include <string>

#include "client/core/json.h"

namespace elvane::server {

struct ApiAnswer {
  int status = 200;
  Json body;  // null: no body
};

ApiAnswer errorAnswer(int status, const std::string& code, const std::string& title,
                      const std::string& detail);
// 422 with the code "invalid_request" and the message as detail.
ApiAnswer invalid(const std::string& message);
// 404 "<what> was not found."
ApiAnswer notFound(const std::string& what);
// 500 "The server could not complete this request."; the cause goes to the log, never to the caller.
ApiAnswer internalError(const char* cause);
// 200 {"items": items}.
ApiAnswer listAnswer(Json items);

// One line on standard error for a request that failed inside the server.
void logInternalError(const char* what);

}  // namespace elvane::server
