// QuickAddScanner: the consumption scanner behind quick add. Each pass of the
// parser finds its phrases in the scanner's view, takes them out with consume,
// and whatever is left at the end becomes the title.
//
// Positions are UTF-16 code units of src (see utf16.h), [start, end) with end
// exclusive. The view is src with every consumed or protected unit replaced by
// a space, so positions found in the view are positions in src, and what an
// earlier pass took or shielded can never be matched again.
//
//   QuickAddScanner s(u"call bob !2");
//   static const Pattern kBang(R"(!([1-4]))");
//   if (auto m = firstFreeMatch(s, kBang)) s.consume("priority", m->start, m->end);
//   s.title();  // "call bob"
//
// A scanner is cheap to make; the view is kept up to date as stretches are
// consumed or protected, so reading it costs nothing.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/json.h"
#include "client/nl/pattern.h"

namespace elvane::nl {

// One stretch a pass took: kind is "dependency", "priority", "project",
// "placement", "calendar", "nag", "recurrence", "recurrence-modifier" or "date".
struct ScannerToken {
  std::string kind;
  std::string text;  // the src units of the stretch, as UTF-8
  std::size_t start = 0;
  std::size_t end = 0;
};

// {"kind", "text", "start", "end"}
Json toJson(const ScannerToken& token);

class QuickAddScanner {
 public:
  // src must already be NFC-normalised by the caller.
  explicit QuickAddScanner(std::u16string src);

  const std::u16string& src() const { return src_; }
  // src with every consumed or protected unit replaced by a space.
  const std::u16string& view() const { return view_; }
  const std::vector<bool>& consumed() const { return consumed_; }
  const std::vector<bool>& protectedMask() const { return protected_; }
  // Every stretch taken so far, in the order taken.
  const std::vector<ScannerToken>& tokens() const { return tokens_; }

  // True when no unit of [a, b) is consumed or protected (b is clamped to the length).
  bool free(std::size_t a, std::size_t b) const;
  // Marks [a, b) consumed and records the token {kind, src[a, b), a, b}.
  void consume(std::string_view kind, std::size_t a, std::size_t b);
  // Shields [a, b) from later passes; it stays in the title. No token.
  void protect(std::size_t a, std::size_t b);

  // What is left: consumed units blanked (protected ones stay), white-space runs
  // made one space, no white space before , . ; : ! ?, trimmed, leading and
  // trailing runs of white space , ; : - – — removed, trimmed again. UTF-8.
  std::string title() const;

 private:
  void blank(std::size_t a, std::size_t b);

  std::u16string src_;
  std::u16string view_;
  std::vector<bool> consumed_;
  std::vector<bool> protected_;
  std::vector<ScannerToken> tokens_;
};

// The first match of pattern in the view whose text is not all white space and
// whose stretch is free; rejected matches resume the scan at their end (one unit
// further for an empty match).
std::optional<PatternMatch> firstFreeMatch(const QuickAddScanner& scanner, const Pattern& pattern);

// When the view before position ends with one of the connector words followed
// by white space, and that word stands at the start of the text or right after
// white space, the position of the word; otherwise position. Words compare
// without regard to case; a two-word connector ("due on") matches its words
// separated by any white-space run. Connectors are tried in the order given.
std::size_t extendOverLeadWord(const QuickAddScanner& scanner, std::size_t position,
                               std::initializer_list<std::u16string_view> connectors);
std::size_t extendOverLeadWord(const QuickAddScanner& scanner, std::size_t position,
                               const std::vector<std::u16string_view>& connectors);

}  // namespace elvane::nl
