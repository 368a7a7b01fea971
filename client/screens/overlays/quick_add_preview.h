// Quick-add preview: what a typed line will create, worked out locally on
// every keystroke. Committing sends the typed line to the server, which reads
// it itself; nothing here is sent.
//
//   QuickAddPreview p = previewQuickAdd("lunch @Gym", calendars, nowMs, "Europe/Berlin");
//   p.parse.title;   // "lunch"
//   p.calendar;      // null: no calendar is called Gym
//   p.warnings;      // {"No calendar named @Gym"}
//   for (const PhraseMark& m : phraseMarks(p.parse)) …   // "lunch ", then "@Gym" as a calendar
//
// previewQuickAdd, in this order:
//   1. the line, untrimmed, is read by parseQuickAdd with now, the zone and
//      the calendars as {id, name};
//   2. warnings: the parser's own in their order, leaving out every one that
//      begins with "unknown-calendar"; then "No calendar named @<name>" for each
//      unresolved name of the item's mention; then "@<name> is ambiguous" for
//      each ambiguous one (so an ambiguous name is reported twice, once by the
//      parser). A placement phrase's unknown name is not reported;
//   3. the calendar is the record whose id is the parse's calendarId, or null.
// A zone or now the parser cannot use gives an empty parse whose one warning
// is the parser's message, never an exception.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/record_map.h"
#include "client/nl/calendar_refs.h"
#include "client/nl/quick_add.h"

namespace elvane::screens {

struct QuickAddPreview {
  nl::QuickAddResult parse;
  Record calendar;                    // the resolved calendar; null when none
  std::vector<std::string> warnings;  // the texts to show, in order
};

QuickAddPreview previewQuickAdd(std::string_view line, const RecordMap& calendars, std::int64_t nowMs,
                                const std::string& timeZone);

// The calendars as the parsers see them: {id, name} in store order.
std::vector<nl::CalendarCandidate> calendarCandidates(const RecordMap& calendars);

// The line without white space (as the parsers see it: Unicode white space)
// at either end. Both overlays act on the trimmed line.
std::string trimLine(std::string_view line);

// One stretch of the line as read: a phrase the parser took (kind set) or the
// text between phrases (kind empty). The stretches cover the whole line (as
// the parser read it, NFC-normalised) in order, as UTF-8.
struct PhraseMark {
  std::string kind;  // "", "date", "recurrence", "calendar", "priority", "project",
                     // "nag", "dependency" or "placement"
  std::string text;
};

// The line cut at the parser's phrases. A recurrence's "until …" and
// "starting …" parts count as recurrence; neighbouring phrases of one kind
// with only blanks between them make one mark ("next Tue 3pm").
std::vector<PhraseMark> phraseMarks(const nl::QuickAddResult& parse);

}  // namespace elvane::screens
