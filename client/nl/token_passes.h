// The token passes of quick add that run before recurrence and dates, in the
// order the parser calls them:
//
//   QuickAddScanner s(nfcText);
//   std::vector<std::string> warnings;
//   auto deps      = scanDependencies(s);         // 2 weeks before "Doctor"
//   protectQuotes(s);                              // "Bob at 5" stays whole in the title
//   auto priority  = scanPriority(s, warnings);    // !2, p3
//   auto project   = scanProject(s, warnings);     // #home
//   auto placement = scanPlacement(s);             // after my last meeting on @Work
//   auto calendars = scanCalendarMention(s, warnings);  // @Family+Work
//   auto nag       = scanNag(s);                   // nag me daily, no nag, asap
//
// Each pass matches its patterns against the scanner's view and consumes what
// it recognises (token kinds "dependency", "priority", "project", "placement",
// "calendar", "nag"). The passes never fail: what no pattern accepts stays in
// the title. Surplus priorities, projects and calendar mentions add a warning
// that begins with "multiple-" and stay in the title.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "client/nl/quick_add_scanner.h"
#include "client/nl/vocabulary.h"

namespace elvane::nl {

// What a dependency hangs off: an id reference (kind "id", type "task" or
// "event", id) or a quoted title (kind "title", text).
struct DependencyAnchor {
  std::string kind;  // "id" or "title"
  std::string type;  // for "id": "task" or "event"
  std::string id;    // for "id"
  std::string text;  // for "title": the quoted text, trimmed
};

struct Dependency {
  DependencyAnchor anchor;
  LeadMap lead;          // empty: no lead
  std::string relation;  // "before" or "after"
};

// {"anchor": {"kind": "id", "type", "id"} | {"kind": "title", "text"}, "lead": {...}, "relation"}
Json toJson(const Dependency& dependency);

// "after my last meeting on @Work": relation "after", which "last", names {"Work"}.
struct PlacementPhrase {
  std::string relation;                           // "after" or "before"
  std::string which;                              // "last" or "first"
  std::optional<std::vector<std::string>> names;  // of the phrase's mention, if any
};

// Up to 8 phrases like [due] [2 days | the day] before|after|ahead of|prior to
// "Title" or task:ID; the second and later also take a connector before them
// ("and", "&", "then").
std::vector<Dependency> scanDependencies(QuickAddScanner& scanner);

// Shields every "…" and “…” stretch (quotes included) not directly after # or @,
// nor after the "+" of an @mention (@Family+"Kids Soccer"): those quotes are
// part of a project or calendar name.
void protectQuotes(QuickAddScanner& scanner);

// "!1" … "!4" or "p1" … "p4" standing alone: the first one's digit.
std::optional<int> scanPriority(QuickAddScanner& scanner, std::vector<std::string>& warnings);

// "#name" or "#\"quoted name\"" (not after a word character or "."); "#2" is no project.
std::optional<std::string> scanProject(QuickAddScanner& scanner, std::vector<std::string>& warnings);

std::optional<PlacementPhrase> scanPlacement(QuickAddScanner& scanner);

// The first usable "@Name[+Name…]": its names. "@3pm" is left for the time reading.
std::optional<std::vector<std::string>> scanCalendarMention(QuickAddScanner& scanner,
                                                            std::vector<std::string>& warnings);

// "daily-until-done" (nag me daily, until done, … or asap in the text), "off"
// (no nag, silent, …) or nothing.
std::optional<std::string> scanNag(QuickAddScanner& scanner);

}  // namespace elvane::nl
