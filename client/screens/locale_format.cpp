#include "client/screens/locale_format.h"

#include <unicode/basictz.h>
#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <unordered_map>
#include <memory>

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

icu::TimeZone* zoneFor(const std::string& timeZone) {
  if (timeZone.empty()) return icu::TimeZone::createDefault();
  return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone));
}

// Formatters are costly to build (a pattern generator reads the locale's data),
// so each thread keeps the ones it made, per locale, zone and skeleton.
icu::SimpleDateFormat* formatterFor(const std::string& timeZone, const char* skeleton) {
  thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> cache;
  std::string key = localeSetting() + '\n' + timeZone + '\n' + skeleton;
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
  format->adoptTimeZone(zoneFor(timeZone));
  if (cache.size() > 64) cache.clear();  // zones and locales change rarely; keep it small
  return cache.emplace(key, std::move(format)).first->second.get();
}

std::string formatWithSkeleton(std::int64_t epochMs, const std::string& timeZone, const char* skeleton) {
  icu::SimpleDateFormat* format = formatterFor(timeZone, skeleton);
  if (format == nullptr) return "";
  icu::UnicodeString out;
  format->format(static_cast<UDate>(epochMs), out);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

// 12:00 on a YYYY-MM-DD day in timeZone; nothing for a text that is not such a day.
std::optional<std::int64_t> noonOn(std::string_view date, const std::string& timeZone) {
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
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zoneFor(timeZone), status));
  if (U_FAILURE(status)) return std::nullopt;
  calendar->clear();
  calendar->set(y, m - 1, d, 12, 0, 0);
  UDate noon = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return static_cast<std::int64_t>(noon);
}

}  // namespace

void setDisplayLocale(const std::string& locale) { localeSetting() = locale; }

const std::string& displayLocaleName() { return localeSetting(); }

std::string formatDayHeading(std::int64_t epochMs, const std::string& timeZone) {
  return formatWithSkeleton(epochMs, timeZone, "EEEEMMMd");
}

// The time of day shows nothing but the wall-clock hour and minute (and what
// follows from them, such as AM/PM), so each thread keeps the text of every
// minute of the day it has shown for the current locale and zone: a long
// agenda formats each distinct time once.
std::string formatTimeOfDay(std::int64_t epochMs, const std::string& timeZone) {
  struct Memo {
    std::string locale, zone;
    std::unique_ptr<icu::TimeZone> tz;
    // The zone's offset over the span between two of its transitions that
    // held the last instant asked for: the rows of an agenda mostly fall in one.
    std::int64_t spanFrom = 0, spanUntil = 0, offset = 0;
    std::unordered_map<std::int64_t, std::string> byMinute;
  };
  thread_local Memo memo;
  if (!memo.tz || memo.locale != localeSetting() || memo.zone != timeZone) {
    memo = Memo{localeSetting(), timeZone, std::unique_ptr<icu::TimeZone>(zoneFor(timeZone)), 0, 0, 0, {}};
  }
  if (epochMs < memo.spanFrom || epochMs >= memo.spanUntil) {
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    memo.tz->getOffset(static_cast<UDate>(epochMs), false, raw, dst, status);
    if (U_FAILURE(status)) return formatWithSkeleton(epochMs, timeZone, "jjmm");
    memo.offset = std::int64_t{raw} + dst;
    // Without transitions to bound it, the offset is known for this instant only.
    memo.spanFrom = epochMs;
    memo.spanUntil = epochMs + 1;
    if (auto* zone = dynamic_cast<icu::BasicTimeZone*>(memo.tz.get())) {
      icu::TimeZoneTransition before, after;
      const auto at = static_cast<UDate>(epochMs);
      memo.spanFrom = zone->getPreviousTransition(at, true, before)
                          ? static_cast<std::int64_t>(before.getTime())
                          : std::numeric_limits<std::int64_t>::min();
      memo.spanUntil = zone->getNextTransition(at, false, after) ? static_cast<std::int64_t>(after.getTime())
                                                                  : std::numeric_limits<std::int64_t>::max();
    }
  }
  std::int64_t local = epochMs + memo.offset;
  std::int64_t minute = ((local / 60000 - (local % 60000 < 0 ? 1 : 0)) % 1440 + 1440) % 1440;
  auto [found, added] = memo.byMinute.try_emplace(minute);
  if (added) found->second = formatWithSkeleton(epochMs, timeZone, "jjmm");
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
    std::optional<std::int64_t> noon = noonOn(text, timeZone);
    return noon ? formatWithSkeleton(*noon, timeZone, "EEEMMMd") : text;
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
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zoneFor(timeZone), status));
  if (U_FAILURE(status)) return epochMs - epochMs % 86400000;
  calendar->setTime(static_cast<UDate>(epochMs), status);
  calendar->set(UCAL_HOUR_OF_DAY, 0);
  calendar->set(UCAL_MINUTE, 0);
  calendar->set(UCAL_SECOND, 0);
  calendar->set(UCAL_MILLISECOND, 0);
  UDate midnight = calendar->getTime(status);
  if (U_FAILURE(status)) return epochMs - epochMs % 86400000;
  return static_cast<std::int64_t>(midnight);
}

std::string systemTimeZone() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  zone->getID(id);
  std::string utf8;
  id.toUTF8String(utf8);
  return utf8.empty() || utf8 == "Etc/Unknown" ? "UTC" : utf8;
}

}  // namespace elvane::screens
