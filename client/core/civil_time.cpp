#include "client/core/civil_time.h"

#include <algorithm>
#include <climits>

namespace elvane {
namespace {

// Checks the length before reading, and leaves out untouched on failure.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

// Digits by hand: this runs for every field of every instant written.
void appendNumber(std::string& out, long long value, int width) {
  char digits[24];
  int count = 0;
  // Runs at least once so that zero gives a digit. The digits come out lowest first and are
  // appended in reverse; value must not be negative, or the remainders would fall below '0'.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = count; i < width; ++i) out += '0';
  while (count > 0) out += digits[--count];
}

// Years beyond four digits take the expanded form: a sign and six digits.
void appendYear(std::string& out, long long year) {
  // Year 12345 gives "+012345" and -5 gives "-000005".
  if (year >= 0 && year <= 9999) return appendNumber(out, year, 4);
  out += year < 0 ? '-' : '+';
  appendNumber(out, year < 0 ? -year : year, 6);
}

}  // namespace

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // C++ division truncates toward zero: -1 / 7 is 0, so a remainder with differing signs takes one
  // more off, giving -1.
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Zero days makes isValidDate refuse every day of a month out of range.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && isLeapYear(year)) return 29;
  return kDays[month - 1];
}

bool isValidDate(int year, int month, int day) { return day >= 1 && day <= daysInMonth(year, month); }

// Howard Hinnant's days-from-civil, counted from the March-based year.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Months outside 1 to 12 carry into the year: month 14 of 2023 becomes February 2024, month 0
  // December of the year before.
  year += floorDiv(month - 1, 12);
  month = month - 1 - floorDiv(month - 1, 12) * 12 + 1;
  // January and February count to the previous year, which puts the leap day at the very end.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = floorDiv(year, 400);
  const std::int64_t yearOfEra = year - era * 400;
  // From March, each five months hold 153 days; the formula gives 0 for March 1 and 31 for April
  // 1.
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 400 years have 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
  return era * 146097 + dayOfEra - 719468;
}

CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = floorDiv(days, 146097);
  const std::int64_t dayOfEra = days - era * 146097;
  // Takes the leap days out before dividing by 365. On the era's last day, 146096, this is 145999
  // / 365 = 399; without the last term it would reach 400.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  // Shifted months 0 to 9 are March to December; 10 and 11 are January and February of the next
  // civil year, hence the added year below.
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  // Clamped before narrowing to int; month and day stay as computed, so such a date doesn't
  // convert back.
  if (year > INT_MAX) year = INT_MAX;
  if (year < INT_MIN) year = INT_MIN;
  return {static_cast<int>(year), month, day};
}

int isoWeekday(int year, int month, int day) {
  // 1970-01-01 was a Thursday (4).
  const std::int64_t fromMonday = daysFromCivil(year, month, day) + 3;
  // Gives 1 for Monday to 7 for Sunday. For 1969-12-28, day -4, fromMonday is -1, which floorDiv
  // wraps to 6, so 7.
  return static_cast<int>(fromMonday - floorDiv(fromMonday, 7) * 7) + 1;
}

std::int64_t millisFromCivil(const CivilDateTime& t) {
  return daysFromCivil(t.year, t.month, t.day) * kMillisPerDay + t.hour * kMillisPerHour +
         t.minute * kMillisPerMinute + t.second * std::int64_t{1000} + t.millisecond;
}

CivilDateTime civilFromMillis(std::int64_t millis) {
  const std::int64_t days = floorDiv(millis, kMillisPerDay);
  const std::int64_t within = millis - days * kMillisPerDay;
  const CivilDate date = civilFromDays(days);
  return CivilDateTime{date.year,
                       date.month,
                       date.day,
                       static_cast<int>(within / kMillisPerHour),
                       static_cast<int>(within / kMillisPerMinute % 60),
                       static_cast<int>(within / 1000 % 60),
                       static_cast<int>(within % 1000)};
}

CivilDateTime addDays(CivilDateTime t, std::int64_t days) {
  const CivilDate date = civilFromDays(daysFromCivil(t.year, t.month, t.day) + days);
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  return t;
}

CivilDateTime addMonths(CivilDateTime t, std::int64_t months) {
  const std::int64_t index = static_cast<std::int64_t>(t.year) * 12 + (t.month - 1) + months;
  const std::int64_t year = floorDiv(index, 12);
  t.year = static_cast<int>(std::clamp<std::int64_t>(year, INT_MIN, INT_MAX));
  t.month = static_cast<int>(index - year * 12) + 1;
  t.day = std::min(t.day, daysInMonth(t.year, t.month));
  return t;
}

