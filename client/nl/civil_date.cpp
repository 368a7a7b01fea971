#include "client/nl/civil_date.h"

namespace elvane::nl::civil {

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && isLeapYear(year)) return 29;
  return kDays[month - 1];
}

bool isValidDate(int year, int month, int day) { return day >= 1 && day <= daysInMonth(year, month); }

// Howard Hinnant's days-from-civil algorithm.
std::int64_t daysFromCivil(int year, int month, int day) {
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int isoWeekday(int year, int month, int day) {
  const std::int64_t days = daysFromCivil(year, month, day);
  // 1970-01-01 was a Thursday (4).
  const std::int64_t w = ((days + 3) % 7 + 7) % 7;  // 0 = Monday
  return static_cast<int>(w) + 1;
}

WallClock addDays(WallClock t, std::int64_t days) {
  civilFromDays(daysFromCivil(t.year, t.month, t.day) + days, t.year, t.month, t.day);
  return t;
}

WallClock addMonths(WallClock t, int months) {
  const std::int64_t index = static_cast<std::int64_t>(t.year) * 12 + (t.month - 1) + months;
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
  std::int64_t days = total >= 0 ? total / 86400 : (total - 86399) / 86400;
  std::int64_t rest = total - days * 86400;
  civilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest % 3600 / 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

}  // namespace elvane::nl::civil
