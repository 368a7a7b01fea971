// Casual dates: finds the date and time expressions in casual English text
// ("dentist next Tue 3pm", "call in 15 minutes", "conference 3 - 5 March").
//
// Given a text and a reference wall-clock time, parseCasualDates returns every
// expression it recognises, in text order and without overlaps. Each result
// carries its matched text, its position (UTF-16 units, see utf16.h) and its
// start components; a range ("3-5pm", "friday until sunday") also carries end
// components. Each component (year, month, day, weekday, hour, minute, second)
// is marked certain when the text fixes it and implied otherwise: an implied
// date is the reference date, an implied time is 12:00:00.
//
// The engine is a tokenizer over the UTF-16 text followed by a family-by-family
// recogniser that only ever looks a bounded number of tokens ahead, so its cost
// grows linearly with the text. It works on wall-clock fields only and knows no
// time zone: the caller converts its reference to wall-clock fields in the
// user's zone and reads the results back in that zone.
//
//   CivilDateTime now{2026, 12, 23, 10, 0, 0};  // a Wednesday at 10:00
//   for (const DateExpression& e : parseCasualDates(u"dentist next Tue 3pm", now)) {
//     // e.text == u"next Tue 3pm", e.index == 8, e.start.weekday == {2, true},
//     // e.start.day == {29, false} (the Tuesday of next week), e.start.hour == {15, true}
//   }
//
// Forward dating (on by default): a time without a date that lies before the
// reference moves to the next day; a weekday, bare or with "this", whose date
// (at its time, or at 12:00) lies before the reference moves to the first such
// weekday after the reference day; a month and day without a year that lies
// before the reference day moves to the next year.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/json.h"
#include "client/core/civil_time.h"

namespace elvane::nl {

// One component of an expression: its value and whether the text fixed it.
struct DateComponent {
  int value = 0;
  bool certain = false;

  friend bool operator==(const DateComponent&, const DateComponent&) = default;
};

// The components of one end of an expression. weekday counts 1 = Monday ...
// 7 = Sunday and always agrees with year, month and day.
struct DateComponents {
  DateComponent year;
  DateComponent month;
  DateComponent day;
  DateComponent weekday;
  DateComponent hour;
  DateComponent minute;
  DateComponent second;

  CivilDateTime wallClock() const {
    return {year.value, month.value, day.value, hour.value, minute.value, second.value};
  }

  // {"year": {"value": n, "certain": b}, "month": ..., ..., "second": ...}
  Json toJson() const;

  friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

// One recognised expression.
struct DateExpression {
  std::u16string text;                // the matched text, exactly as it stands in the input
  std::size_t index = 0;              // where text starts in the input, in UTF-16 units
  DateComponents start;               // the expression, or the start of a range
  std::optional<DateComponents> end;  // the end of a range; nothing otherwise

  // {"text", "index", "start", "end"}; end is null when there is no range.
  Json toJson() const;
};

struct CasualDateOptions {
  bool forwardDate = true;
};

// Every date and time expression of text, in text order, without overlaps.
// Never fails: text that reads as no expression gives no result.
std::vector<DateExpression> parseCasualDates(std::u16string_view text, const CivilDateTime& reference,
                                             CasualDateOptions options = {});

// The results as a JSON list of DateExpression::toJson.
Json casualDatesToJson(const std::vector<DateExpression>& expressions);

}  // namespace elvane::nl
