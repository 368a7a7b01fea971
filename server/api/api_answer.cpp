/*
 * Builds the answers that the operations share. The named refusals all go through errorAnswer, so
 * every one has the same four keys, with the detail repeated as the single entry of the errors
 * array. An internal failure is logged first and answered with a fixed text that leaves out the
 * cause.
 */
#include "server/api/api_answer.h"

#include <cstdio>

namespace elvane::server {

Json ApiAnswer::json() const {
  if (text.empty()) return body;
  // Malformed text yields a discarded Json value instead of an exception.
  return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

std::string jsonString(std::string_view text) {
  // The replace handler matters: by default dump throws on invalid UTF-8.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

ApiAnswer errorAnswer(int status, const std::string& code, const std::string& title,
                      const std::string& detail) {
  return ApiAnswer{status, Json{{"code", code},
                                {"title", title},
                                {"detail", detail},
                                {"errors", Json::array({Json{{"message", detail}}})}}};
}

ApiAnswer invalid(const std::string& message) {
  return errorAnswer(422, "invalid_request", "Invalid request", message);
}

ApiAnswer notFound(const std::string& what) {
  return errorAnswer(404, "not_found", "Not found", what + " was not found.");
}

ApiAnswer emptyTitle() {
  return errorAnswer(422, "empty_title", "Nothing to add", "The line has no title for the new item.");
}

ApiAnswer diskFull() {
  return errorAnswer(507, "disk_full", "Disk full",
                     "The server's disk is full.");
}

ApiAnswer internalError(const char* cause) {
  logInternalError(cause);
  return errorAnswer(500, "internal_error", "Server error", "The server could not complete this request.");
}

ApiAnswer listAnswer(Json items) { return ApiAnswer{200, Json{{"items", std::move(items)}}}; }

void logInternalError(const char* what) { std::fprintf(stderr, "elvane-server: request failed: %s\n", what); }

}  // namespace elvane::server
