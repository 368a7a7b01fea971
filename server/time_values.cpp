/*
 * Converts between instants, held as milliseconds since 1970 in UTC, and their text, calendar and
 * time zone forms. Date arithmetic goes through a day count: daysFromCivil and civilFromDays are
 * inverses, and the formatters, month shifts and weekdays build on them. The parsers check shape
 * and ranges and return nullopt for text they do not accept. Zone rules come from libical, and the
 * two zone conversions treat an unknown name as UTC, so a caller that must tell the difference
 * asks isKnownZone first.
 */
#include "server/time_values.h"

#include <libical/ical.h>

#include <chrono>
#include <cstdio>

namespace elvane::server {
namespace {

// Reads exactly count digits, refusing signs and spaces, and leaves out untouched on failure. The
// bounds check lets callers pass a position near the end of the text; they ask for at most four
// digits, so value cannot overflow.
bool readDigits(std::string_view text, size_t at, size_t count, int& out) {
  if (at + count > text.size()) return false;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; validDate tests the month before calling
// this.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeap(year)) return 29;
  return kDays[month - 1];
}

bool validDate(const CivilDate& d) {
  return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= daysInMonth(d.year, d.month);
}

// Returns null for a name libical does not know. The zone belongs to libical and must not be
// freed.
icaltimezone* zoneNamed(const std::string& zone) {
  if (zone == "UTC" || zone == "Etc/UTC" || zone == "Z") return icaltimezone_get_utc_timezone();
  return icaltimezone_get_builtin_timezone(zone.c_str());
}

// Rounds towards minus infinity where plain division rounds towards zero, so instants before 1970
// fall in the right day: -1 ms gives day -1, not day 0. The divisor must be positive.
Millis floorDiv(Millis value, Millis divisor) {
  return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// "YYYY-MM-DDTHH:MM:SS.sss" of an instant read as if UTC were the wall clock.
std::string formatWallClock(Millis instant) {
  std::int64_t days = floorDiv(instant, kMillisPerDay);
  Millis within = instant - days * kMillisPerDay;
  CivilDate d = civilFromDays(days);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year, d.month, d.day,
                static_cast<int>(within / kMillisPerHour), static_cast<int>(within / kMillisPerMinute % 60),
                static_cast<int>(within / 1000 % 60), static_cast<int>(within % 1000));
  return buffer;
}

// Counts months from year 0 so that year ends carry by themselves, then clamps the day to the new
// month's length: 2024-01-31 plus one month is 2024-02-29.
CivilDate addMonths(const CivilDate& date, int months) {
  int total = date.year * 12 + (date.month - 1) + months;
  CivilDate out{total / 12, total % 12 + 1, date.day};
  if (out.day > daysInMonth(out.year, out.month)) out.day = daysInMonth(out.year, out.month);
  return out;
}

// Moves the UTC date by whole months and keeps the UTC time of day.
Millis shiftCalendar(Millis instant, int months) {
  if (months == 0) return instant;
  std::int64_t days =
      instant >= 0 ? instant / kMillisPerDay : -((-instant + kMillisPerDay - 1) / kMillisPerDay);
  Millis within = instant - days * kMillisPerDay;
  CivilDate moved = addMonths(civilFromDays(days), months);
  return daysFromCivil(moved) * kMillisPerDay + within;
}

}  // namespace

std::int64_t daysFromCivil(const CivilDate& date) {
  // Years are counted from March, which puts the leap day at the end of the year, so January and
  // February belong to the year before.
  int y = date.year - (date.month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned m = static_cast<unsigned>(date.month);
  // Day of the March-based year; the 153 / 5 term reproduces the month lengths from March on.
  // 1970-01-01 has m = 1, so (153 * 10 + 2) / 5 + 1 - 1 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<unsigned>(date.day) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years always hold 146097 days, and 719468 is the day number of 1970-01-01 counted from
  // 0000-03-01, so that date comes out as 0.
  return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Taking out the leap days seen so far makes each year 365 days long, so the division gives the
  // year of the era, 0 to 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months numbered from March = 0, hence the shift back below, where January and February return
  // to the next calendar year.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

CivilDate addDays(const CivilDate& date, int days) { return civilFromDays(daysFromCivil(date) + days); }

int weekdayOf(const CivilDate& date) {
  std::int64_t days = daysFromCivil(date);    // 1970-01-01 was a Thursday (4)
  std::int64_t w = ((days % 7) + 7 + 3) % 7;  // 0 = Monday
  return static_cast<int>(w) + 1;
}

std::optional<Millis> parseInstant(std::string_view text) {
  CivilDate date;
  // The length test comes first because the fixed positions after it are read without further
  // checks.
  if (text.size() < 16 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
      text[13] != ':')
    return std::nullopt;
  int hour = 0, minute = 0, second = 0, millis = 0;
  if (!readDigits(text, 0, 4, date.year) || !readDigits(text, 5, 2, date.month) ||
      !readDigits(text, 8, 2, date.day) || !readDigits(text, 11, 2, hour) || !readDigits(text, 14, 2, minute))
    return std::nullopt;
  size_t at = 16;
  if (at < text.size() && text[at] == ':') {
    if (!readDigits(text, at + 1, 2, second)) return std::nullopt;
    at += 3;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
      ++at;
      int digits = 0;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Digits past the third are dropped, not rounded, and short fractions are scaled below:
        // ".5" becomes 500 and ".1239" becomes 123.
        if (digits < 3) millis = millis * 10 + (text[at] - '0');
        ++digits;
        ++at;
      }
      if (digits == 0) return std::nullopt;
      for (int i = digits; i < 3; ++i) millis *= 10;
    }
  }
  if (!validDate(date) || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // A time without "Z" or an offset names no single instant, so it is refused.
  if (at >= text.size()) return std::nullopt;
  Millis offset = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    int sign = text[at] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    if (!readDigits(text, at + 1, 2, oh)) return std::nullopt;
    at += 3;
    // The colon is optional: "+05:30" and "+0530" read the same.
    if (at < text.size() && text[at] == ':') ++at;
    if (!readDigits(text, at, 2, om)) return std::nullopt;
    at += 2;
    if (oh > 23 || om > 59) return std::nullopt;
    offset = sign * (oh * kMillisPerHour + om * kMillisPerMinute);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // A leap second is accepted but folded into second 59, since the millisecond count has no place
  // for it.
  if (second == 60) second = 59;
  Millis local = daysFromCivil(date) * kMillisPerDay + hour * kMillisPerHour + minute * kMillisPerMinute +
                 second * 1000 + millis;
  // The offset is how far local time runs ahead of UTC, so 10:00+02:00 becomes 08:00Z.
  return local - offset;
}

std::string formatInstant(Millis instant) { return formatWallClock(instant) + "Z"; }

std::string formatUtcStamp(Millis instant) {
  std::string iso = formatInstant(instant);  // YYYY-MM-DDTHH:MM:SS.sssZ
  return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + "T" + iso.substr(11, 2) +
         iso.substr(14, 2) + iso.substr(17, 2) + "Z";
}

std::string formatInstantIn(Millis instant, const std::string& zone) {
  // Rounded down to whole seconds because the zoned time carries no milliseconds; the difference
  // of the two is then the pure offset.
  Millis seconds = floorDiv(instant, 1000);
  CivilDateTime local = instantToZoned(instant, zone);
  Millis localSeconds = daysFromCivil(local.date) * (kMillisPerDay / 1000) + local.hour * 3600 +
                        local.minute * 60 + local.second;
  Millis offsetMinutes = (localSeconds - seconds) / 60;
  if (offsetMinutes == 0) return formatInstant(instant);
  Millis magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char offset[8];
  std::snprintf(offset, sizeof offset, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+',
                static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
  // The wall clock is shifted by the same whole minutes that the suffix states, so the text still
  // reads back as the same instant even where a zone's offset includes seconds.
  return formatWallClock(instant + offsetMinutes * kMillisPerMinute) + offset;
}

std::optional<CivilDate> parseDate(std::string_view text) {
  CivilDate d;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!readDigits(text, 0, 4, d.year) || !readDigits(text, 5, 2, d.month) || !readDigits(text, 8, 2, d.day))
    return std::nullopt;
  if (!validDate(d)) return std::nullopt;
  return d;
}

std::string formatDate(const CivilDate& d) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buffer;
}

bool isTimeOfDay(std::string_view text) {
  int h = 0, m = 0;
  return text.size() == 5 && text[2] == ':' && readDigits(text, 0, 2, h) && readDigits(text, 3, 2, m) &&
         h <= 23 && m <= 59;
}

// Years and months are kept apart from the exact milliseconds because their length depends on the
// date they are added to. Units may come in any order and repeats add up; fractions such as
// "PT1.5S" are refused.
std::optional<Duration> parseDuration(std::string_view text) {
  Duration out;
  size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    out.negative = text[at] == '-';
    ++at;
  }
  if (at >= text.size() || text[at] != 'P') return std::nullopt;
  ++at;
  bool inTime = false;
  bool any = false;
  while (at < text.size()) {
    if (text[at] == 'T') {
      if (inTime) return std::nullopt;
      inTime = true;
      ++at;
      continue;
    }
    std::int64_t value = 0;
    size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at] - '0');
      // Checked at each digit, so a long run of digits cannot overflow value.
      if (value > 1'000'000) return std::nullopt;
      ++digits;
      ++at;
    }
    if (digits == 0 || at >= text.size()) return std::nullopt;
    char unit = text[at++];
    any = true;
    // The "T" decides what "M" means: "P1M" is a month, "PT1M" a minute.
    if (!inTime) {
      if (unit == 'Y')
        out.years += static_cast<int>(value);
      else if (unit == 'M')
        out.months += static_cast<int>(value);
      else if (unit == 'W')
        out.exact += value * 7 * kMillisPerDay;
      else if (unit == 'D')
        out.exact += value * kMillisPerDay;
      else
        return std::nullopt;
    } else {
      if (unit == 'H')
        out.exact += value * kMillisPerHour;
      else if (unit == 'M')
        out.exact += value * kMillisPerMinute;
      else if (unit == 'S')
        out.exact += value * 1000;
      else
        return std::nullopt;
    }
  }
  // Refuses "P" and "PT", which name no amount.
  if (!any) return std::nullopt;
  return out;
}

