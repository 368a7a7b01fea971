/*
 * Turns wall-clock fields, ISO text and time values into instants seen in a zone, and moves them
 * by calendar units. The calendar steps copy the stored local fields, change some of them and go
 * back through fromLocal, so the offset is worked out anew for the new date. Overloads that take a
 * zone name resolve it with assertZone and hand over to the TimeZone form. Dates and loose fields
 * end in zonedFromFields, which also applies earliestInstant; plusDays, withTime and the other
 * steps do not.
 */
#include "client/nl/zoned_time.h"

#include <algorithm>
#include <chrono>

namespace elvane::nl {

namespace {

// Saturates instead of casting, since a cast would turn a year beyond int into an unrelated one.
int clampToInt(std::int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Zoned date-times

ZonedDateTime::ZonedDateTime(std::int64_t epochMillis, TimeZone zone)
    : millis_(epochMillis),
      zone_(std::move(zone)),
      offsetMillis_(zone_.offsetAt(epochMillis)),
      local_(civilFromMillis(epochMillis + offsetMillis_)) {}

ZonedDateTime ZonedDateTime::fromLocal(const CivilDateTime& local, TimeZone zone) {
  // Needs its own statement: argument evaluation order is unspecified, so inside the call below
  // zone could already be moved from when instantOf reads it.
  const std::int64_t instant = zone.instantOf(local);
  return ZonedDateTime(instant, std::move(zone));
}

int ZonedDateTime::weekday() const {
  // 1970-01-01 was a Thursday (4).
  const std::int64_t days = daysFromCivil(local_.year, local_.month, local_.day);
  // The added 7 keeps the remainder of days before 1970 from going negative. Day 0 gives (0 + 7 +
  // 3) % 7 + 1 = 4, Thursday; day -1 gives 9 % 7 + 1 = 3, Wednesday.
  return static_cast<int>((days % 7 + 7 + 3) % 7) + 1;
}

int ZonedDateTime::daysInMonth() const { return nl::daysInMonth(local_.year, local_.month); }

// Goes through a day count, so month and year ends carry by themselves. The time of day is kept,
// so a step across a clock change may last 23 or 25 hours.
ZonedDateTime ZonedDateTime::plusDays(std::int64_t days) const {
  const CivilDate date = civilFromDays(daysFromCivil(local_.year, local_.month, local_.day) + days);
  CivilDateTime local = local_;
  local.year = clampToInt(date.year);
  local.month = date.month;
  local.day = date.day;
  return fromLocal(local, zone_);
}

ZonedDateTime ZonedDateTime::plusMonths(std::int64_t months) const {
  // Counts months from year 0 with January as 0. January 2026 minus one month is 24311, which
  // splits into year 2025 and remainder 11, December. floorDiv keeps that remainder within 0 to 11
  // for negative totals too.
  const std::int64_t total = static_cast<std::int64_t>(local_.year) * 12 + (local_.month - 1) + months;
  CivilDateTime local = local_;
  local.year = clampToInt(floorDiv(total, 12));
  local.month = static_cast<int>(total - floorDiv(total, 12) * 12) + 1;
  // Clamping loses the original day: 31 January plus one month and one more ends on 28 March in a
  // common year, while plusMonths(2) gives 31 March.
  local.day = std::min(local_.day, nl::daysInMonth(local.year, local.month));
  return fromLocal(local, zone_);
}

ZonedDateTime ZonedDateTime::withTime(int hour, int minute, int second, int millisecond) const {
  CivilDateTime local = local_;
  local.hour = hour;
  local.minute = minute;
  local.second = second;
  local.millisecond = millisecond;
  return fromLocal(local, zone_);
}

// The day is not clamped as in plusMonths; one past the month's end carries into the next month.
ZonedDateTime ZonedDateTime::withDate(int year, int month, int day) const {
  CivilDateTime local = local_;
  local.year = year;
  local.month = month;
  local.day = day;
  return fromLocal(local, zone_);
}

ZonedDateTime ZonedDateTime::startOfMinute() const { return withTime(local_.hour, local_.minute, 0, 0); }
ZonedDateTime ZonedDateTime::startOfDay() const { return withTime(0, 0, 0, 0); }
ZonedDateTime ZonedDateTime::startOfMonth() const {
  return withDate(local_.year, local_.month, 1).startOfDay();
}
ZonedDateTime ZonedDateTime::startOfYear() const { return withDate(local_.year, 1, 1).startOfDay(); }
// The last millisecond that belongs to the day, so ranges ending here are inclusive.
ZonedDateTime ZonedDateTime::endOfDay() const { return withTime(23, 59, 59, 999); }
ZonedDateTime ZonedDateTime::endOfMonth() const {
  return withDate(local_.year, local_.month, daysInMonth()).endOfDay();
}

// Compares shown dates, not instants: 23:30 UTC on 14 March and the same instant in Berlin, 00:30
// on the 15th, are equal under == but not the same day.
bool ZonedDateTime::sameDay(const ZonedDateTime& other) const {
  return local_.year == other.local_.year && local_.month == other.local_.month &&
         local_.day == other.local_.day;
}

std::int64_t currentEpochMillis() {
  using namespace std::chrono;
  // The system clock follows changes to the machine's time, so differences between two readings
  // are not reliable durations.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------
// Text forms

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads n digits at pos; false when any is missing.
bool readDigits(std::string_view text, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > text.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!isDigit(text[pos + i])) return false;
    value = value * 10 + (text[pos + i] - '0');
  }
  // Written only on success; a failed read leaves out as it was.
  out = value;
  return true;
}

}  // namespace

TimeZone assertZone(std::string_view zone) {
  if (auto found = TimeZone::find(zone)) return *found;
  throw EngineError(EngineError::kInvalidZone, "Unknown IANA time zone: " + std::string(zone));
}

ZonedDateTime parseInstant(std::string_view text, const TimeZone& zone) {
  const std::optional<InstantFields> fields = readInstantFields(text, InstantSyntax::strict);
  if (!fields) {
    throw EngineError(EngineError::kInvalidInstant,
                      "Instant must be ISO-8601 with offset or Z: " + std::string(text));
  }
  const std::optional<std::int64_t> instant = instantOfFields(*fields, InstantSyntax::strict);
  if (!instant) throw EngineError(EngineError::kInvalidInstant, "Invalid instant: " + std::string(text));
  return ZonedDateTime(*instant, zone);
}

ZonedDateTime parseInstant(std::string_view text, std::string_view zone) {
  return parseInstant(text, assertZone(zone));
}

ZonedDateTime parseDateOnly(std::string_view text, const TimeZone& zone) {
  int year = 0;
  int month = 0;
  int day = 0;
  // The length test comes first, so the fixed positions that follow are within the text.
  if (text.size() != 10 || !readDigits(text, 0, 4, year) || text[4] != '-' ||
      !readDigits(text, 5, 2, month) || text[7] != '-' || !readDigits(text, 8, 2, day)) {
    throw EngineError(EngineError::kInvalidDate, "Date must be YYYY-MM-DD: " + std::string(text));
  }
  // 2025-02-30 has the right shape, and without this check its day would carry over to 2 March.
  if (!isValidDate(year, month, day)) {
    throw EngineError(EngineError::kInvalidDate, "Invalid date: " + std::string(text));
  }
  return zonedFromFields(year, month, day, zone);
}

ZonedDateTime parseDateOnly(std::string_view text, std::string_view zone) {
  return parseDateOnly(text, assertZone(zone));
}

std::string toInstantString(const ZonedDateTime& t) { return formatUtcInstant(t.epochMillis()); }

std::string toIsoDate(const ZonedDateTime& t) { return formatIsoDate({t.year(), t.month(), t.day()}); }

ZonedDateTime toZoned(const TimeValue& value, const TimeZone& zone) {
  if (isDateValue(value)) return parseDateOnly(*value.date, zone);
  return parseInstant(value.dateTime.value_or(""), zone);
}

ZonedDateTime toZoned(const TimeValue& value, std::string_view zone) {
  return toZoned(value, assertZone(zone));
}

// ---------------------------------------------------------------------------
// Wall-clock resolution

ZonedDateTime earliestInstant(const ZonedDateTime& t) {
  // Every candidate is measured from t itself, and the smallest match is kept.
  ZonedDateTime best = t;
  for (int minutes : {30, 60, 120}) {
    const ZonedDateTime candidate = t.plusMinutes(-minutes);
    // In Berlin on 25 October 2026, 02:30 occurs at 00:30Z and 01:30Z. From the second, 60 minutes
    // back shows 02:30 again and wins; on an ordinary night it shows 01:30 and is rejected.
    if (candidate.hour() == t.hour() && candidate.minute() == t.minute() && candidate.day() == t.day() &&
        candidate < best) {
      best = candidate;
    }
  }
  return best;
}

ZonedDateTime zonedFromFields(int year, int month, int day, int hour, int minute, int second,
                              const TimeZone& zone) {
  CivilDateTime local;
  local.year = year;
  local.month = month;
  local.day = day;
  local.hour = hour;
  local.minute = minute;
  local.second = second;
  return earliestInstant(ZonedDateTime::fromLocal(local, zone));
}

ZonedDateTime zonedFromFields(int year, int month, int day, int hour, int minute, int second,
                              std::string_view zone) {
  return zonedFromFields(year, month, day, hour, minute, second, assertZone(zone));
}

}  // namespace elvane::nl
