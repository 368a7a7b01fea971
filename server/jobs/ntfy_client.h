// ntfy delivery: one message published to a topic with ntfy's publish call,
// over libcurl.
//
//   POST {base_url}/{topic}          the message text as the body
//   Title: Prepare slides            (RFC 2047 encoded when it is not ASCII)
//   Priority: 3                      4 for something overdue
//   Tags: alarm_clock
//   Click: elvane://task/<id>
//   Authorization: Bearer <token>    only when a token is stored
//
//   NtfyTarget target{"https://ntfy.sh", "my-topic", token};
//   NtfyOutcome sent = publishToNtfy(target, NtfyMessage{"Prepare slides", "Due at 15:00", 3, "alarm_clock",
//                                                        "elvane://task/t1"});
//   if (sent.failure == NtfyFailure::Busy) retryIn(sent.retryAfter);
//
// Redirects are not followed, so the token goes to the configured server only.
// Outcome messages are ready to show and never carry the token. Nothing throws.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "server/calendars/time_values.h"

namespace elvane::server {

struct NtfyTarget {
  std::string baseUrl;
  std::string topic;
  std::optional<std::string> token;
  long timeoutSeconds = 15;
  // When given and set, a request under way gives up at once (with the failure Network).
  const std::atomic<bool>* abandon = nullptr;
};

struct NtfyMessage {
  std::string title;
  std::string body;
  int priority = 3;
  std::string tags;   // ntfy tag names joined by ","; empty for none
  std::string click;  // the address a click on the notification opens; empty for none
};

enum class NtfyFailure {
  None,
  Network,  // no answer: unreachable, refused or timed out
  Busy,     // 429 or 5xx: worth trying again later
  Auth,     // 401 or 403: the topic or token is refused; trying again cannot help
  Refused,  // any other refusal of this message
};

struct NtfyOutcome {
  NtfyFailure failure = NtfyFailure::None;
  int status = 0;                     // the HTTP status, 0 without an answer
  std::optional<Millis> retryAfter;   // from a Retry-After header
  std::string message;                // why it failed, ready to show
  bool ok() const { return failure == NtfyFailure::None; }
  bool worthRetrying() const { return failure == NtfyFailure::Network || failure == NtfyFailure::Busy; }
};

NtfyOutcome publishToNtfy(const NtfyTarget& target, const NtfyMessage& message);

// A header value as it goes out: control characters dropped, and text that is
// not plain ASCII written as an RFC 2047 encoded word ("=?UTF-8?B?…?=").
std::string ntfyHeaderValue(const std::string& text);

}  // namespace elvane::server
