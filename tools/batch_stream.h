// The streams of `elvane-nl batch`: request lines in, answer lines out.
//
// LineReader reads a file descriptor in large chunks and hands out one line at
// a time (without its "\n"; a last line without one counts too). AnswerWriter
// collects answers and writes them out when flushed. The batch flushes
// whenever the reader has no complete line left, just before it would wait
// for more input: a file is answered in a few large writes, and a program that
// sends one request and waits gets its answer at once.
//
//   LineReader in(0);
//   AnswerWriter out(1);
//   std::string_view line;
//   while (in.next(line, [&] { out.flush(); })) { out.buffer() += answerTo(line); out.buffer() += '\n'; }
//   out.flush();
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace elvane::tools {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line; false at the end of the input. beforeWaiting runs before
  // every read that could wait. The line stays valid until the next call.
  bool next(std::string_view& line, const std::function<void()>& beforeWaiting);

 private:
  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;    // where the next line begins
  std::size_t scanned_ = 0;  // bytes from start_ known to hold no "\n"
  bool ended_ = false;
};

class AnswerWriter {
 public:
  explicit AnswerWriter(int fd) : fd_(fd) {}

  std::string& buffer() { return buffer_; }
  // Writes what was collected; after a failed write everything is dropped.
  void flush();
  // Collected answers past this size are written without waiting for a flush.
  bool full() const { return buffer_.size() >= kFullBytes; }

 private:
  static constexpr std::size_t kFullBytes = 1 << 20;
  int fd_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace elvane::tools
