// errorResult: the ready-to-show message for a refused request.
//
// Every operation that reports failures in words turns a failed answer into a
// result record by one rule:
//   1. the error body (an answer without one counts as an empty body);
//   2. the code is the body's `code` ("" when absent); the detail is
//      `errors[0].message` when `errors` has a first element, else `detail`,
//      else `title`, else "";
//   3. a code of the table below gives its message;
//   4. else a non-empty detail gives "<detail> (<code>)", or "<detail> (<status>)"
//      when the code is empty;
//   5. else "Request failed (<status>)".
// A raw-text body (an HTML error page) has no code and no detail: step 5.
//
//   ResultRecord r = errorResult(response);    // {false, "Someone changed this first. …"}
//   if (!r.ok) showAlert(r.message);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/core/json.h"

namespace elvane {

struct ApiResponse;

// What an operation that reports failures in words gives a screen.
struct ResultRecord {
  bool ok = true;
  std::string message;  // ready to show; empty when ok

  static ResultRecord success() { return {true, {}}; }
  static ResultRecord failure(std::string message) { return {false, std::move(message)}; }
  bool operator==(const ResultRecord&) const = default;
};

// The message of the error-code table for code, or nothing.
std::optional<std::string_view> errorCodeMessage(std::string_view code);

// The message for an answer with this status and error body (parsed JSON, a
// JSON string holding raw text, or null when none was read).
std::string errorMessage(long status, const Json& errorBody);

// {false, errorMessage(...)}.
ResultRecord errorResult(long status, const Json& errorBody);
// The same for an answer of the API client; a success answer is read as a
// failure without an error body (a 204 where a record was needed gives
// "Request failed (204)").
ResultRecord errorResult(const ApiResponse& response);

}  // namespace elvane
