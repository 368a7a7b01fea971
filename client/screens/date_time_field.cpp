#include "client/screens/date_time_field.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "client/core/civil_time.h"
#include "client/screens/locale_format.h"

namespace elvane::screens {
namespace {

struct WallClock {
  int year, month, day, hour, minute;
};

bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// "YYYY-MM-DDTHH:mm" (or a blank in place of the "T") naming a real day and time.
std::optional<WallClock> readWallClock(std::string_view text) {
  WallClock t{};
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
      text[13] != ':' || !digits(text, 0, 4, t.year) || !digits(text, 5, 2, t.month) || !digits(text, 8, 2, t.day) ||
      !digits(text, 11, 2, t.hour) || !digits(text, 14, 2, t.minute))
    return std::nullopt;
  if (!isValidDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59) return std::nullopt;
  return t;
}

std::string writeWallClock(const WallClock& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

// The wall clock as an instant on UTC's clock, which is how the formatters below (in GMT) read it.
UDate onUtcClock(const WallClock& t) {
  return static_cast<UDate>(daysFromCivil(t.year, t.month, t.day) * kMillisPerDay +
                            (t.hour * 60 + t.minute) * kMillisPerMinute);
}

WallClock fromUtcClock(UDate at) {
  auto ms = static_cast<std::int64_t>(at);
  std::int64_t days = floorDiv(ms, kMillisPerDay);
  std::int64_t minutes = (ms - days * kMillisPerDay) / kMillisPerMinute;
  CivilDate date = civilFromDays(days);
  return {date.year, date.month, date.day, static_cast<int>(minutes / 60), static_cast<int>(minutes % 60)};
}

icu::Locale fieldLocale() {
  const std::string& name = displayLocaleName();
  return name.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(name.c_str());
}

// Blanks the locale writes as no-break spaces (before AM/PM, say) as plain ones, as a user types them.
icu::UnicodeString plainBlanks(icu::UnicodeString text) {
  text.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), icu::UnicodeString(" "));
  text.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x00A0)), icu::UnicodeString(" "));
  return text;
}

// The locale's patterns, first the one fields are written in: numeric date with
// hour and minute, then with the hour alone; each also without its commas.
const std::vector<icu::UnicodeString>& fieldPatterns(const icu::Locale& locale) {
  thread_local std::map<std::string, std::vector<icu::UnicodeString>> cache;
  auto [found, added] = cache.try_emplace(locale.getName());
  if (!added) return found->second;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status)) return found->second;
  for (const char* skeleton : {"yMdjmm", "yMdj"}) {
    icu::UnicodeString pattern = plainBlanks(generator->getBestPattern(icu::UnicodeString(skeleton), status));
    if (U_FAILURE(status)) return found->second;
    found->second.push_back(pattern);
    icu::UnicodeString withoutCommas = pattern;
    withoutCommas.findAndReplace(icu::UnicodeString(","), icu::UnicodeString());
    if (withoutCommas != pattern) found->second.push_back(withoutCommas);
  }
  return found->second;
}

std::unique_ptr<icu::SimpleDateFormat> formatterFor(const icu::UnicodeString& pattern, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return nullptr;
  format->adoptTimeZone(icu::TimeZone::createTimeZone("GMT"));
  return format;
}

// The typed text with no-break blanks made plain, runs of blanks made one and the ends trimmed.
icu::UnicodeString tidied(std::string_view typed) {
  icu::UnicodeString text = plainBlanks(icu::UnicodeString::fromUTF8(icu::StringPiece(typed.data(),
                                                                                    static_cast<int32_t>(typed.size()))));
  text.findAndReplace(icu::UnicodeString("\t"), icu::UnicodeString(" "));
  while (text.indexOf(icu::UnicodeString("  ")) >= 0)
    text.findAndReplace(icu::UnicodeString("  "), icu::UnicodeString(" "));
  return text.trim();
}

}  // namespace

std::string formatDateTimeField(std::string_view wallClock) {
  std::optional<WallClock> t = readWallClock(wallClock);
  icu::Locale locale = fieldLocale();
  const std::vector<icu::UnicodeString>& patterns = fieldPatterns(locale);
  if (!t || patterns.empty()) return std::string(wallClock);
  std::unique_ptr<icu::SimpleDateFormat> format = formatterFor(patterns.front(), locale);
  if (!format) return std::string(wallClock);
  icu::UnicodeString out;
  format->format(onUtcClock(*t), out);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::optional<std::string> readDateTimeField(std::string_view typed) {
  icu::UnicodeString text = tidied(typed);
  std::string plain;
  text.toUTF8String(plain);
  if (std::optional<WallClock> t = readWallClock(plain)) return writeWallClock(*t);
  icu::Locale locale = fieldLocale();
  for (const icu::UnicodeString& pattern : fieldPatterns(locale)) {
    std::unique_ptr<icu::SimpleDateFormat> format = formatterFor(pattern, locale);
    if (!format) continue;
    // Forgiving about blanks, punctuation and case, strict about the calendar:
    // a thirteenth month or a 31 February is refused, not carried into the next.
    format->setLenient(true);
    format->setCalendarLenient(false);
    icu::ParsePosition at(0);
    UDate read = format->parse(text, at);
    if (at.getErrorIndex() >= 0 || at.getIndex() != text.length()) continue;
    WallClock t = fromUtcClock(read);
    if (t.year < 1 || t.year > 9999) continue;
    return writeWallClock(t);
  }
  return std::nullopt;
}

}  // namespace elvane::screens
