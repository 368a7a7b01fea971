#include "client/core/api_error.h"

#include "client/core/api_client.h"
#include "client/core/records.h"

namespace elvane {

namespace {

struct CodeMessage {
  std::string_view code;
  std::string_view message;
};

// The literal is split after \x9C because a hex escape takes in every hex digit that follows, and
// the "A" of "All" is one.
constexpr CodeMessage kCodeMessages[] = {
    {"calendar_not_writable", "This calendar is read-only in Elvane. Enable writing for it in Calendars."},
    {"calendar_read_only", "The provider doesn't allow writing to this calendar."},
    {"scope_not_supported",
     "Editing only part of a recurring series isn't supported yet. Choose \xE2\x80\x9C"
     "All events\xE2\x80\x9D."},
    {"series_not_synced", "This recurring series hasn't reached the calendar yet. Try again in a moment."},
    {"invalid_return_to", "The server didn't accept the return address for sign-in."},
    {"version_mismatch", "Someone changed this first. Reload and try again."},
};

// errors[0].message, else detail, else title, else "".
std::string detailText(const Json& body) {
  // A first element settles the answer: detail and title aren't tried even if it has no message.
  if (const Json* errors = arrayField(body, "errors"); errors && !errors->empty()) {
    return textOr(errors->front(), "message");
  }
  if (auto detail = textField(body, "detail")) return *detail;
  return textOr(body, "title");
}

}  // namespace

std::optional<std::string_view> errorCodeMessage(std::string_view code) {
  for (const CodeMessage& entry : kCodeMessages) {
    if (entry.code == code) return entry.message;
  }
  return std::nullopt;
}

std::string errorMessage(long status, const Json& errorBody) {
  std::string code = textOr(errorBody, "code");
  std::string detail = detailText(errorBody);
  if (auto known = errorCodeMessage(code)) return std::string(*known);
  // Status 409 with detail "Busy" and no code gives "Busy (409)".
  if (!detail.empty()) return detail + " (" + (code.empty() ? std::to_string(status) : code) + ")";
  return "Request failed (" + std::to_string(status) + ")";
}

Error requestError(long status, const Json& errorBody) {
  std::string code = textOr(errorBody, "code");
  if (code.empty()) code = "http-" + std::to_string(status);
  return Error{std::move(code), errorMessage(status, errorBody)};
}

Error requestError(const ApiResponse& response) {
  if (response.refused()) return requestError(response.status, response.error);
  return requestError(response.status, Json());
}

}  // namespace elvane
