/*
 * Turns descriptor reads into lines and collected answers into complete writes. LineReader::next
 * serves lines from its buffer and reads only when no full line is left, calling the hook first;
 * AnswerWriter::flush writes until its buffer is out or a write fails.
 */
#include "tools/batch_stream.h"

#include <unistd.h>

#include <cerrno>

namespace elvane::tools {
namespace {

constexpr std::size_t kChunkBytes = 1 << 16;

}  // namespace

bool LineReader::next(std::string_view& line, const std::function<void()>& beforeWaiting) {
  for (;;) {
    const std::size_t end = buffer_.find('\n', start_ + scanned_);
    if (end != std::string::npos) {
      line = std::string_view(buffer_).substr(start_, end - start_);
      start_ = end + 1;
      scanned_ = 0;
      return true;
    }
    // The next search starts at the new bytes, so a line spanning many chunks is not scanned again
    // from its beginning.
    scanned_ = buffer_.size() - start_;
    if (ended_) {
      if (start_ == buffer_.size()) return false;
      line = std::string_view(buffer_).substr(start_);
      start_ = buffer_.size();
      scanned_ = 0;
      return true;
    }
    // Keep the unfinished line, drop what was handed out, and read more.
    buffer_.erase(0, start_);
    start_ = 0;
    if (beforeWaiting) beforeWaiting();
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kChunkBytes);
    ssize_t n;
    do {
      n = ::read(fd_, buffer_.data() + had, kChunkBytes);
    } while (n < 0 && errno == EINTR);
    buffer_.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
    // End of input and a read error end alike: the unfinished line is still handed out, then next
    // returns false.
    if (n <= 0) ended_ = true;
  }
}

void AnswerWriter::flush() {
  std::size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    // A write may take only part of the buffer; the loop goes on from there.
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

}  // namespace elvane::tools
