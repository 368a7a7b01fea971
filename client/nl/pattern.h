// Pattern: a regular expression of the natural-language parsers, compiled once
// with PCRE2's JIT over UTF-16 text (see utf16.h: positions are UTF-16 units).
//
// Patterns are compiled in UTF mode with Unicode properties (\p{L}, \p{N}, \s
// and case folding follow Unicode), so "[\p{L}\p{N}_]" is a Unicode word
// character. Note that \b and \w are Unicode-aware too; where a rule wants ASCII
// word boundaries, spell them out: (?<![A-Za-z0-9_]) ... (?![A-Za-z0-9_]).
//
//   static const Pattern kPriority(R"((?<![A-Za-z0-9_])p([1-4])(?![A-Za-z0-9_]))");
//   if (auto m = kPriority.find(text)) use(m->start, m->end, m->group(text, 1));
//
// Patterns are meant to be function-local statics or namespace-scope constants:
// compiling is the expensive part. A Pattern is immutable and may be used from
// several threads at once; match scratch space is per thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace elvane::nl {

struct PatternMatch {
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  std::size_t start = 0;  // of the whole match, inclusive
  std::size_t end = 0;    // exclusive
  // Capture groups 1..n as [start, end); npos/npos for a group that took no part.
  std::vector<std::pair<std::size_t, std::size_t>> groups;

  // Group 0 is the whole match.
  bool has(std::size_t i) const { return i == 0 || (i <= groups.size() && groups[i - 1].first != npos); }
  std::size_t groupStart(std::size_t i) const { return i == 0 ? start : groups[i - 1].first; }
  std::size_t groupEnd(std::size_t i) const { return i == 0 ? end : groups[i - 1].second; }
  // The text of group i, or an empty view when it did not take part.
  std::u16string_view group(std::u16string_view text, std::size_t i) const;
};

class Pattern {
 public:
  enum Flags : unsigned {
    kNone = 0,
    kCaseless = 1u << 0,   // letters match without regard to case (the default)
    kAnchored = 1u << 1,   // match only at the start offset
  };

  // Compiles source (UTF-8). A pattern that does not compile is a programming
  // error: the process aborts with the PCRE2 message and the pattern.
  explicit Pattern(std::string_view source, unsigned flags = kCaseless);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The first match starting at or after from.
  std::optional<PatternMatch> find(std::u16string_view text, std::size_t from = 0) const;

  // Whether the pattern matches somewhere at or after from.
  bool test(std::u16string_view text, std::size_t from = 0) const;

  // Every non-overlapping match from left to right (an empty match advances by one unit).
  std::vector<PatternMatch> findAll(std::u16string_view text) const;

  std::size_t groupCount() const { return groupCount_; }

 private:
  void* code_ = nullptr;  // pcre2_code_16
  std::size_t groupCount_ = 0;
};

}  // namespace elvane::nl
