// Recurrence phrases of quick add: how often an item repeats ("every other
// week", "the last day of every month", "every! 2 weeks"), the repeat count
// that may follow ("10 times") and RRULE text from rule parts.
//
//   QuickAddScanner s(u"pay rent every month on the 1st");
//   auto phrase = scanRecurrence(s);  // parts FREQ=MONTHLY, BYMONTHDAY=1; consumed "recurrence"
//   if (phrase && phrase->isRRule()) {
//     RecurrenceParts parts = phrase->parts;
//     if (auto n = scanRepeatCount(s); n && *n != 0) parts.set("COUNT", std::to_string(*n));
//     formatRRule(parts);  // "FREQ=MONTHLY;BYMONTHDAY=1"
//   }
//
// The phrase table is tried row by row; the first row with a free match
// anywhere in the line wins, so "daily standup every monday" repeats weekly on
// Monday and "daily" stays in the title. Positions are UTF-16 units.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/core/json.h"
#include "client/nl/quick_add_scanner.h"
#include "client/nl/vocabulary.h"

namespace elvane::nl {

// RRULE parts by upper-case name (FREQ, INTERVAL, BYMONTH, BYMONTHDAY, BYDAY,
// COUNT, UNTIL), values as text, in the order they were set.
struct RecurrenceParts {
  std::vector<std::pair<std::string, std::string>> entries;

  // Sets or replaces a part.
  void set(std::string_view name, std::string value);
  std::optional<std::string> get(std::string_view name) const;
  bool has(std::string_view name) const { return get(name).has_value(); }
  bool operator==(const RecurrenceParts&) const = default;
};

// {"FREQ": "WEEKLY", "BYDAY": "MO"}
Json toJson(const RecurrenceParts& parts);

struct RecurrencePhrase {
  enum class Kind { AfterCompletion, RRule };
  Kind kind = Kind::RRule;
  LeadMap every;          // AfterCompletion: one entry, e.g. {weeks 2}
  RecurrenceParts parts;  // RRule: FREQ and any of INTERVAL, BYMONTH, BYMONTHDAY, BYDAY

  bool isRRule() const { return kind == Kind::RRule; }
  bool isAfterCompletion() const { return kind == Kind::AfterCompletion; }
};

// The recurrence phrase of the line, consumed as "recurrence", or nothing.
std::optional<RecurrencePhrase> scanRecurrence(QuickAddScanner& scanner);

// "[for] N times": N (0 included), consumed as "recurrence-modifier", or nothing.
std::optional<long long> scanRepeatCount(QuickAddScanner& scanner);

// The present, non-empty parts among FREQ, INTERVAL, BYMONTH, BYMONTHDAY, BYDAY,
// COUNT, UNTIL, in that order, as NAME=value joined by ";" (no "RRULE:" prefix).
std::string formatRRule(const RecurrenceParts& parts);

}  // namespace elvane::nl
