// EventStreamParser: reads a text/event-stream body into events.
//
// Feed it the body in pieces of any size, as they arrive; it calls the event
// handler for each complete event and the retry handler for each valid `retry`
// field. The rules: lines end in CR, LF or CRLF (also when the CR and the LF
// arrive in different pieces); one leading byte-order mark is skipped; a line
// starting with ":" is a comment; "field: value" loses one space after the
// colon, a line without a colon is a field with an empty value; `event` sets
// the type, `data` adds a line to the data, `id` sets the last event id (unless
// it contains a NUL), `retry` with only ASCII digits sets the reconnection
// delay; unknown fields are ignored. A blank line dispatches: the last event id
// is taken over even when there is no data, an event without data is not
// dispatched, the data loses its final line feed, and the type defaults to
// "message". Text that is not valid UTF-8 reads with U+FFFD in its place. An
// event still incomplete when the body ends is dropped (make a new parser for
// every connection; carry the last event id over with lastEventId()).
//
// Limits: a line longer than kMaxLineBytes, or an event whose data grows past
// kMaxEventBytes, breaks the stream: feed() returns false from then on,
// error() says which limit it was, and nothing more is read or buffered. The
// caller drops the connection. So a server can make the parser hold no more
// than about the two limits, whatever it sends.
//
//   EventStreamParser parser;
//   parser.onEvent = [](const ServerSentEvent& e) { if (e.type == "change") pull(); };
//   parser.onRetry = [](std::chrono::milliseconds delay) { retry = delay; };
//   parser.feed("event: change\r\ndata: {}\r\n\r\n");
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace elvane {

struct ServerSentEvent {
  std::string type;         // "message" when the stream named none
  std::string data;         // the data lines joined by "\n"
  std::string lastEventId;  // the last event id at dispatch
};

class EventStreamParser {
 public:
  static constexpr std::size_t kMaxLineBytes = 256 * 1024;
  static constexpr std::size_t kMaxEventBytes = 256 * 1024;

  explicit EventStreamParser(std::string lastEventId = {})
      : idBuffer_(lastEventId), lastEventId_(std::move(lastEventId)) {}

  std::function<void(const ServerSentEvent&)> onEvent;
  std::function<void(std::chrono::milliseconds)> onRetry;

  // Reads the next piece of the body. False once the stream has broken a
  // limit (this piece or an earlier one); events completed before the break
  // have been handed over.
  bool feed(std::string_view bytes);

  const std::string& lastEventId() const { return lastEventId_; }
  // Why the stream broke ("the server sent a line longer than 256 KB"), or
  // empty while it has not.
  const std::string& error() const { return error_; }

 private:
  void processLine(std::string_view line);
  void processField(std::string_view name, std::string_view value);
  void dispatch();
  void breakStream(std::string why);

  std::string error_;
  std::string line_;
  bool sawFirstBytes_ = false;
  bool afterCR_ = false;
  std::string bomCandidate_;

  std::string type_;
  std::string data_;
  std::string idBuffer_;
  std::string lastEventId_;
};

// Replaces every invalid UTF-8 sequence in text with U+FFFD, one for each
// maximal invalid prefix as the standard UTF-8 decoder does ("\xE0\x80" gives
// two, a truncated "\xE2\x82" one).
std::string sanitizeUtf8(std::string_view text);

}  // namespace elvane
