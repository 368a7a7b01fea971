// QuickAddLine: what the quick-add parser read in one typed line — the item it
// describes, as the server makes it — and the parser's whole record, which a
// preview answers as it is.
//
//   Result<QuickAddLine> line = parser(text, nowIso, "Europe/Paris", {{"c1", "Family"}});
//   line->title;         // "dentist"
//   line->dueAt;         // "2026-12-29T14:00:00.000Z"
//   line->calendarId;    // "c1"
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "client/core/result.h"

namespace elvane::server {

// An amount of time in whole units, as a lead or a repeat of the line reads it.
struct QuickAddAmount {
  long long years = 0, months = 0, weeks = 0, days = 0, hours = 0, minutes = 0;
};
// As an ISO 8601 duration: "P1W2D", "PT15M"; "P0D" when every unit is zero.
std::string isoDuration(const QuickAddAmount& amount);

// A dependency of the line: a task hanging off an event, named by id or by title.
struct QuickAddDependency {
  std::string anchorKind;  // "id" or "title"
  std::string anchorType;  // for "id": "task" or "event"
  std::string anchorId;    // for "id"
  std::string anchorText;  // for "title"
  Json anchor;             // the anchor as the parser's record has it (answered when nothing matches)
  QuickAddAmount lead;
  std::string relation;  // "before" or "after"
};

// "after my last meeting on @Work": where a block is placed on its day.
struct QuickAddPlacement {
  std::string relation;  // "after" or "before"
  std::string which;     // "first" or "last"
  bool calendarsNamed = false;
  std::vector<std::string> calendarIds;  // of the named calendars that resolved
  std::string day;                       // YYYY-MM-DD
};

struct QuickAddLine {
  std::string title;                  // may be empty
  std::optional<std::string> dueAt;   // instant text, for a due time
  std::optional<std::string> dueDate; // YYYY-MM-DD, for a due day
  std::optional<std::string> rrule;   // a recurrence by rule
  std::optional<QuickAddAmount> repeatAfterCompletion;
  std::optional<int> priority;        // 1 ... 4
  std::optional<std::string> project;
  std::optional<std::string> calendarId;  // when the line names exactly one calendar
  std::optional<std::string> nag;         // "daily-until-done" or "off"
  std::optional<QuickAddPlacement> placement;
  std::vector<QuickAddDependency> dependencies;
  std::vector<std::string> warnings;
  Json record;  // everything the parser read, in its own field names
};

// A calendar the line may name.
struct QuickAddCalendar {
  std::string id;
  std::string name;
};

// Reads one line at an instant in a time zone, or says why it could not.
using QuickAddParser = std::function<Result<QuickAddLine>(const std::string& text, const std::string& nowIso,
                                                          const std::string& timeZone,
                                                          const std::vector<QuickAddCalendar>& calendars)>;

}  // namespace elvane::server
