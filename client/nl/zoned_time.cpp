/*
 * Converts between instants, counted in milliseconds since 1970, and wall-clock fields in a named
 * time zone, and reads instants and dates from text. Zone names are resolved through a
 * process-wide registry; offsets then come from a small per-thread cache of spans, filled from ICU
 * on a miss. A ZonedDateTime is built from an instant, and its fields are derived from that with
 * the zone's offset. Calendar steps go the other way: they change the fields and pass them through
 * fromLocal, which settles on one instant for skipped or repeated times.
 */
#include "client/nl/zoned_time.h"

#include <unicode/basictz.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace elvane::nl {

namespace {

// Holds a 64-bit year at the ends of the int range instead of letting it wrap.
int clampToInt(std::int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

// Reads the fields as if the clock showed UTC, so the result is a true instant only after a zone's
// offset is taken off. 1970-01-02 01:00 gives 86,400,000 + 3,600,000 = 90,000,000. The cast widens
// the sum to 64 bits before it is multiplied.
std::int64_t LocalDateTime::toEpochMillisAsUtc() const {
  return daysFromCivil(year, month, day) * kMillisPerDay +
         ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
}

LocalDateTime LocalDateTime::fromEpochMillisAsUtc(std::int64_t millis) {
  // Rounding down keeps the rest of the day non-negative before 1970: -1 gives day -1 and a rest
  // of 86,399,999, which is 23:59:59.999 on 1969-12-31.
  const std::int64_t days = floorDiv(millis, kMillisPerDay);
  std::int64_t rest = millis - days * kMillisPerDay;
  const CivilDate date = civilFromDays(days);
  LocalDateTime local;
  local.year = clampToInt(date.year);
  local.month = date.month;
  local.day = date.day;
  local.hour = static_cast<int>(rest / 3'600'000);
  rest %= 3'600'000;
  local.minute = static_cast<int>(rest / 60'000);
  rest %= 60'000;
  local.second = static_cast<int>(rest / 1000);
  local.millisecond = static_cast<int>(rest % 1000);
  return local;
}

// ---------------------------------------------------------------------------
// Zones

struct TimeZone::Impl {
  std::string name;
  std::unique_ptr<icu::TimeZone> zone;        // null for UTC, which needs no lookup
  // Points into the object that zone owns, so the two must be set together and share one lifetime.
  const icu::BasicTimeZone* basic = nullptr;  // zone, when ICU gives a BasicTimeZone
};

namespace {

// Holds one shared Impl per zone name, created on first request. Entries are never removed, so an
// Impl's address stays unique and usable as a cache key while the registry lives. The list of
// known names is filled in the constructor and not changed afterwards.
class ZoneRegistry {
 public:
  static ZoneRegistry& instance() {
    static ZoneRegistry registry;
    return registry;
  }

  std::shared_ptr<const TimeZone::Impl> find(std::string_view name) {
    if (name.empty()) return nullptr;
    const std::string key = lowerAscii(name);
    // The lock covers both the lookup and the insertion, so two threads asking for a new zone at
    // once get the same Impl.
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = zones_.find(key); it != zones_.end()) return it->second;
    auto id = ids_.find(key);
    // The name list decides what exists: ICU's createTimeZone returns a stand-by zone for a name
    // it does not know, and it also accepts custom ids such as "GMT+05:30".
    if (id == ids_.end()) return nullptr;
    auto impl = std::make_shared<TimeZone::Impl>();
    impl->name = id->second;
    impl->zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id->second)));
    impl->basic = dynamic_cast<const icu::BasicTimeZone*>(impl->zone.get());
    zones_.emplace(key, impl);
    return impl;
  }

  std::shared_ptr<const TimeZone::Impl> utc() const { return utc_; }

 private:
  ZoneRegistry() {
    auto utc = std::make_shared<TimeZone::Impl>();
    utc->name = "UTC";
    // Set before the names are read, so TimeZone::utc() works even when ICU cannot list its zones.
    utc_ = utc;
    // Every zone name ICU's data knows, by its lower-case spelling.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> names(icu::TimeZone::createEnumeration(status));
    if (U_FAILURE(status) || !names) return;
    // The string belongs to the enumeration and is replaced by the next call, so it is copied to
    // UTF-8 at once.
    while (const icu::UnicodeString* id = names->snext(status)) {
      if (U_FAILURE(status)) break;
      std::string utf8;
      id->toUTF8String(utf8);
      if (utf8 == "Etc/Unknown") continue;
      ids_.emplace(lowerAscii(utf8), utf8);
    }
    // Makes a search for "UTC" in any letter case find the shared Impl without ICU data, so its
    // conversions skip ICU altogether.
    zones_.emplace("utc", utc_);
  }

