/*
 * Turns a typed line into what the quick-add overlay shows. previewQuickAdd() runs the parser,
 * gathers the warnings and looks up the calendar; phraseMarks() then cuts the parsed text into
 * marked and plain pieces. Token positions count UTF-16 units, so cutting is done on UTF-16 text
 * and each piece is converted to UTF-8 afterwards.
 */
#include "client/screens/overlays/quick_add_preview.h"

#include <algorithm>

#include "client/core/records.h"
#include "client/nl/engine_error.h"
#include "client/nl/utf16.h"
#include "client/nl/vocabulary.h"
#include "client/screens/locale_format.h"

namespace elvane::screens {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The kind a mark shows for a parser token.
std::string markKind(const std::string& tokenKind) {
  if (tokenKind == "recurrence-modifier") return "recurrence";
  return tokenKind;
}

bool onlyBlanks(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
}

bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A position moved off the second half of a surrogate pair, so that a cut
// never splits one character in two.
std::size_t characterBoundary(std::u16string_view text, std::size_t position) {
  // Positions past the end are clamped first. With a surrogate pair at units 3 and 4, position 4
  // moves back to 3, while 3 and 5 stay.
  position = std::min(position, text.size());
  if (position > 0 && position < text.size() && isLowSurrogate(text[position])) --position;
  return position;
}

}  // namespace

// Trims in UTF-16 because isWhiteSpace() tests single UTF-16 units. A line of white space only
// comes out empty, which callers use as their test for a blank line.
std::string trimLine(std::string_view line) {
  std::u16string text = nl::toUtf16(line);
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && nl::isWhiteSpace(text[begin])) ++begin;
  while (end > begin && nl::isWhiteSpace(text[end - 1])) --end;
  return nl::toUtf8(std::u16string_view(text).substr(begin, end - begin));
}

std::vector<nl::CalendarCandidate> calendarCandidates(const RecordMap& calendars) {
  std::vector<nl::CalendarCandidate> out;
  out.reserve(calendars.size());
  for (const RecordMap::Entry& entry : calendars) out.push_back({std::string(entry.id), textOr(*entry.record, "name")});
  return out;
}

QuickAddPreview previewQuickAdd(std::string_view line, const RecordMap& calendars, std::int64_t nowMs,
                                const std::string& timeZone) {
  QuickAddPreview preview;
  // 1. The line as typed, untrimmed.
  Result<nl::QuickAddResult> parsed = nl::attempt(
      [&] { return nl::parseQuickAdd(line, {formatUtcInstant(nowMs), timeZone, calendarCandidates(calendars)}); });
  // A parser error becomes a warning, and the line is kept as the parse's text, so phraseMarks()
  // can still show it, as one plain piece.
  if (!parsed) {
    preview.parse.text = nl::toUtf16(line);
    preview.warnings.push_back(parsed.error().message);
    return preview;
  }
  preview.parse = std::move(*parsed);
  // 2. The parser's warnings without its unknown-calendar ones, then the mention's names.
  for (const std::string& warning : preview.parse.warnings) {
    // Left out because the loops below word the same problem from calendarRefs.
    if (!startsWith(warning, "unknown-calendar")) preview.warnings.push_back(warning);
  }
  if (const auto& refs = preview.parse.calendarRefs) {
    for (const std::string& name : refs->unresolved) preview.warnings.push_back("No calendar named @" + name);
    for (const nl::AmbiguousCalendar& entry : refs->ambiguous)
      preview.warnings.push_back("@" + entry.name + " is ambiguous");
  }
  // 3. The calendar the mention resolved to.
  if (preview.parse.calendarId) preview.calendar = calendars.get(*preview.parse.calendarId);
  return preview;
}

// The pieces join up to the whole text, with nothing lost or repeated. Two tokens of one kind at
// 5–8 and 9–12, with a space between, give plain text 0–5 and a single mark 5–12.
std::vector<PhraseMark> phraseMarks(const nl::QuickAddResult& parse) {
  std::u16string_view text = parse.text;
  std::vector<PhraseMark> marks;
  std::size_t at = 0;  // everything before it is in marks
  auto plain = [&](std::size_t end) {
    if (end <= at) return;
    marks.push_back({"", nl::toUtf8(text.substr(at, end - at))});
    at = end;
  };
  for (const nl::ScannerToken& token : parse.tokens) {
    // A token that overlaps the one before starts where that one ended: after 5–8, a token 6–10
    // covers 8–10. One that lies wholly inside earlier text has nothing left and is skipped.
    std::size_t start = std::max(characterBoundary(text, token.start), at);
    std::size_t end = characterBoundary(text, token.end);
    if (end <= start) continue;
    std::string kind = markKind(token.kind);
    std::u16string_view gap = text.substr(at, start - at);
    if (!marks.empty() && marks.back().kind == kind && onlyBlanks(gap)) {
      // Taken from at rather than start, so the blanks between the two tokens go into the joined
      // mark.
      marks.back().text += nl::toUtf8(text.substr(at, end - at));
      at = end;
      continue;
    }
    plain(start);
    marks.push_back({std::move(kind), nl::toUtf8(text.substr(start, end - start))});
    at = end;
  }
  // Adds the text after the last token, or the whole line when there were no tokens.
  plain(text.size());
  return marks;
}

}  // namespace elvane::screens
