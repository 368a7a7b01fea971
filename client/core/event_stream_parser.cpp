#include "client/core/event_stream_parser.h"

#include <cstdint>

namespace elvane {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of text, or 0.
std::size_t validSequenceLength(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  std::uint8_t b0 = byte(0);
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return continuation(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    std::uint8_t b1 = byte(1);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    std::uint8_t b1 = byte(1);
    if (b0 == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

bool allAsciiDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string sanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t n = validSequenceLength(text);
    if (n == 0) {
      // One replacement per maximal invalid prefix: skip the lead byte and any
      // continuation bytes that follow it.
      out += kReplacement;
      std::size_t skip = 1;
      while (skip < text.size() && skip < 4 && (static_cast<std::uint8_t>(text[skip]) & 0xC0) == 0x80) ++skip;
      text.remove_prefix(skip);
      continue;
    }
    out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

void EventStreamParser::feed(std::string_view bytes) {
  // A byte-order mark may only open the stream, and may arrive split.
  if (!sawFirstBytes_) {
    while (!bytes.empty() && bomCandidate_.size() < kBom.size()) {
      bomCandidate_ += bytes.front();
      bytes.remove_prefix(1);
      if (kBom.substr(0, bomCandidate_.size()) != bomCandidate_) break;
    }
    if (bomCandidate_.size() < kBom.size() && kBom.substr(0, bomCandidate_.size()) == bomCandidate_) return;
    sawFirstBytes_ = true;
    std::string head = std::move(bomCandidate_);
    bomCandidate_.clear();
    if (head != kBom) feed(head);
  }

  while (!bytes.empty()) {
    if (afterCR_) {
      afterCR_ = false;
      if (bytes.front() == '\n') {  // the LF of a CRLF
        bytes.remove_prefix(1);
        continue;
      }
    }
    std::size_t end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      line_.append(bytes);
      return;
    }
    line_.append(bytes.substr(0, end));
    afterCR_ = bytes[end] == '\r';
    bytes.remove_prefix(end + 1);
    std::string line = std::move(line_);
    line_.clear();
    processLine(sanitizeUtf8(line));
  }
}

void EventStreamParser::processLine(std::string_view line) {
  if (line.empty()) return dispatch();
  if (line.front() == ':') return;  // comment
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return processField(line, {});
  std::string_view value = line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  processField(line.substr(0, colon), value);
}

void EventStreamParser::processField(std::string_view name, std::string_view value) {
  if (name == "event") {
    type_ = value;
    return;
  }
  if (name == "data") {
    data_.append(value);
    data_ += '\n';
    return;
  }
  if (name == "id") {
    if (value.find('\0') == std::string_view::npos) idBuffer_ = value;
    return;
  }
  if (name == "retry") {
    if (!allAsciiDigits(value)) return;
    // Values past a day are clamped rather than overflowing.
    constexpr std::int64_t kLimit = 24LL * 60 * 60 * 1000;
    std::int64_t ms = 0;
    for (char c : value) {
      ms = ms * 10 + (c - '0');
      if (ms > kLimit) {
        ms = kLimit;
        break;
      }
    }
    if (onRetry) onRetry(std::chrono::milliseconds(ms));
    return;
  }
  // Unknown fields are ignored.
}

void EventStreamParser::dispatch() {
  lastEventId_ = idBuffer_;
  if (data_.empty()) {
    type_.clear();
    return;
  }
  ServerSentEvent event;
  event.data = std::move(data_);
  event.data.pop_back();  // the last line feed
  event.type = type_.empty() ? std::string("message") : std::move(type_);
  event.lastEventId = lastEventId_;
  data_.clear();
  type_.clear();
  if (onEvent) onEvent(event);
}

}  // namespace elvane