  std::mutex mutex_;
  std::unordered_map<std::string, std::string> ids_;
  std::unordered_map<std::string, std::shared_ptr<const TimeZone::Impl>> zones_;
  std::shared_ptr<const TimeZone::Impl> utc_;
};

}  // namespace

std::optional<TimeZone> TimeZone::find(std::string_view name) {
  auto impl = ZoneRegistry::instance().find(name);
  if (!impl) return std::nullopt;
  return TimeZone(std::move(impl));
}

TimeZone TimeZone::utc() {
  static const TimeZone zone(ZoneRegistry::instance().utc());
  return zone;
}

const std::string& TimeZone::name() const { return impl_->name; }

namespace {

// A stretch of time [from, to) between two of a zone's transitions, over which
// its offset stays the same. Each thread keeps the few it used last: the
// parsers convert many times close to one another, and ICU's rules past the
// last listed transition are costly to evaluate each time.
struct OffsetSpan {
  // Null marks an unused slot, which no lookup matches, since lookups pass a real Impl.
  const TimeZone::Impl* zone = nullptr;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t offset = 0;
};

constexpr std::size_t kCachedSpans = 8;
// Being thread-local, the spans need no lock. Slots are refilled in turn, so the ninth span
// learned overwrites the first.
thread_local std::array<OffsetSpan, kCachedSpans> cachedSpans;
thread_local std::size_t nextCachedSpan = 0;

const OffsetSpan* cachedSpanAt(const TimeZone::Impl* zone, std::int64_t epochMillis) {
  for (const OffsetSpan& span : cachedSpans) {
    if (span.zone == zone && span.from <= epochMillis && epochMillis < span.to) return &span;
  }
  return nullptr;
}

std::int64_t icuOffsetAt(const icu::TimeZone& zone, std::int64_t epochMillis) {
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The false argument says that the time is UTC, not wall-clock time. ICU reports the standard
  // offset and the daylight saving part separately, and their sum is what the clocks show.
  zone.getOffset(static_cast<UDate>(epochMillis), false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return static_cast<std::int64_t>(raw) + dst;
}

// Learns the span around the instant from ICU's transitions.
const OffsetSpan& learnSpanAt(const TimeZone::Impl* zone, std::int64_t epochMillis) {
  // Starts with no bounds, and the transitions found below narrow it. The zone must have ICU data,
  // so callers deal with UTC before they come here.
  OffsetSpan span{zone, INT64_MIN, INT64_MAX, icuOffsetAt(*zone->zone, epochMillis)};
  if (zone->basic) {
    icu::TimeZoneTransition transition;
    // True makes the search inclusive: an instant exactly on a transition starts its own span. The
    // search for the next transition is exclusive, which matches the half-open range.
    if (zone->basic->getPreviousTransition(static_cast<UDate>(epochMillis), true, transition)) {
      span.from = static_cast<std::int64_t>(transition.getTime());
    }
    if (zone->basic->getNextTransition(static_cast<UDate>(epochMillis), false, transition)) {
      span.to = static_cast<std::int64_t>(transition.getTime());
    }
  }
  if (!(span.from <= epochMillis && epochMillis < span.to)) {
    // Not a span ICU could bound: remember this instant only.
    span.from = epochMillis;
    span.to = epochMillis + 1;
  }
  OffsetSpan& slot = cachedSpans[nextCachedSpan];
  nextCachedSpan = (nextCachedSpan + 1) % kCachedSpans;
  slot = span;
  // The reference is good only until the slot is refilled, so callers use it at once or ignore it.
  return slot;
}

// How far from the start of its span an instant must lie for a wall-clock time
// read with the span's offset to be the only, or the earliest, reading: more
// than any jump of a zone's clocks.
constexpr std::int64_t kUnambiguousMargin = 26 * 3'600'000LL;

}  // namespace

std::int64_t TimeZone::offsetAt(std::int64_t epochMillis) const {
  if (!impl_->zone) return 0;
  if (const OffsetSpan* span = cachedSpanAt(impl_.get(), epochMillis)) return span->offset;
  return learnSpanAt(impl_.get(), epochMillis).offset;
}

std::int64_t TimeZone::instantOf(const LocalDateTime& local) const {
  const std::int64_t wall = local.toEpochMillisAsUtc();
  if (!impl_->zone) return wall;
  // A reading with a cached span's offset that lands well inside that span is
  // the earliest instant showing this wall-clock time.
  for (const OffsetSpan& span : cachedSpans) {
    if (span.zone != impl_.get()) continue;
    // The cached offset is a guess about the wall-clock time; the tests below confirm it by
    // checking where the resulting instant falls.
    const std::int64_t instant = wall - span.offset;
    // Just after a span starts, the same wall-clock time may also have been shown before the
    // clocks went back. If 1:30 occurs twice, the later offset lands 30 minutes into the new span,
    // well under the margin, so ICU decides. An unbounded start has no such earlier reading and is
    // tested first, which also avoids subtracting INT64_MIN.
    const bool clearOfStart = span.from == INT64_MIN || instant - span.from >= kUnambiguousMargin;
    if (clearOfStart && span.from <= instant && instant < span.to) return instant;
  }
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // Suppose clocks jump from 2:00 at UTC-5 to 3:00 at UTC-4. A wall time of 2:30 is read at UTC-5
  // as 07:30 UTC, which then shows as 3:30.
  if (impl_->basic) {
    // "Former" reads a skipped time with the offset in force before the gap,
    // which lands it the gap's length later, and a repeated time as its first.
    impl_->basic->getOffsetFromLocal(static_cast<UDate>(wall), UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER,
                                     raw, dst, status);
  } else {
    impl_->zone->getOffset(static_cast<UDate>(wall), true, raw, dst, status);
  }
  if (U_FAILURE(status)) return wall;
  const std::int64_t instant = wall - (static_cast<std::int64_t>(raw) + dst);
  // Called for its effect on the cache: later conversions near this instant can then skip ICU.
  learnSpanAt(impl_.get(), instant);
  return instant;
}

// ---------------------------------------------------------------------------
// Zoned date-times

ZonedDateTime::ZonedDateTime(std::int64_t epochMillis, TimeZone zone)
    : millis_(epochMillis),
      zone_(std::move(zone)),
      offsetMillis_(zone_.offsetAt(epochMillis)),
      local_(LocalDateTime::fromEpochMillisAsUtc(epochMillis + offsetMillis_)) {}

ZonedDateTime ZonedDateTime::fromLocal(const LocalDateTime& local, TimeZone zone) {
  // The instant is worked out before the zone is moved into the result. The constructor then
  // derives the fields afresh, so a skipped time comes back shifted and need not equal the fields
  // passed in.
  const std::int64_t instant = zone.instantOf(local);
  return ZonedDateTime(instant, std::move(zone));
}

int ZonedDateTime::weekday() const {
  // 1970-01-01 was a Thursday (4).
  const std::int64_t days = daysFromCivil(local_.year, local_.month, local_.day);
  // Day 0 gives (0 + 7 + 3) % 7 + 1 = 4, so Monday is 1 and Sunday 7. Adding 7 keeps days before
  // 1970 from going negative: day -1 gives 3, a Wednesday.
  return static_cast<int>((days % 7 + 7 + 3) % 7) + 1;
}

// The nl:: prefix is needed because the member function hides the free one of the same name.
int ZonedDateTime::daysInMonth() const { return nl::daysInMonth(local_.year, local_.month); }

// Moves by calendar days and keeps the wall-clock time, so a step over a clock change may last 23
// or 25 hours. A time shifted out of a gap stays shifted in later steps, so a series should be
// counted from its original start.
ZonedDateTime ZonedDateTime::plusDays(std::int64_t days) const {
  const CivilDate date = civilFromDays(daysFromCivil(local_.year, local_.month, local_.day) + days);
  LocalDateTime local = local_;
  local.year = clampToInt(date.year);
  local.month = date.month;
  local.day = date.day;
  return fromLocal(local, zone_);
}

ZonedDateTime ZonedDateTime::plusMonths(std::int64_t months) const {
  // Counts months from year 0: January 2024 plus one is 2024 * 12 + 0 + 1 = 24289, which divides
  // into year 2024 and remainder 1, February. Rounding down makes steps back across a year work
  // too.
  const std::int64_t total = static_cast<std::int64_t>(local_.year) * 12 + (local_.month - 1) + months;
  LocalDateTime local = local_;
  local.year = clampToInt(floorDiv(total, 12));
  local.month = static_cast<int>(total - floorDiv(total, 12) * 12) + 1;
  // January 31 plus one month becomes February 29 in 2024. The lost days do not return: another
  // month gives March 29, whereas two months in one step give March 31.
  local.day = std::min(local_.day, nl::daysInMonth(local.year, local.month));
  return fromLocal(local, zone_);
}

ZonedDateTime ZonedDateTime::withTime(int hour, int minute, int second, int millisecond) const {
  LocalDateTime local = local_;
  local.hour = hour;
  local.minute = minute;
  local.second = second;
  local.millisecond = millisecond;
  return fromLocal(local, zone_);
}

// The day is not fitted to the month here, so the caller must pass one that exists, as
// startOfMonth and endOfMonth do.
ZonedDateTime ZonedDateTime::withDate(int year, int month, int day) const {
  LocalDateTime local = local_;
  local.year = year;
  local.month = month;
  local.day = day;
  return fromLocal(local, zone_);
}

ZonedDateTime ZonedDateTime::startOfMinute() const { return withTime(local_.hour, local_.minute, 0, 0); }
// Where the clocks skip midnight and jump to 1:00, the result shows 1:00, the first moment of that
// day.
ZonedDateTime ZonedDateTime::startOfDay() const { return withTime(0, 0, 0, 0); }
ZonedDateTime ZonedDateTime::startOfMonth() const {
  return withDate(local_.year, local_.month, 1).startOfDay();
}
ZonedDateTime ZonedDateTime::startOfYear() const { return withDate(local_.year, 1, 1).startOfDay(); }
// The end is the last millisecond of the day itself, not the next midnight, so ranges that use it
// include their end.
ZonedDateTime ZonedDateTime::endOfDay() const { return withTime(23, 59, 59, 999); }
ZonedDateTime ZonedDateTime::endOfMonth() const {
  return withDate(local_.year, local_.month, daysInMonth()).endOfDay();
}

// Each side's date is read in its own zone, so one instant held in two zones can fall on different
// days.
bool ZonedDateTime::sameDay(const ZonedDateTime& other) const {
  return local_.year == other.local_.year && local_.month == other.local_.month &&
         local_.day == other.local_.day;
}

std::int64_t currentEpochMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------
// Text forms

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads n digits at pos; false when any is missing.
bool readDigits(std::string_view text, std::size_t pos, std::size_t n, int& out) {
  // Checked before any character is read, so callers may pass a position near or past the end. On
  // failure out keeps its old value.
  if (pos + n > text.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!isDigit(text[pos + i])) return false;
    value = value * 10 + (text[pos + i] - '0');
  }
  out = value;
  return true;
}