CivilDateTime addSeconds(CivilDateTime t, std::int64_t seconds) {
  return civilFromMillis(millisFromCivil(t) + seconds * 1000);
}

std::optional<InstantFields> readInstantFields(std::string_view text, InstantSyntax syntax) {
  const bool lenient = syntax == InstantSyntax::lenient;
  InstantFields f;
  CivilDateTime& l = f.local;
  const bool separated = text.size() >= 16 && (text[10] == 'T' || text[10] == 't' || (lenient && text[10] == ' '));
  if (!separated || text[4] != '-' || text[7] != '-' || text[13] != ':' || !readDigits(text, 0, 4, l.year) ||
      !readDigits(text, 5, 2, l.month) || !readDigits(text, 8, 2, l.day) || !readDigits(text, 11, 2, l.hour) ||
      !readDigits(text, 14, 2, l.minute)) {
    return std::nullopt;
  }
  std::size_t at = 16;
  if (at < text.size() && text[at] == ':') {
    if (!readDigits(text, at + 1, 2, l.second)) return std::nullopt;
    at += 3;
    if (at < text.size() && (text[at] == '.' || (lenient && text[at] == ','))) {
      ++at;
      std::size_t digits = 0;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (digits < 3) l.millisecond = l.millisecond * 10 + (text[at] - '0');
        ++digits;
        ++at;
      }
      if (digits == 0 || (!lenient && digits > 9)) return std::nullopt;
      for (std::size_t i = digits; i < 3; ++i) l.millisecond *= 10;
    }
  }
  if (at >= text.size()) return std::nullopt;
  if (text[at] == 'Z' || text[at] == 'z') {
    return at + 1 == text.size() ? std::optional(f) : std::nullopt;
  }
  if (text[at] != '+' && text[at] != '-') return std::nullopt;
  f.offsetSign = text[at] == '-' ? -1 : 1;
  if (!readDigits(text, at + 1, 2, f.offsetHours)) return std::nullopt;
  at += 3;
  if (at < text.size() && text[at] == ':') ++at;
  if (!readDigits(text, at, 2, f.offsetMinutes) || at + 2 != text.size()) return std::nullopt;
  return f;
}

std::optional<std::int64_t> instantOfFields(const InstantFields& f, InstantSyntax syntax) {
  const CivilDateTime& l = f.local;
  const int lastSecond = syntax == InstantSyntax::lenient ? 60 : 59;
  if (!isValidDate(l.year, l.month, l.day) || l.hour > 23 || l.minute > 59 || l.second > lastSecond ||
      f.offsetHours > 23 || f.offsetMinutes > 59) {
    return std::nullopt;
  }
  CivilDateTime local = l;
  if (local.second == 60) local.second = 59;
  const std::int64_t offset = f.offsetSign * (f.offsetHours * kMillisPerHour + f.offsetMinutes * kMillisPerMinute);
  return millisFromCivil(local) - offset;
}

std::optional<std::int64_t> parseInstant(std::string_view text) {
  std::optional<InstantFields> fields = readInstantFields(text, InstantSyntax::lenient);
  if (!fields) return std::nullopt;
  return instantOfFields(*fields, InstantSyntax::lenient);
}

std::string formatUtcInstant(std::int64_t unixMillis) {
  // Flooring keeps the time of day non-negative, as appendNumber needs: -1 is day -1 with 86399999
  // ms, 1969-12-31T23:59:59.999Z.
  const std::int64_t days = floorDiv(unixMillis, kMillisPerDay);
  const std::int64_t within = unixMillis - days * kMillisPerDay;
  std::string out = formatIsoDate(civilFromDays(days));
  out.reserve(out.size() + 14);
  out += 'T';
  appendNumber(out, within / kMillisPerHour, 2);
  out += ':';
  appendNumber(out, within / kMillisPerMinute % 60, 2);
  out += ':';
  appendNumber(out, within / 1000 % 60, 2);
  out += '.';
  appendNumber(out, within % 1000, 3);
  out += 'Z';
  return out;
}

std::string formatIsoDate(const CivilDate& date) {
  std::string out;
  out.reserve(10);
  appendYear(out, date.year);
  out += '-';
  appendNumber(out, date.month, 2);
  out += '-';
  appendNumber(out, date.day, 2);
  return out;
}

}  // namespace elvane
