#include "client/screens/locale_format.h"

#include <unicode/dtptngen.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include <cctype>
#include <map>
#include <memory>
#include <unordered_map>

#include "client/core/time_zone.h"

namespace elvane::screens {
namespace {

std::string& localeSetting() {
  static std::string locale;
  return locale;
}

icu::Locale displayLocale() {
  const std::string& name = localeSetting();
  return name.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(name.c_str());
}

// The engine's zone of that name; "" is the machine's zone, an unknown name UTC.
TimeZone zoneFor(const std::string& timeZone) {
  if (timeZone.empty()) return TimeZone::system();
  return TimeZone::find(timeZone).value_or(TimeZone::utc());
}

// Formatters are costly to build (a pattern generator reads the locale's data),
// so each thread keeps the ones it made, per locale and skeleton. Each formats
// in UTC: it is handed the instant shifted by the zone's offset, so it shows the
// wall-clock fields the engine computed and ICU's own zone data decides nothing.
icu::SimpleDateFormat* formatterFor(const char* skeleton) {
  thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> cache;
  std::string key = localeSetting() + '\n' + skeleton;
  if (auto found = cache.find(key); found != cache.end()) return found->second.get();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = displayLocale();
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return nullptr;
  // Keep the skeleton's field widths (a two-digit hour stays two digits in a 12-hour clock).
  icu::UnicodeString pattern =
      generator->getBestPattern(icu::UnicodeString(skeleton), UDATPG_MATCH_HOUR_FIELD_LENGTH, status);
  if (U_FAILURE(status)) return nullptr;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return nullptr;
  format->adoptTimeZone(new icu::SimpleTimeZone(0, icu::UnicodeString("UTC")));
  if (cache.size() > 64) cache.clear();  // locales change rarely; keep it small
  return cache.emplace(key, std::move(format)).first->second.get();
}

// The wall-clock time of the instant in the zone, as milliseconds read as UTC.
std::int64_t wallClockMillis(std::int64_t epochMs, const TimeZone& zone) {
  return epochMs + zone.offsetAt(epochMs);
}

std::string formatWallClock(std::int64_t wallMs, const char* skeleton) {
  icu::SimpleDateFormat* format = formatterFor(skeleton);
  if (format == nullptr) return "";
  icu::UnicodeString out;
  format->format(static_cast<UDate>(wallMs), out);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::string formatWithSkeleton(std::int64_t epochMs, const std::string& timeZone, const char* skeleton) {
  return formatWallClock(wallClockMillis(epochMs, zoneFor(timeZone)), skeleton);
}

// A YYYY-MM-DD day; nothing for a text that is not such a day.
std::optional<CivilDate> dayOf(std::string_view date) {
  int y = 0, m = 0, d = 0;
  auto number = [&](std::size_t at, std::size_t n, int& out) {
    for (std::size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(date[i]))) return false;
      out = out * 10 + (date[i] - '0');
    }
    return true;
  };
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' || !number(0, 4, y) || !number(5, 2, m) ||
      !number(8, 2, d) || !isValidDate(y, m, d))
    return std::nullopt;
  return CivilDate{y, m, d};
}

}  // namespace

void setDisplayLocale(const std::string& locale) { localeSetting() = locale; }

const std::string& displayLocaleName() { return localeSetting(); }

std::string formatDayHeading(std::int64_t epochMs, const std::string& timeZone) {
  return formatWithSkeleton(epochMs, timeZone, "EEEEMMMd");
}

// The time of day shows nothing but the wall-clock hour and minute (and what
// follows from them, such as AM/PM), so each thread keeps the text of every
// minute of the day it has shown for the current locale: a long agenda formats
// each distinct time once.
std::string formatTimeOfDay(std::int64_t epochMs, const std::string& timeZone) {
  struct Memo {
    std::string locale;
    std::unordered_map<std::int64_t, std::string> byMinute;
  };
  thread_local Memo memo;
  if (memo.locale != localeSetting()) memo = Memo{localeSetting(), {}};
  const std::int64_t wall = wallClockMillis(epochMs, zoneFor(timeZone));
  const std::int64_t minute = floorDiv(wall, kMillisPerMinute) - floorDiv(wall, kMillisPerDay) * 1440;
  auto [found, added] = memo.byMinute.try_emplace(minute);
  if (added) found->second = formatWallClock(minute * kMillisPerMinute, "jjmm");
  return found->second;
}

std::string formatHourAndMinute(std::int64_t epochMs, const std::string& timeZone) {
  return formatWithSkeleton(epochMs, timeZone, "jmm");
}

std::string formatWhen(std::string_view instant, const std::string& timeZone) {
  std::optional<std::int64_t> ms = parseInstant(instant);
  if (!ms) return std::string(instant);
  return formatWithSkeleton(*ms, timeZone, "EEEMMMdjmm");
}

std::string formatDue(const Json* due, const std::string& timeZone) {
  if (!due || !due->is_object()) return "\xE2\x80\x94";
  if (auto dateTime = due->find("dateTime"); dateTime != due->end() && dateTime->is_string())
    return formatWhen(dateTime->get<std::string>(), timeZone);
  if (auto date = due->find("date"); date != due->end() && date->is_string()) {
    const std::string& text = date->get_ref<const std::string&>();
    std::optional<CivilDate> day = dayOf(text);
    return day ? formatWallClock(millisFromCivil({day->year, day->month, day->day, 12}), "EEEMMMd") : text;
  }
  return due->dump();
}

std::string formatDate(std::int64_t epochMs, const std::string& timeZone) {
  return formatWithSkeleton(epochMs, timeZone, "yMMMd");
}

std::string formatMonthDay(std::int64_t epochMs, const std::string& timeZone) {
  return formatWithSkeleton(epochMs, timeZone, "MMMd");
}

std::string formatShortDate(std::int64_t epochMs, const std::string& timeZone) {
  return formatWithSkeleton(epochMs, timeZone, "yMd");
}

std::string formatDateTime(std::int64_t epochMs, const std::string& timeZone) {
  return formatWithSkeleton(epochMs, timeZone, "yMdjms");
}

std::int64_t localMidnight(std::int64_t epochMs, const std::string& timeZone) {
  const TimeZone zone = zoneFor(timeZone);
  const CivilDate day = zone.civilAt(epochMs).date();
  return zone.instantOf({day.year, day.month, day.day});
}

std::string systemTimeZone() { return TimeZone::system().name(); }

}  // namespace elvane::screens
