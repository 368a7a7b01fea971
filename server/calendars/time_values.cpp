/*
 * Reads and writes time texts by character position and does the arithmetic on instants behind
 * them. The parsers here return nothing at the first character that does not fit. Durations are
 * applied in two stages, months on the UTC calendar and the rest as plain milliseconds, while each
 * conversion that involves a zone looks it up by name for that call.
 */
#include "server/calendars/time_values.h"

#include <chrono>
#include <cstdio>

#include "client/core/time_zone.h"

namespace elvane::server {
namespace {

// Takes exactly count digits, with no sign or space, and writes out only on success.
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

bool validDate(const CivilDate& d) { return isValidDate(d.year, d.month, d.day); }

TimeZone zoneNamed(const std::string& zone) { return TimeZone::find(zone).value_or(TimeZone::utc()); }

// "YYYY-MM-DDTHH:MM:SS.sss" of an instant read as if UTC were the wall clock.
std::string formatWallClock(Millis instant) {
  std::string text = formatUtcInstant(instant);
  text.pop_back();  // the "Z"
  return text;
}

CivilDate addMonths(const CivilDate& date, int months) {
  // Counts months from year 0, so the total must not be negative. For 2025-01-31 plus 1 it is
  // 24301, which gives year 2025, month 2, and the day is cut from 31 to 28.
  int total = date.year * 12 + (date.month - 1) + months;
  CivilDate out{total / 12, total % 12 + 1, date.day};
  if (out.day > daysInMonth(out.year, out.month)) out.day = daysInMonth(out.year, out.month);
  return out;
}

Millis shiftCalendar(Millis instant, int months) {
  if (months == 0) return instant;
  // Rounds down for instants before 1970 too, where plain division would round towards zero. An
  // instant of -1 gives day -1 with 86399999 ms into it, so within is never negative.
  std::int64_t days =
      instant >= 0 ? instant / kMillisPerDay : -((-instant + kMillisPerDay - 1) / kMillisPerDay);
  Millis within = instant - days * kMillisPerDay;
  CivilDate moved = addMonths(civilFromDays(days), months);
  return daysFromCivil(moved) * kMillisPerDay + within;
}

}  // namespace

CivilDate addDays(const CivilDate& date, int days) { return civilFromDays(daysFromCivil(date) + days); }

int weekdayOf(const CivilDate& date) { return isoWeekday(date.year, date.month, date.day); }

std::string formatInstant(Millis instant) { return formatWallClock(instant) + "Z"; }

std::string formatUtcStamp(Millis instant) {
  // The positions below assume a four-digit year. Milliseconds are cut off, not rounded.
  std::string iso = formatInstant(instant);  // YYYY-MM-DDTHH:MM:SS.sssZ
  return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + "T" + iso.substr(11, 2) +
         iso.substr(14, 2) + iso.substr(17, 2) + "Z";
}

std::string formatInstantIn(Millis instant, const std::string& zone) {
  // An offset with odd seconds is cut to whole minutes. The same cut value shifts the wall clock
  // below, so the time and the offset written after it still name the same instant.
  Millis offsetMinutes = zoneNamed(zone).offsetAt(instant) / kMillisPerMinute;
  if (offsetMinutes == 0) return formatInstant(instant);
  // The sign is written separately because % of a negative number is negative: -210 minutes
  // becomes 3 and 30, written "-03:30".
  Millis magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char offset[8];
  std::snprintf(offset, sizeof offset, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+',
                static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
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

std::string formatDate(const CivilDate& d) { return formatIsoDate(d); }

bool isTimeOfDay(std::string_view text) {
  int h = 0, m = 0;
  return text.size() == 5 && text[2] == ':' && readDigits(text, 0, 2, h) && readDigits(text, 3, 2, m) &&
         h <= 23 && m <= 59;
}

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
    // The T decides what M means: "P1M" is a month, "PT1M" a minute. A second T is refused.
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
      // Checked after each digit, so a long run of digits is refused before the value can
      // overflow.
      if (value > 1'000'000) return std::nullopt;
      ++digits;
      ++at;
    }
    if (digits == 0 || at >= text.size()) return std::nullopt;
    char unit = text[at++];
    any = true;
    // Years and months stay counts, as their length depends on the date they are added to. The
    // rest adds up in milliseconds, so "P1W2D" is 9 days, or 777600000.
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
  if (!any) return std::nullopt;
  return out;
}

Millis addDuration(Millis instant, const Duration& d) {
  int sign = d.negative ? -1 : 1;
  // The months go first, and the order matters: 30 January 2025 plus "P1M1D" goes to 28 February
  // and then 1 March, while the day first would end on 28 February.
  return shiftCalendar(instant, sign * (d.years * 12 + d.months)) + sign * d.exact;
}

// This does not always undo addDuration: 31 March 2025 less a month is 28 February, and a month
// added to that is 28 March.
Millis subtractDuration(Millis instant, const Duration& d) {
  Duration flipped = d;
  flipped.negative = !d.negative;
  return addDuration(instant, flipped);
}

// The way to tell an unknown zone from UTC, since the conversions fall back to UTC without a sign.
bool isKnownZone(const std::string& zone) { return TimeZone::find(zone).has_value(); }

Millis zonedToInstant(const CivilDate& date, int hour, int minute, const std::string& zone) {
  return zoneNamed(zone).instantOf({date.year, date.month, date.day, hour, minute});
}

CivilDateTime instantToZoned(Millis instant, const std::string& zone) {
  CivilDateTime local = zoneNamed(zone).civilAt(instant);
  // The result is in whole seconds, so converting it back can give an earlier instant than the one
  // passed in.
  local.millisecond = 0;
  return local;
}

Millis systemNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace elvane::server
