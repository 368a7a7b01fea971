/*
 * Keeps a line in two forms of equal length: the source, which stays intact, and a view in which
 * taken stretches are overwritten with spaces. Passes search the view, then either consume a
 * stretch, which records a token and drops it from the title, or protect it, which merely hides it
 * from later searches. The title is rebuilt from the source and the consumed flags, and the free
 * functions find untaken matches and the connector words before them.
 */
#include "client/nl/quick_add_scanner.h"

#include <algorithm>

#include "client/nl/utf16.h"
#include "client/nl/vocabulary.h"

namespace elvane::nl {

namespace {

// Full stops, "!" and "?" are absent, so "Call mom!" keeps its ending.
bool isTitleEdge(char16_t c) {
  return isWhiteSpace(c) || c == u',' || c == u';' || c == u':' || c == u'-' || c == u'\u2013' ||
         c == u'\u2014';
}

bool isClosingPunctuation(char16_t c) {
  return c == u',' || c == u'.' || c == u';' || c == u':' || c == u'!' || c == u'?';
}

char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Whether text[0, end) ends with connector, its words separated by white-space
// runs; gives the connector's start.
std::optional<std::size_t> endsWithConnector(std::u16string_view text, std::size_t end,
                                             std::u16string_view connector) {
  // Compares from the last word back to the first. For "due on" it matches "on", crosses the gap,
  // then matches "due" and returns its start.
  std::size_t pos = end;
  while (!connector.empty()) {
    std::size_t space = connector.rfind(u' ');
    std::u16string_view word = space == std::u16string_view::npos ? connector : connector.substr(space + 1);
    if (word.empty() || pos < word.size()) return std::nullopt;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (asciiLower(text[pos - word.size() + i]) != asciiLower(word[i])) return std::nullopt;
    }
    pos -= word.size();
    if (space == std::u16string_view::npos) return pos;
    connector = connector.substr(0, space);
    std::size_t before = pos;
    while (pos > 0 && isWhiteSpace(text[pos - 1])) --pos;
    // Words of the connector must be apart in the text as well; "dueon" does not fit "due on".
    if (pos == before) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Json toJson(const ScannerToken& token) {
  return Json{{"kind", token.kind}, {"text", token.text}, {"start", token.start}, {"end", token.end}};
}

QuickAddScanner::QuickAddScanner(std::u16string src)
    : src_(std::move(src)), view_(src_), consumed_(src_.size(), false), protected_(src_.size(), false) {}

bool QuickAddScanner::free(std::size_t a, std::size_t b) const {
  // The end is clamped, and an empty range counts as free.
  b = std::min(b, src_.size());
  for (std::size_t i = a; i < b; ++i) {
    if (consumed_[i] || protected_[i]) return false;
  }
  return true;
}

void QuickAddScanner::blank(std::size_t a, std::size_t b) {
  for (std::size_t i = a; i < b; ++i) view_[i] = u' ';
}

// Does not test whether the range is free; callers do. The token's text comes from the source, as
// the view has just been blanked.
void QuickAddScanner::consume(std::string_view kind, std::size_t a, std::size_t b) {
  b = std::min(b, src_.size());
  a = std::min(a, b);
  for (std::size_t i = a; i < b; ++i) consumed_[i] = true;
  blank(a, b);
  tokens_.push_back({std::string(kind), toUtf8(std::u16string_view(src_).substr(a, b - a)), a, b});
}

// Leaves consumed_ alone, so the text still reaches the title.
void QuickAddScanner::protect(std::size_t a, std::size_t b) {
  b = std::min(b, src_.size());
  a = std::min(a, b);
  for (std::size_t i = a; i < b; ++i) protected_[i] = true;
  blank(a, b);
}

std::string QuickAddScanner::title() const {
  // Consumed units blanked, white-space runs collapsed, no space before closing punctuation.
  std::u16string collapsed;
  collapsed.reserve(src_.size());
  // A gap is written only when the next visible unit arrives: "lunch tomorrow, bring cake" without
  // "tomorrow" becomes "lunch, bring cake".
  bool pendingSpace = false;
  for (std::size_t i = 0; i < src_.size(); ++i) {
    char16_t c = consumed_[i] ? u' ' : src_[i];
    if (isWhiteSpace(c)) {
      pendingSpace = true;
      continue;
    }
    if (pendingSpace && !isClosingPunctuation(c)) collapsed.push_back(u' ');
    pendingSpace = false;
    collapsed.push_back(c);
  }
  // Leading and trailing runs of white space and separators go.
  std::u16string_view title(collapsed);
  while (!title.empty() && isTitleEdge(title.front())) title.remove_prefix(1);
  while (!title.empty() && isTitleEdge(title.back())) title.remove_suffix(1);
  return toUtf8(title);
}

std::optional<PatternMatch> firstFreeMatch(const QuickAddScanner& scanner, const Pattern& pattern) {
  const std::u16string& view = scanner.view();
  std::size_t from = 0;
  while (from <= view.size()) {
    auto m = pattern.find(view, from);
    if (!m) return std::nullopt;
    // Blanked stretches are runs of spaces that a loose pattern could match, so an all-blank match
    // is passed over.
    bool blank = std::all_of(view.begin() + static_cast<std::ptrdiff_t>(m->start),
                             view.begin() + static_cast<std::ptrdiff_t>(m->end), isWhiteSpace);
    if (!blank && scanner.free(m->start, m->end)) return m;
    // An empty match steps one unit further, or the loop would find it again without end.
    from = m->end > m->start ? m->end : m->end + 1;
  }
  return std::nullopt;
}

std::size_t extendOverLeadWord(const QuickAddScanner& scanner, std::size_t position,
                               const std::vector<std::u16string_view>& connectors) {
  std::u16string_view view(scanner.view());
  position = std::min(position, view.size());
  std::size_t wordEnd = position;
  while (wordEnd > 0 && isWhiteSpace(view[wordEnd - 1])) --wordEnd;
  // Some whitespace must separate the connector from the phrase.
  if (wordEnd == position) return position;
  for (std::u16string_view connector : connectors) {
    auto start = endsWithConnector(view, wordEnd, connector);
    if (!start) continue;
    // The connector must begin the text or follow whitespace, so "undue" does not lose its "due".
    if (*start == 0 || isWhiteSpace(view[*start - 1])) return *start;
  }
  return position;
}

std::size_t extendOverLeadWord(const QuickAddScanner& scanner, std::size_t position,
                               std::initializer_list<std::u16string_view> connectors) {
  return extendOverLeadWord(scanner, position, std::vector<std::u16string_view>(connectors));
}

}  // namespace elvane::nl