struct InstantFields {
  LocalDateTime local;
  int offsetMinutes = 0;  // signed
  // Kept apart from the signed total so that fieldsInRange can check each part: "+01:75" adds up
  // to 135 minutes, which would not show that 75 is out of range.
  int offsetHours = 0;
  int offsetMinutePart = 0;
};

// The shape of instant text; nothing when the text does not have it.
std::optional<InstantFields> readInstantShape(std::string_view s) {
  InstantFields f;
  LocalDateTime& l = f.local;
  // The length test stands before the first direct index, and the fixed part reaches no further
  // than position 15. The first readDigits call checks its own bounds.
  if (!readDigits(s, 0, 4, l.year) || s.size() < 16 || s[4] != '-' || !readDigits(s, 5, 2, l.month) ||
      s[7] != '-' || !readDigits(s, 8, 2, l.day) || (s[10] != 'T' && s[10] != 't') ||
      !readDigits(s, 11, 2, l.hour) || s[13] != ':' || !readDigits(s, 14, 2, l.minute)) {
    return std::nullopt;
  }
  std::size_t pos = 16;
  if (pos < s.size() && s[pos] == ':') {
    if (!readDigits(s, pos + 1, 2, l.second)) return std::nullopt;
    pos += 3;
    if (pos < s.size() && s[pos] == '.') {
      std::size_t digits = 0;
      int millis = 0;
      while (pos + 1 + digits < s.size() && isDigit(s[pos + 1 + digits])) {
        // Digits past the third are read but dropped, not rounded: ".1239" gives 123 milliseconds.
        if (digits < 3) millis = millis * 10 + (s[pos + 1 + digits] - '0');
        ++digits;
      }
      if (digits < 1 || digits > 9) return std::nullopt;
      // Pads short fractions to milliseconds: ".5" goes from 5 to 50 to 500.
      for (std::size_t i = digits; i < 3; ++i) millis *= 10;
      l.millisecond = millis;
      pos += 1 + digits;
    }
  }
  // Text that ends here has no offset, so it names no definite instant and is refused.
  if (pos >= s.size()) return std::nullopt;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    return pos + 1 == s.size() ? std::optional(f) : std::nullopt;
  }
  if (s[pos] != '+' && s[pos] != '-') return std::nullopt;
  const int sign = s[pos] == '-' ? -1 : 1;
  if (!readDigits(s, pos + 1, 2, f.offsetHours)) return std::nullopt;
  pos += 3;
  // The colon is optional, so "+0530" and "+05:30" both pass, but the minutes are required and
  // "+05" alone is refused.
  if (pos < s.size() && s[pos] == ':') ++pos;
  if (!readDigits(s, pos, 2, f.offsetMinutePart) || pos + 2 != s.size()) return std::nullopt;
  // The sign covers hours and minutes together: "-05:30" is -(5 * 60 + 30) = -330 minutes.
  f.offsetMinutes = sign * (f.offsetHours * 60 + f.offsetMinutePart);
  return f;
}

