// requestError: the Error of a refused request, with a ready-to-show message.
//
// Every operation that reports failures in words turns a failed answer into an
// Error (result.h) by one rule:
//   1. the error body (an answer without one counts as an empty body);
//   2. the code is the body's `code` ("" when absent); the detail is
//      `errors[0].message` when `errors` has a first element, else `detail`,
//      else `title`, else "";
//   3. a code of the table below gives its message;
//   4. else a non-empty detail gives "<detail> (<code>)", or "<detail> (<status>)"
//      when the code is empty;
//   5. else "Request failed (<status>)".
// A raw-text body (an HTML error page) has no code and no detail: step 5.
// The Error's code is the body's code, or "http-<status>" when it has none.
//
//   Error e = requestError(response);    // {"version_mismatch", "Someone changed this first. …"}
//   showAlert(e.message);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/core/json.h"
#include "client/core/result.h"

namespace elvane {

struct ApiResponse;

// The message of the error-code table for code, or nothing.
std::optional<std::string_view> errorCodeMessage(std::string_view code);

// The message for an answer with this status and error body (parsed JSON, a
// JSON string holding raw text, or null when none was read).
std::string errorMessage(long status, const Json& errorBody);

// {the body's code or "http-<status>", errorMessage(...)}.
Error requestError(long status, const Json& errorBody);
// The same for an answer of the API client; a success answer is read as a
// failure without an error body (a 204 where a record was needed gives
// "Request failed (204)").
Error requestError(const ApiResponse& response);

}  // namespace elvane
