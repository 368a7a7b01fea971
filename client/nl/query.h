// parseQuery: the search field's questions, read locally into a query record.
//
// One field takes three kinds of question:
//   "dentist"                               a text search ("text")
//   "what's on @Kids this week"             the events of a range ("agenda")
//   "find 1h free on Family+Work Thursday"  free time in a range ("free-slots")
//
//   QueryOptions options{"2026-12-23T10:00:00Z", "Europe/Berlin", calendars};
//   ParsedQuery parsed = parseQuery("find 1h free on Family+Work Thursday", options);
//   parsed.query.kind;             // "free-slots"
//   parsed.query.durationMinutes;  // 60
//   parsed.query.range->label;     // "2026-12-24"
//   toJson(parsed).dump();         // {"query": {...}, "warnings": []}
//
// Parsing is pure: no store, no network (run_query.h answers a query). Weeks
// start on Monday; range instants are UTC instant texts with milliseconds and
// every day boundary is midnight in the given zone. Calendar names come from
// @mentions or, in agenda and free-time questions, from calendar names written
// bare. Positions inside the parser count UTF-16 units (see utf16.h).
//
// An unusable zone or now raises EngineError ("invalid-zone", "invalid-instant");
// everything else the text does becomes a warning:
//   unknown-calendar: "Gym"
//   ambiguous-calendar: "F" matches 2 calendars
//   assumed-duration: no duration given, using 60 minutes
//   invalid-duration: using 60 minutes
//   ignored-text: "blah"
//   empty-query
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/json.h"
#include "client/nl/calendar_refs.h"
#include "client/nl/pattern.h"
#include "client/nl/zoned_time.h"

namespace elvane::nl {

struct QueryOptions {
  std::string now;       // instant text
  std::string timeZone;  // IANA zone
  std::vector<CalendarCandidate> calendars;
};

// [from, to) as output instant texts, and the text shown above the results.
struct QueryRange {
  std::string from;
  std::string to;
  std::string label;
  bool operator==(const QueryRange&) const = default;
};

// Times of day, HH:MM; end may be "24:00" (the end of the day).
struct TimeWindow {
  std::string start;
  std::string end;
  bool operator==(const TimeWindow&) const = default;
};

struct Query {
  std::string kind;                       // "free-slots", "agenda" or "text"
  std::optional<CalendarRefs> calendars;  // null without calendar names
  int durationMinutes = 0;                // free-slots
  std::optional<QueryRange> range;        // always set for free-slots and agenda
  std::optional<TimeWindow> window;       // free-slots
  std::optional<std::string> text;        // agenda: leftover words or null; text: the search text
};

struct ParsedQuery {
  Query query;
  std::vector<std::string> warnings;
};

// free-slots: {kind, calendars, durationMinutes, range, window}
// agenda:     {kind, calendars, range, text}
// text:       {kind, text, calendars, range}
Json toJson(const Query& query);
Json toJson(const QueryRange& range);
Json toJson(const TimeWindow& window);
// {"query": ..., "warnings": [...]}
Json toJson(const ParsedQuery& parsed);

// Reads one question, in these steps (marked in the body):
//   1. the zone and now are read; the text is put in NFC;
//   2. whether it asks for free time, or for an agenda;
//   3. calendar names: @mentions, else (free time and agenda) names written bare;
//   4. for free time, the duration and the daily window;
//   5. the range ("this week", "Thursday", …);
//   6. what is left: the words no reader took;
//   7. free time: 60 minutes without a (positive) duration, the next 7 days
//      without a range, what is left ignored with a warning;
//   8. an agenda (asked for, or nothing left besides calendar names or a
//      range): today without a range, what is left as its text;
//   9. otherwise a text search of what the readers left, in its range if any.
ParsedQuery parseQuery(std::string_view text, const QueryOptions& options);

// The text being read; take blanks what a pattern matched so that later
// patterns never see it.
class QueryScanner {
 public:
  explicit QueryScanner(std::u16string s) : s_(std::move(s)) {}
  const std::u16string& text() const { return s_; }
  // The first match from the start (or from a position before which the
  // pattern is known not to match), replaced by as many spaces; or nothing.
  std::optional<PatternMatch> take(const Pattern& pattern, std::size_t from = 0);
  // Replaces [a, b) by spaces.
  void blank(std::size_t a, std::size_t b);

 private:
  std::u16string s_;
};

// The supporting readers parseQuery runs, each taking its phrase from the scanner.

// "an hour and a half" 90, "half an hour" 30, "1.5h", "1h 30m", "2 hours", "45 min".
std::optional<int> parseDuration(QueryScanner& scanner);
// "between 9 and 5", "from 10 to 14:30", "after 5", "before noon", "mornings".
std::optional<TimeWindow> parseTimeWindow(QueryScanner& scanner);
// "next 2 weeks", "tomorrow", "this weekend", "next friday", then any casual date.
std::optional<QueryRange> parseRange(QueryScanner& scanner, const ZonedDateTime& now);
// Every @mention's names, in order (a mention may begin with a digit here).
std::optional<std::vector<std::string>> findCalendarMentions(QueryScanner& scanner);
// Calendar names written bare ("Family+Work"): the first such stretch only.
std::optional<std::vector<std::string>> findCalendarNames(QueryScanner& scanner,
                                                          const std::vector<CalendarCandidate>& calendars);
// noon 720, midnight 1440, "9", "9:30", "5pm", "12a"; with an earlier time and
// no meridiem, an hour below 12 not after it gains 12 hours. Nothing when the
// hour is above 24 or the minute above 59.
std::optional<int> minutesOfDay(std::u16string_view time, std::optional<int> earlier = std::nullopt);
// HH:MM with leading zeros; 1440 and more is "24:00".
std::string formatMinutesOfDay(int minutes);

}  // namespace elvane::nl
