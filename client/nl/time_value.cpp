/*
 * Builds time values from text and converts them to and from JSON, with the date form taking
 * precedence in both directions.
 */
#include "client/nl/time_value.h"

namespace elvane::nl {

TimeValue TimeValue::ofDate(std::string date) {
  TimeValue value;
  value.date = std::move(date);
  return value;
}

TimeValue TimeValue::ofDateTime(std::string dateTime) {
  TimeValue value;
  value.dateTime = std::move(dateTime);
  return value;
}

Json TimeValue::toJson() const {
  if (date) return Json{{"date", *date}};
  return Json{{"dateTime", dateTime.value_or("")}};
}

namespace {

// A number 20260314 becomes the text "20260314", and null becomes "null", so the member still
// counts as present.
std::string asText(const Json& member) {
  return member.is_string() ? member.get<std::string>() : member.dump();
}

}  // namespace

std::optional<TimeValue> TimeValue::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  // Checking "date" first means a record with both members keeps only its date; the other is
  // dropped.
  if (auto it = json.find("date"); it != json.end()) return ofDate(asText(*it));
  if (auto it = json.find("dateTime"); it != json.end()) return ofDateTime(asText(*it));
  return std::nullopt;
}

}  // namespace elvane::nl
