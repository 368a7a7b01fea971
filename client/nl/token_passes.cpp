/*
 * Runs a series of passes over one shared scanner, each finding its kind of phrase, reading its
 * value and consuming the stretch so that later passes leave it alone. The order matters:
 * scanDependencies has to read quoted titles before protectQuotes shields the remaining quotes,
 * and protectQuotes leaves project and calendar quotes open for the passes that follow. Passes
 * that allow a single value take the first usable match and leave the others in the text.
 */
#include "client/nl/token_passes.h"

#include <algorithm>

#include "client/nl/pattern.h"
#include "client/nl/utf16.h"

namespace elvane::nl {

namespace {

using pieces::wordEnd;
using pieces::wordStart;

// Bounds the search loop in scanDependencies; phrases beyond the eighth stay in the text.
constexpr std::size_t kMaxDependencies = 8;

std::u16string_view trimmed(std::u16string_view s) {
  while (!s.empty() && isWhiteSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isWhiteSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Accepts straight quotes and the opening curly ones, since only the first character of an anchor
// is tested.
bool isQuote(char16_t c) { return c == u'"' || c == u'\'' || c == u'\u201C' || c == u'\u2018'; }

// An anchor as matched: a quoted title (quotes dropped, trimmed) or kind:id.
DependencyAnchor readAnchor(std::u16string_view text) {
  DependencyAnchor anchor;
  if (!text.empty() && isQuote(text.front())) {
    anchor.kind = "title";
    // Drops one character at each end: "Doctor" with its quotes is 8 units, so 6 are taken from
    // index 1. A lone quote gives an empty title rather than a length that wraps around.
    anchor.text = toUtf8(trimmed(text.substr(1, text.size() >= 2 ? text.size() - 2 : 0)));
    return anchor;
  }
  std::size_t colon = text.find(u':');
  std::u16string_view word = text.substr(0, colon);
  anchor.kind = "id";
  // Setting bit 0x20 lets "Task" and "task" both pass; a word of another length or first letter
  // becomes "event".
  anchor.type = (word.size() == 4 && (word[0] | 0x20) == u't') ? "task" : "event";
  anchor.id = toUtf8(text.substr(colon + 1));
  return anchor;
}

LeadMap unitLead(std::u16string_view unitWord) {
  LeadMap lead;
  // The first letter is enough because the pattern admits only day, week or month, in either case
  // once bit 0x20 is set. "the week" thus gives a lead of 1 week.
  char16_t first = unitWord.empty() ? 0 : static_cast<char16_t>(unitWord.front() | 0x20);
  lead.add(first == u'd' ? "days" : first == u'w' ? "weeks" : "months", 1);
  return lead;
}

// ASCII lower case of a word the patterns matched (they only match ASCII words here).
std::string lowerAscii(std::u16string_view word) {
  std::string out;
  // Bit 0x20 is set for A to Z only, so digits and punctuation keep their value. A non-ASCII unit
  // becomes "?", which keeps the result at one byte per unit.
  out.reserve(word.size());
  for (char16_t c : word)
    out.push_back(static_cast<char>(c < 0x80 ? (c | (c >= u'A' && c <= u'Z' ? 0x20 : 0)) : '?'));
  return out;
}

// An empty name is not a number, so it gives false here and callers must reject it separately.
bool allAsciiDigits(std::u16string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

Json toJson(const Dependency& dependency) {
  Json anchor = dependency.anchor.kind == "id"
                    ? Json{{"kind", "id"}, {"type", dependency.anchor.type}, {"id", dependency.anchor.id}}
                    : Json{{"kind", "title"}, {"text", dependency.anchor.text}};
  return Json{
      {"anchor", std::move(anchor)}, {"lead", toJson(dependency.lead)}, {"relation", dependency.relation}};
}

std::vector<Dependency> scanDependencies(QuickAddScanner& scanner) {
  // Groups: 1 amounts, 2 the day/week/month, 3 relation, 4 anchor.
  static const Pattern kDependency("(?:" + wordStart() + "due" + wordEnd() + "\\s+)?(?:(" +
                                   pieces::amounts() + ")\\s+|" + wordStart() +
                                   "the\\s+(day|week|month)\\s+)?" + wordStart() +
                                   "(before|after|ahead\\s+of|prior\\s+to)\\s+(" + pieces::anchor() + ")");
  // Every phrase ends in a relation word and an anchor: without one there is nothing to look for.
  static const Pattern kRelationAndAnchor(wordStart() + "(?:before|after|ahead\\s+of|prior\\s+to)\\s+" +
                                          pieces::anchor());
  std::vector<Dependency> dependencies;
  if (!kRelationAndAnchor.test(scanner.view())) return dependencies;
  while (dependencies.size() < kMaxDependencies) {
    // Searches afresh on each round; consuming the previous phrase is what moves the loop on to
    // the next one.
    auto m = firstFreeMatch(scanner, kDependency);
    if (!m) break;
    const std::u16string& view = scanner.view();
    Dependency dependency;
    // The two lead forms are alternatives in the pattern: "2 days before" fills group 1, "the day
    // before" fills group 2, and a plain "before" fills neither and leaves the lead empty.
    if (m->has(1)) {
      dependency.lead = sumAmounts(m->group(view, 1));
    } else if (m->has(2)) {
      dependency.lead = unitLead(m->group(view, 2));
    }
    dependency.anchor = readAnchor(m->group(view, 4));
    // Folds the four relation phrases into two: "ahead of" and "prior to" count as "before".
    dependency.relation = lowerAscii(m->group(view, 3)) == "after" ? "after" : "before";
    std::size_t start = m->start;
    // Only from the second phrase on is a connector taken in, so an "and" ahead of the first one
    // remains part of the title.
    if (!dependencies.empty()) start = extendOverLeadWord(scanner, start, {u"and", u"&", u"then"});
    scanner.consume("dependency", start, m->end);
    dependencies.push_back(std::move(dependency));
  }
  return dependencies;
}

namespace {

// The @mention stretches of the view, read once and only when some quote
// follows a "+", and asked in rising order of position.
class MentionStretches {
 public:
  explicit MentionStretches(std::u16string_view view) : view_(view) {}

  // Whether a quoted name opening at position, right after a "+", continues an
  // @mention (@Family+"Kids Soccer"): some mention stretch holds it.
  bool hold(std::size_t position) {
    // The lookbehind stops an @ inside an address-like word, as in bob@Work, from starting a
    // mention. scanCalendarMention uses the same pattern, so both agree on what a mention is.
    static const Pattern kMention("(?<![A-Za-z0-9_.])" + pieces::mention());
    if (!read_) stretches_ = kMention.findAll(view_);
    read_ = true;
    while (next_ < stretches_.size() && stretches_[next_].end <= position) ++next_;
    // The loop above has skipped stretches ending at or before position, so only the next one can
    // hold it. With a stretch from 0 to 21 and a quote at 8, 21 > 8 and 0 < 8 give true. next_
    // never moves back, hence the need for rising positions.
    return next_ < stretches_.size() && stretches_[next_].start < position;
  }

 private:
  // Refers to the scanner's text without copying it, so that string must stay in place while this
  // object is in use.
  std::u16string_view view_;
  bool read_ = false;
  std::vector<PatternMatch> stretches_;
  std::size_t next_ = 0;
};

}  // namespace

void protectQuotes(QuickAddScanner& scanner) {
  static const Pattern kQuoted("\"[^\"]*\"|\u201C[^\u201D]*\u201D");
  const std::u16string& view = scanner.view();
  // All quotes are collected before the first one is shielded, so the matches come from unchanged
  // text and arrive in the rising order that hold needs.
  std::vector<PatternMatch> quotes = kQuoted.findAll(view);
  // Read when first needed: quotes shielded by then lie outside every mention,
  // so blanking them changes no mention stretch.
  MentionStretches mentions(view);
  for (const auto& m : quotes) {
    // A quote at the very start has no character before it; 0 stands in and matches none of the
    // markers.
    char16_t opening = m.start > 0 ? view[m.start - 1] : 0;
    if (opening == u'#' || opening == u'@') continue;
    if (opening == u'+' && mentions.hold(m.start)) continue;
    scanner.protect(m.start, m.end);
  }
}

std::optional<int> scanPriority(QuickAddScanner& scanner, std::vector<std::string>& warnings) {
  // The lookarounds demand a token of its own: "!10", "p12" and "!!1" do not match, and neither
  // does "!5", which is out of range.
  static const Pattern kPriority("(?<![A-Za-z0-9_!])(?:!([1-4])|p([1-4]))(?![A-Za-z0-9_!])");
  auto m = firstFreeMatch(scanner, kPriority);
  if (!m) return std::nullopt;
  std::u16string_view digit = m->has(1) ? m->group(scanner.view(), 1) : m->group(scanner.view(), 2);
  int priority = digit.front() - u'0';
  scanner.consume("priority", m->start, m->end);
  // Searched only after the first token is consumed, so that a hit here is a further priority and
  // not the same one again.
  if (firstFreeMatch(scanner, kPriority))
    warnings.emplace_back("multiple-priorities: only the first priority was used");
  return priority;
}

std::optional<std::string> scanProject(QuickAddScanner& scanner, std::vector<std::string>& warnings) {
  // Groups: 1 straight-quoted, 2 curly-quoted, 3 bare name.
  static const Pattern kProject(
      "(?<![A-Za-z0-9_.])#(?:\"([^\"]+)\"|\u201C([^\u201D]+)\u201D|([\\p{L}\\p{N}_][\\p{L}\\p{N}_\\-./']*))",
      Pattern::kNone);
  struct Kept {
    std::string name;
    std::size_t start, end;
  };
  std::optional<Kept> first;
  std::size_t kept = 0;
  const std::u16string& view = scanner.view();
  for (const auto& m : kProject.findAll(view)) {
    std::u16string_view name;
    std::size_t end = m.end;
    if (m.has(3)) {
      std::u16string_view bare = m.group(view, 3);
      // Trailing punctuation goes back to the text: if 4 of the 5 units of "home." remain, end
      // moves back by 1 and the full stop is not consumed.
      std::size_t length = stripTrailingNamePunctuation(bare);
      end -= bare.size() - length;
      name = bare.substr(0, length);
      // Applies to bare names only, so "#2" is skipped while "#2b" and a quoted "2" remain
      // possible projects.
      if (allAsciiDigits(name)) continue;
    } else {
      name = trimmed(m.has(1) ? m.group(view, 1) : m.group(view, 2));
    }
    // A quoted name of nothing but spaces is empty after trimming and is skipped here, before it
    // can count as the first project.
    if (name.empty() || !scanner.free(m.start, end)) continue;
    ++kept;
    // The loop goes on after the first project just to count the others for the warning. The name
    // is copied to UTF-8 here, so it no longer depends on the view when the stretch is consumed.
    if (!first) first = Kept{toUtf8(name), m.start, end};
  }
  if (!first) return std::nullopt;
  scanner.consume("project", first->start, first->end);
  if (kept > 1) warnings.emplace_back("multiple-projects: only the first # was used");
  return first->name;
}

std::optional<PlacementPhrase> scanPlacement(QuickAddScanner& scanner) {
  // Groups: 1 relation, 2 which, 3 noun, 4 mention.
  static const Pattern kPlacement(
      wordStart() + "(after|before)\\s+(?:my|the|our)\\s+(last|final|latest|first|earliest)\\s+" +
      "(?:((?:meeting|event|appointment|call|thing)s?|class(?:es)?)\\s*)?" + "(?:(?:on|in|of|from)\\s+(" +
      pieces::mention() + "))?");
  const std::u16string& view = scanner.view();
  for (const auto& m : kPlacement.findAll(view)) {
    // Noun and mention are each optional in the pattern, but one must be there: "after my last
    // coffee" matches as far as "last" and is passed over.
    if (!m.has(3) && !m.has(4)) continue;
    // The pattern may swallow the space after the noun, as in "after my last meeting tomorrow";
    // stepping back over it keeps that space out of the consumed stretch.
    std::size_t end = m.end;
    while (end > m.start && isWhiteSpace(view[end - 1])) --end;
    if (!scanner.free(m.start, end)) continue;
    PlacementPhrase placement;
    placement.relation = lowerAscii(m.group(view, 1)) == "after" ? "after" : "before";
    std::string which = lowerAscii(m.group(view, 2));
    // "final" and "latest" join "last", and "earliest" joins "first", so callers handle two
    // values.
    placement.which = (which == "first" || which == "earliest") ? "first" : "last";
    if (m.has(4)) placement.names = mentionNames(m.group(view, 4));
    scanner.consume("placement", m.start, end);
    return placement;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> scanCalendarMention(QuickAddScanner& scanner,
                                                            std::vector<std::string>& warnings) {
  static const Pattern kMention("(?<![A-Za-z0-9_.])" + pieces::mention());
  struct Kept {
    std::vector<std::string> names;
    std::size_t start, end;
  };
  std::optional<Kept> first;
  std::size_t kept = 0;
  const std::u16string& view = scanner.view();
  for (const auto& m : kMention.findAll(view)) {
    std::u16string_view text = m.group(view, 0);
    // The names below are read from this shortened stretch, so the punctuation cut off here
    // reaches neither the names nor the consumed text.
    std::size_t end = m.start + stripTrailingNamePunctuation(text);
    // Nothing but the @ itself is left, so there is no name to read and no character after it to
    // test.
    if (end <= m.start + 1) continue;
    // Only the character right after the @ is tested, so a quoted name that begins with a digit is
    // not ruled out.
    char16_t lead = view[m.start + 1];
    if (lead >= u'0' && lead <= u'9') continue;
    if (!scanner.free(m.start, end)) continue;
    std::vector<std::string> names = mentionNames(std::u16string_view(view).substr(m.start, end - m.start));
    if (names.empty()) continue;
    ++kept;
    if (!first) first = Kept{std::move(names), m.start, end};
  }
  if (!first) return std::nullopt;
  scanner.consume("calendar", first->start, first->end);
  if (kept > 1) warnings.emplace_back("multiple-calendars: only the first @ was used");
  return first->names;
}

std::optional<std::string> scanNag(QuickAddScanner& scanner) {
  static const Pattern kOn(wordStart() +
                           "(?:daily\\s+nag(?:ging)?|nag(?:\\s+me)?\\s+(?:daily|every\\s*day)"
                           "(?:\\s+until\\s+(?:(?:it's|its)\\s+)?done)?|daily\\s+until\\s+done|"
                           "nag(?:\\s+me)?\\s+until\\s+done|until\\s+done|keep\\s+nagging(?:\\s+me)?)" +
                           wordEnd());
  static const Pattern kOff(wordStart() +
                            "(?:no\\s+nag(?:s|ging)?|don'?t\\s+nag(?:\\s+me)?|without\\s+nag(?:s|ging)?|"
                            "nag\\s+off|silent|silently)" +
                            wordEnd());
  static const Pattern kAsap(wordStart() + "asap" + wordEnd());
  std::optional<std::string> nag;
  if (auto on = firstFreeMatch(scanner, kOn)) {
    scanner.consume("nag", on->start, on->end);
    nag = "daily-until-done";
  }
  // Runs even when an "on" phrase was found, so both phrases leave the title; the "on" reading
  // wins whatever their order in the text.
  if (auto off = firstFreeMatch(scanner, kOff)) {
    scanner.consume("nag", off->start, off->end);
    if (!nag) nag = "off";
  }
  // Merely a fallback: "asap" yields to an explicit phrase, so "asap, no nag" gives "off". It is
  // tested but not consumed, so the word stays available to later passes.
  if (!nag && kAsap.test(scanner.view())) nag = "daily-until-done";
  return nag;
}

}  // namespace elvane::nl
