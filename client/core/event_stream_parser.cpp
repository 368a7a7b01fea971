#include "client/core/event_stream_parser.h"

#include <cstdint>

namespace elvane {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of text, or 0 when it
// is not one; then `invalid` is the length of the maximal invalid prefix that
// one U+FFFD stands for (as the standard UTF-8 decoder counts: a lead byte and
// the continuation bytes that were still acceptable after it).
std::size_t validSequenceLength(std::string_view text, std::size_t& invalid) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t b0 = byte(0);
  invalid = 1;
  if (b0 < 0x80) return 1;
  std::size_t needed = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    needed = 2;
    if (b0 == 0xE0) lower = 0xA0;  // overlong
    if (b0 == 0xED) upper = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    needed = 3;
    if (b0 == 0xF0) lower = 0x90;  // overlong
    if (b0 == 0xF4) upper = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (i >= text.size() || byte(i) < lower || byte(i) > upper) {
      invalid = i;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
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
    std::size_t invalid = 0;
    std::size_t n = validSequenceLength(text, invalid);
    if (n == 0) {
      out += kReplacement;
      text.remove_prefix(invalid);
      continue;
    }
    out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

bool EventStreamParser::feed(std::string_view bytes) {
  if (!error_.empty()) return false;
  // A byte-order mark may only open the stream, and may arrive split.
  if (!sawFirstBytes_) {
    while (!bytes.empty() && bomCandidate_.size() < kBom.size()) {
      bomCandidate_ += bytes.front();
      bytes.remove_prefix(1);
      if (kBom.substr(0, bomCandidate_.size()) != bomCandidate_) break;
    }
    if (bomCandidate_.size() < kBom.size() && kBom.substr(0, bomCandidate_.size()) == bomCandidate_) return true;
    sawFirstBytes_ = true;
    std::string head = std::move(bomCandidate_);
    bomCandidate_.clear();
    if (head != kBom && !feed(head)) return false;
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
    std::size_t taken = end == std::string_view::npos ? bytes.size() : end;
    if (line_.size() + taken > kMaxLineBytes) {
      breakStream("the server sent a line longer than " + std::to_string(kMaxLineBytes / 1024) + " KB");
      return false;
    }
    line_.append(bytes.substr(0, taken));
    if (end == std::string_view::npos) return true;
    afterCR_ = bytes[end] == '\r';
    bytes.remove_prefix(end + 1);
    std::string line = std::move(line_);
    line_.clear();
    processLine(sanitizeUtf8(line));
    if (!error_.empty()) return false;
  }
  return true;
}

// Drops everything buffered; feed() reads nothing more.
void EventStreamParser::breakStream(std::string why) {
  error_ = std::move(why);
  line_ = std::string();
  data_ = std::string();
  type_.clear();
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
    if (data_.size() + value.size() + 1 > kMaxEventBytes) {
      breakStream("the server sent an event larger than " + std::to_string(kMaxEventBytes / 1024) + " KB");
      return;
    }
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