// Upper limits are enough for the time and offset parts, since they were read from bare digits and
// cannot be negative. Hour 24 and a leap second of 60 are refused.
bool fieldsInRange(const InstantFields& f) {
  const LocalDateTime& l = f.local;
  return isValidDate(l.year, l.month, l.day) && l.hour <= 23 && l.minute <= 59 && l.second <= 59 &&
         f.offsetHours <= 23 && f.offsetMinutePart <= 59;
}

}  // namespace

TimeZone assertZone(std::string_view zone) {
  if (auto found = TimeZone::find(zone)) return *found;
  throw EngineError(EngineError::kInvalidZone, "Unknown IANA time zone: " + std::string(zone));
}

ZonedDateTime parseInstant(std::string_view text, const TimeZone& zone) {
  const auto fields = readInstantShape(text);
  if (!fields) {
    throw EngineError(EngineError::kInvalidInstant,
                      "Instant must be ISO-8601 with offset or Z: " + std::string(text));
  }
  if (!fieldsInRange(*fields)) {
    throw EngineError(EngineError::kInvalidInstant, "Invalid instant: " + std::string(text));
  }
  // The offset written in the text fixes the instant, and the zone argument only decides how it is
  // shown: 12:00+02:00 is 10:00 UTC in any zone.
  const std::int64_t instant =
      fields->local.toEpochMillisAsUtc() - static_cast<std::int64_t>(fields->offsetMinutes) * 60'000;
  return ZonedDateTime(instant, zone);
}