// The calendar part goes first, and the order matters: 2024-01-30 plus "P1M1D" is clamped to 02-29
// and then reaches 03-01, while adding the day first would end on 02-29.
Millis addDuration(Millis instant, const Duration& d) {
  int sign = d.negative ? -1 : 1;
  return shiftCalendar(instant, sign * (d.years * 12 + d.months)) + sign * d.exact;
}

// Not always the inverse of addDuration, because of the day clamp: 2024-03-31 minus a month is
// 02-29, and a month added to that gives 03-29.
Millis subtractDuration(Millis instant, const Duration& d) {
  Duration flipped = d;
  flipped.negative = !d.negative;
  return addDuration(instant, flipped);
}

bool isKnownZone(const std::string& zone) {
  if (zone.empty() || zone.size() > 64) return false;
  return zoneNamed(zone) != nullptr;
}

Millis zonedToInstant(const CivilDate& date, int hour, int minute, const std::string& zone) {
  icaltimezone* z = zoneNamed(zone);
  if (z == nullptr) z = icaltimezone_get_utc_timezone();
  icaltimetype t = icaltime_null_time();
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  t.hour = hour;
  t.minute = minute;
  t.second = 0;
  t.is_date = 0;
  t.zone = z;
  return static_cast<Millis>(icaltime_as_timet_with_zone(t, z)) * 1000;
}

CivilDateTime instantToZoned(Millis instant, const std::string& zone) {
  icaltimezone* z = zoneNamed(zone);
  if (z == nullptr) z = icaltimezone_get_utc_timezone();
  // Rounded down as in floorDiv, so that -1 ms shows as 23:59:59 of the day before and not as
  // midnight.
  Millis seconds = instant >= 0 ? instant / 1000 : -((-instant + 999) / 1000);
  icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 0, z);
  return CivilDateTime{{t.year, t.month, t.day}, t.hour, t.minute, t.second};
}

// Reads the wall clock, which can step backwards when the system time is set, so two readings need
// not be in order.
Millis systemNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace elvane::server
