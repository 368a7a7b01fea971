// EngineError: the one failure of the time and recurrence functions.
//
// Every check on instants, dates, zones and RRULE texts raises an EngineError
// carrying a short machine code and a ready-to-read message. The functions of
// zoned_time.h, rrule.h and recurrence.h throw it; nothing in them catches or
// logs it. Callers decide what to show: the quick-add parser turns a failed
// recurrence into a warning, the elvane-nl tool prints it as JSON.
//
//   try {
//     auto t = parseInstant(text, "Europe/Berlin");
//   } catch (const EngineError& e) {
//     if (e.code() == EngineError::kInvalidInstant) show(e.message());
//   }
//
// Code above this layer (the screens) gets a Result instead, through attempt():
//
//   Result<ParsedQuery> parsed = attempt([&] { return parseQuery(text, options); });
//   if (!parsed) show(parsed.error().message);    // the same code and message
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "client/core/json.h"
#include "client/core/result.h"

namespace elvane::nl {

class EngineError : public std::exception {
 public:
  // The error's name, as printed in its JSON form.
  static constexpr std::string_view kName = "EngineError";

  // The codes.
  static constexpr std::string_view kInvalidZone = "invalid-zone";
  static constexpr std::string_view kInvalidInstant = "invalid-instant";
  static constexpr std::string_view kInvalidDate = "invalid-date";
  static constexpr std::string_view kInvalidRRule = "invalid-rrule";

  EngineError(std::string_view code, std::string message) : code_(code), message_(std::move(message)) {}

  const std::string& code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // {"name": "EngineError", "code": ..., "message": ...}
  Json toJson() const { return Json{{"name", kName}, {"code", code_}, {"message", message_}}; }

 private:
  std::string code_;
  std::string message_;
};

// Runs fn and gives back what it returns, or the EngineError it raised as the
// Error of the Result (the same code and message).
template <typename Fn>
auto attempt(Fn&& fn) -> Result<std::invoke_result_t<Fn>> {
  try {
    return std::forward<Fn>(fn)();
  } catch (const EngineError& e) {
    return fail(e.code(), e.message());
  }
}

}  // namespace elvane::nl
