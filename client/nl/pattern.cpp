/*
 * Wraps PCRE2 for UTF-16 text: a pattern is compiled once in the constructor, and matching then
 * reuses working memory that belongs to the calling thread. A search writes its offsets into the
 * shared match block, and find copies them into a PatternMatch before returning, so a later search
 * cannot change an earlier result. findAll is built on repeated find calls, while test asks only
 * whether a match exists.
 */
#include "client/nl/pattern.h"

// Must stand before the include: it makes the unsuffixed pcre2 names mean the 16-bit functions,
// which fit char16_t text.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

#include "client/nl/utf16.h"

namespace elvane::nl {

namespace {

// Per-thread scratch space shared by every pattern: one match block and one JIT stack.
struct Scratch {
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;

  Scratch() {
    data = pcre2_match_data_create(64, nullptr);
    context = pcre2_match_context_create(nullptr);
    // The stack starts at 32 KiB and may grow to 1 MiB; a match needing more fails, which find
    // reports as no match.
    stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    pcre2_jit_stack_assign(context, nullptr, stack);
  }
  ~Scratch() {
    pcre2_jit_stack_free(stack);
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
  }
};

Scratch& scratch() {
  // One instance per thread, created at first use, because a match block cannot serve two matches
  // at once.
  thread_local Scratch s;
  return s;
}

pcre2_code* code(void* p) { return static_cast<pcre2_code*>(p); }

}  // namespace

std::u16string_view PatternMatch::group(std::u16string_view text, std::size_t i) const {
  // A group that took no part and one that matched nothing both give an empty view; has tells them
  // apart.
  if (!has(i)) return {};
  return text.substr(groupStart(i), groupEnd(i) - groupStart(i));
}

Pattern::Pattern(std::string_view source, unsigned flags) {
  std::u16string src = toUtf16(source);
  // With the last option, unpaired surrogates in the text do not make the match fail as a whole;
  // they just never match.
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & kCaseless) options |= PCRE2_CASELESS;
  if (flags & kAnchored) options |= PCRE2_ANCHORED;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(src.data()), src.size(), options,
                                       &error, &offset, nullptr);
  if (!compiled) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, 256);
    std::u16string message(reinterpret_cast<const char16_t*>(buffer));
    std::fprintf(stderr, "pattern does not compile at %zu: %s\n  %.*s\n", static_cast<std::size_t>(offset),
                 toUtf8(message).c_str(), static_cast<int>(source.size()), source.data());
    // A source that does not compile ends the process, so a constructed Pattern always holds
    // compiled code.
    std::abort();
  }
  pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);  // falls back to the interpreter if JIT is unavailable
  uint32_t captures = 0;
  pcre2_pattern_info(compiled, PCRE2_INFO_CAPTURECOUNT, &captures);
  groupCount_ = captures;
  code_ = compiled;
}

Pattern::~Pattern() { pcre2_code_free(code(code_)); }

std::optional<PatternMatch> Pattern::find(std::u16string_view text, std::size_t from) const {
  if (from > text.size()) return std::nullopt;
  Scratch& s = scratch();
  // The extra pair is for the whole match. The block grows when a pattern has more groups than it
  // can hold, and the larger block stays for later searches on this thread.
  if (groupCount_ + 1 > pcre2_get_ovector_count(s.data)) {
    pcre2_match_data_free(s.data);
    s.data = pcre2_match_data_create(static_cast<uint32_t>(groupCount_ + 1), nullptr);
  }
  int rc = pcre2_match(code(code_), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, s.data,
                       s.context);
  if (rc < 0) return std::nullopt;  // no match, or a resource limit: both mean "not found"
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(s.data);
  PatternMatch m;
  m.start = ov[0];
  m.end = ov[1];
  m.groups.reserve(groupCount_);
  for (std::size_t i = 1; i <= groupCount_; ++i) {
    std::size_t a = ov[2 * i];
    std::size_t b = ov[2 * i + 1];
    // rc is one more than the highest group that matched, and a lower group may still be unset.
    // For (a)|(b)|(c) on "b", rc is 3: group 1 is unset, group 2 is stored and group 3 is cut off
    // by rc.
    if (static_cast<int>(i) >= rc || a == PCRE2_UNSET) {
      m.groups.emplace_back(PatternMatch::npos, PatternMatch::npos);
    } else {
      m.groups.emplace_back(a, b);
    }
  }
  return m;
}

bool Pattern::test(std::u16string_view text, std::size_t from) const {
  if (from > text.size()) return false;
  Scratch& s = scratch();
  int rc = pcre2_match(code(code_), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, s.data,
                       s.context);
  // Zero also means a match, one whose groups did not all fit the block; the offsets are not read
  // here, so the block need not grow.
  return rc >= 0;
}

std::vector<PatternMatch> Pattern::findAll(std::u16string_view text) const {
  std::vector<PatternMatch> out;
  std::size_t from = 0;
  while (from <= text.size()) {
    auto m = find(text, from);
    if (!m) break;
    // An empty match moves on by one unit, or the same spot would be found forever. For a* on
    // "baa" the matches are 0-0, 1-3 and 3-3, after which from is 4 and the loop ends.
    from = m->end > m->start ? m->end : m->end + 1;
    out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace elvane::nl
