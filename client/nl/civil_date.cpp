/*
 * Shifts wall-clock fields by turning them into one running count (days, months or seconds),
 * adding to it and splitting it back into fields. The day and second shifts go through the day
 * count from 1970-01-01, so month lengths and leap years come from the calendar functions.
 */
#include "client/nl/civil_date.h"

namespace elvane::nl::civil {

WallClock addDays(WallClock t, std::int64_t days) {
  const CivilDate date = civilFromDays(daysFromCivil(t.year, t.month, t.day) + days);
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  return t;
}

WallClock addMonths(WallClock t, int months) {
  const std::int64_t index = static_cast<std::int64_t>(t.year) * 12 + (t.month - 1) + months;
  // Rounds down, because plain division rounds towards zero: index -1 gives year -1, month 12.
  t.year = static_cast<int>(index >= 0 ? index / 12 : (index - 11) / 12);
  t.month = static_cast<int>(index - static_cast<std::int64_t>(t.year) * 12) + 1;
  const int last = daysInMonth(t.year, t.month);
  if (t.day > last) t.day = last;
  return t;
}

WallClock addSeconds(WallClock t, std::int64_t seconds) {
  std::int64_t total =
      daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  total += seconds;
  // Floors too, so rest stays within 0..86399: one second before 1970 gives day -1 and 23:59:59.
  std::int64_t days = total >= 0 ? total / 86400 : (total - 86399) / 86400;
  std::int64_t rest = total - days * 86400;
  const CivilDate date = civilFromDays(days);
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest % 3600 / 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

}  // namespace elvane::nl::civil
