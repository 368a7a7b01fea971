// Result<T>: a value, or the Error that kept an operation from producing one.
//
// The one way operations report a failure that their caller is expected to
// handle: a parse that did not understand its input, a request the server
// refused, a check that failed. An Error carries a short machine code (for
// the caller to branch on) and a message ready to show a person. Exceptions
// stay inside a unit; what crosses a module boundary is a Result.
//
// The interface is the part of std::expected that the codebase uses, so the
// type can become an alias of std::expected<T, Error> once every compiler we
// build with offers it (the fuzzing build's clang does not yet).
//
//   Result<Instant> parseInstant(std::string_view text) {
//     if (text.empty()) return fail("invalid-instant", "An instant is needed.");
//     return Instant{...};
//   }
//
//   Result<Event> readEvent(std::string_view text) {
//     ELVANE_TRY(Instant start, parseInstant(text));   // returns the Error on failure
//     return Event{start};
//   }
//
//   if (Result<Instant> t = parseInstant(s)) use(*t); else show(t.error().message);
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace elvane {

struct Error {
  std::string code;     // short, stable, for branching: "invalid-zone"
  std::string message;  // ready to show a person

  bool operator==(const Error&) const = default;
};

// The failure side of a Result, as std::unexpected is of std::expected.
class Unexpected {
 public:
  explicit Unexpected(Error error) : error_(std::move(error)) {}
  Error& error() & { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_;
};

inline Unexpected fail(std::string code, std::string message) {
  return Unexpected(Error{std::move(code), std::move(message)});
}
inline Unexpected fail(Error error) { return Unexpected(std::move(error)); }

template <typename T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  template <typename U = T>
    requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, Result>) &&
             (!std::is_same_v<std::remove_cvref_t<U>, Unexpected>)
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Unexpected failure) : state_(std::in_place_index<1>, std::move(failure).error()) {}

  bool has_value() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

  Error& error() & { return std::get<1>(state_); }
  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

  // Equal when both hold equal values or equal Errors (where T compares).
  bool operator==(const Result&) const = default;

 private:
  std::variant<T, Error> state_;
};

// A Result with nothing to give on success.
template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Unexpected failure) : error_(std::move(failure).error()), failed_(true) {}

  bool has_value() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return has_value(); }
  void value() const {}

  Error& error() & { return error_; }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

  bool operator==(const Result&) const = default;

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace elvane

#define ELVANE_RESULT_CONCAT_INNER(a, b) a##b
#define ELVANE_RESULT_CONCAT(a, b) ELVANE_RESULT_CONCAT_INNER(a, b)

// ELVANE_TRY(decl, expr): evaluates expr (a Result); on failure returns its
// Error from the enclosing function (whose own type is a Result); on success
// declares decl from the value.   ELVANE_TRY(auto rule, parseRule(text));
#define ELVANE_TRY(decl, expr) ELVANE_TRY_IMPL(decl, expr, ELVANE_RESULT_CONCAT(elvane_try_, __LINE__))
#define ELVANE_TRY_IMPL(decl, expr, tmp)                                     \
  auto tmp = (expr);                                                          \
  if (!tmp.has_value()) return ::elvane::Unexpected(std::move(tmp).error()); \
  decl = std::move(tmp).value()

// ELVANE_CHECK(expr): for a Result<void>, returns its Error on failure.
#define ELVANE_CHECK(expr) ELVANE_CHECK_IMPL(expr, ELVANE_RESULT_CONCAT(elvane_check_, __LINE__))
#define ELVANE_CHECK_IMPL(expr, tmp) \
  if (auto tmp = (expr); !tmp.has_value()) return ::elvane::Unexpected(std::move(tmp).error())
