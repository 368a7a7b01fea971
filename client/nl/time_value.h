// TimeValue: an item's time as the server and the parsers write it.
//
// A time value is either a date value {"date": "YYYY-MM-DD"} (an all-day time)
// or a date-time value {"dateTime": instant text}. A record counts as a date
// value exactly when it has a date field, whatever else it carries.
//
//   TimeValue due = TimeValue::ofDate("2026-03-14");
//   isDateValue(due);      // true
//   due.toJson().dump();   // {"date":"2026-03-14"}
//
// The values are kept as written; zoned_time.h checks and converts them
// (toZoned raises "invalid-date" or "invalid-instant").
#pragma once

#include <optional>
#include <string>

#include "client/core/json.h"

namespace elvane::nl {

struct TimeValue {
  std::optional<std::string> date;      // YYYY-MM-DD
  std::optional<std::string> dateTime;  // instant text

  static TimeValue ofDate(std::string date);
  static TimeValue ofDateTime(std::string dateTime);

  // {"date": ...} for a date value, otherwise {"dateTime": ...}.
  Json toJson() const;

  // Reads a JSON object: a "date" member makes a date value, otherwise
  // "dateTime" is read. A member that is not a string is kept as its JSON text
  // (so that the later checks name it in their message). Anything that is not
  // an object with one of the two members gives nothing.
  static std::optional<TimeValue> fromJson(const Json& json);

  bool operator==(const TimeValue&) const = default;
};

// Whether the value has a date field (an all-day time).
inline bool isDateValue(const TimeValue& value) { return value.date.has_value(); }

}  // namespace elvane::nl
