// Quick add: one line of plain English read as the item it describes.
//
// parseQuickAdd takes recognised phrases out of the line one kind at a time —
// dependencies, priority, project, placement, calendar mention, nag,
// recurrence, then dates and times — and what is left is the title. The result
// is a preview only: committing sends the typed line itself to the server. The
// parse is a pure function of its inputs and touches no store or network.
//
//   QuickAddOptions options{"2026-12-23T15:00:00Z", "America/New_York",
//                           {{"c1", "Family"}, {"c2", "Work"}}};
//   QuickAddResult r = parseQuickAdd(u"dentist next Tue 3pm @Family", options);
//   r.title;                 // "dentist"
//   r.due->dateTime;         // "2026-12-29T20:00:00.000Z" (15:00 in New York)
//   r.calendar, r.calendarId // "Family", "c1"
//   r.toJson();              // the record with the field names below
//
// Every position (tokens' start and end) counts UTF-16 units of the line after
// NFC normalisation. Problems of the line become warnings, in the order they
// arise; only a zone that is not a usable IANA zone ("invalid-zone") or a now
// that is not an instant text ("invalid-instant") raise EngineError
// (engine_error.h). Callers on the UI loop catch it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/json.h"
#include "client/nl/calendar_refs.h"
#include "client/nl/quick_add_scanner.h"
#include "client/nl/time_value.h"
#include "client/nl/token_passes.h"
#include "client/nl/vocabulary.h"

namespace elvane::nl {

struct QuickAddOptions {
  std::string now;                           // instant text: the current instant
  std::string timeZone;                      // the user's IANA zone
  std::vector<CalendarCandidate> calendars;  // every known calendar, store order; may be empty
};

// How the item repeats: after completion every {unit: n}, or an RRULE.
struct QuickAddRecurrence {
  std::string kind;   // "after-completion" or "rrule"
  LeadMap every;      // after-completion: one entry
  std::string rrule;  // rrule: the rule text

  // {"kind": "after-completion", "every": {...}} or {"kind": "rrule", "rrule": "..."}
  Json toJson() const;
};

// "after my last meeting on @Work", resolved.
struct QuickAddPlacement {
  std::string relation;                   // "after" or "before"
  std::string which;                      // "last" or "first"
  std::optional<CalendarRefs> calendars;  // of the phrase's names; nothing without names
  std::string day;                        // YYYY-MM-DD: the due's day, or today without a due

  // {"relation", "which", "calendars", "day"}
  Json toJson() const;
};

struct QuickAddResult {
  std::string title;  // may be empty
  std::optional<TimeValue> due;
  std::optional<QuickAddRecurrence> recurrence;
  std::optional<std::string> rrule;  // null for an after-completion recurrence
  std::optional<std::string> project;
  std::optional<std::string> calendar;   // the first name of the item's mention
  std::optional<int> priority;           // 1 ... 4
  std::vector<Dependency> dependencies;  // at most 8; the first is "dependency"
  std::optional<std::string> nag;        // "daily-until-done" or "off"
  std::optional<CalendarRefs> calendarRefs;
  std::optional<std::string> calendarId;  // when the first name resolves to exactly one calendar
  std::optional<QuickAddPlacement> placement;
  std::u16string text;                // the line as read (NFC): what token positions count in
  std::vector<ScannerToken> tokens;   // every consumed stretch, ordered by start
  std::vector<std::string> warnings;  // "code: detail" texts, in the order they arose

  // {"title", "due", "recurrence", "rrule", "project", "calendar", "priority",
  //  "dependency", "dependencies", "lead", "nag", "calendarRefs", "calendarId",
  //  "placement", "tokens", "warnings"}; absent values are null, "lead" is the
  //  first dependency's lead map.
  Json toJson() const;
};

// Reads the line. Raises EngineError for an unusable zone or now.
QuickAddResult parseQuickAdd(std::u16string_view text, const QuickAddOptions& options);
// The same for UTF-8 text.
QuickAddResult parseQuickAdd(std::string_view text, const QuickAddOptions& options);

}  // namespace elvane::nl