ZonedDateTime parseInstant(std::string_view text, std::string_view zone) {
  // The zone is resolved first, so when both arguments are bad the error is about the zone.
  return parseInstant(text, assertZone(zone));
}

ZonedDateTime parseDateOnly(std::string_view text, const TimeZone& zone) {
  int year = 0;
  int month = 0;
  int day = 0;
  // The exact length is tested first, which keeps the direct indexes within the text and refuses
  // anything after the day.
  if (text.size() != 10 || !readDigits(text, 0, 4, year) || text[4] != '-' ||
      !readDigits(text, 5, 2, month) || text[7] != '-' || !readDigits(text, 8, 2, day)) {
    throw EngineError(EngineError::kInvalidDate, "Date must be YYYY-MM-DD: " + std::string(text));
  }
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
  // The date is dereferenced without a check of its own, so isDateValue must hold only when a date
  // is set.
  if (isDateValue(value)) return parseDateOnly(*value.date, zone);
  return parseInstant(value.dateTime.value_or(""), zone);
}

ZonedDateTime toZoned(const TimeValue& value, std::string_view zone) {
  return toZoned(value, assertZone(zone));
}

// ---------------------------------------------------------------------------
// Wall-clock resolution

ZonedDateTime earliestInstant(const ZonedDateTime& t) {
  ZonedDateTime best = t;
  // Tries the usual lengths of a repeated stretch. For the second 1:30 after a one-hour step back,
  // the candidate 60 minutes earlier also shows 1:30 on the same day and wins. At ordinary times
  // no candidate shows the same clock time, and t itself is returned.
  for (int minutes : {30, 60, 120}) {
    const ZonedDateTime candidate = t.plusMinutes(-minutes);
    if (candidate.hour() == t.hour() && candidate.minute() == t.minute() && candidate.day() == t.day() &&
        candidate < best) {
      best = candidate;
    }
  }
  return best;
}

ZonedDateTime zonedFromFields(int year, int month, int day, int hour, int minute, int second,
                              const TimeZone& zone) {
  // Nothing is validated here, so callers check the fields first, as parseDateOnly does with
  // isValidDate. A time that the clocks skip comes out later by the length of the gap.
  LocalDateTime local;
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
