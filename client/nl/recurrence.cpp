#include "client/nl/recurrence.h"

#include <libical/ical.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/nl/ical_time.h"

namespace elvane::nl {

namespace {

// The expander walks no further than this many occurrences for one search: a
// guard for rules whose occurrences are too sparse to find in reasonable time.
constexpr int kMaxExpanderSteps = 1'000'000;

// The expander knows no year after this one. Later times are walked in a
// frame moved back by whole 400-year Gregorian cycles, which repeat the
// calendar exactly (same weekdays, same leap days, same day counts): the
// rule's start is checked in a frame where it falls by kFrameLastStartYear,
// and a search's start and bound are brought by kFrameLatestYear.
constexpr int kExpanderLastYear = 2582;
constexpr int kFrameLastStartYear = 2182;
constexpr int kFrameLatestYear = 2400;
constexpr int kGregorianCycleYears = 400;

// Walks end after this year.
constexpr int kLastYear = 9999;

// The expander steps a rule with BY parts through every period of its
// frequency, even through the many its BY parts exclude (a secondly rule steps
// through every second), at a few microseconds a step. A search therefore
// looks this far past the walk's start and no further: 50,000 steps of a daily
// or sub-day rule (14 hours of a secondly rule, 35 days of a minutely one,
// 5 years of an hourly one, 137 years of a daily one), and about a century of
// weekly and monthly rules and two of yearly ones.
constexpr std::int64_t kMaxDailySteps = 50'000;
constexpr std::int64_t kMaxWeeklySteps = 5'200;
constexpr std::int64_t kMaxCountedWalkSteps = 250'000;
constexpr int kMonthlySearchYears = 100;
constexpr int kYearlySearchYears = 200;

constexpr std::int64_t kMillisPerSecond = 1000;

// The expander holds INTERVAL in 16 bits and COUNT in 32. Exact rules, which
// are stepped here, take intervals up to kLargestInterval (no second
// occurrence of a larger one falls before the year 9999); no count larger than
// kLargestCount is ever used up.
constexpr std::int64_t kExpanderLargestInterval = 32767;
constexpr std::int64_t kExpanderLargestCount = 2147483647;
constexpr std::int64_t kLargestInterval = 1'000'000'000'000;
constexpr std::int64_t kLargestCount = 1'000'000'000'000'000;

}  // namespace

struct ExpanderRule {
  icalrecurrencetype recurrence;  // the parts without UNTIL; until set below
  icalrecurrencetype_frequency frequency = ICAL_NO_RECURRENCE;
  std::int64_t interval = 1;
  std::optional<std::int64_t> count;
  CivilDateTime floatingStart;                 // whole seconds
  std::optional<CivilDateTime> floatingUntil;  // whole seconds, inclusive
  bool neverOccurs = false;                    // no calendar day can meet its BY parts
  bool hasByParts = false;
  // What a sub-day rule's BY parts demand of an occurrence's day and hour
  // (empty: anything), for finding where its occurrences can start.
  std::vector<int> months;
  std::vector<int> monthDays;
  std::vector<int> yearDays;
  std::vector<int> weekdays;  // 1 = Monday ... 7 = Sunday
  std::vector<int> hours;
  std::vector<int> minutes;
  std::vector<int> seconds;
  // A sub-day rule walked here, period by period with jumps over excluded
  // days, hours and minutes (the expander misplaces the steps of such rules
  // that enter an allowed hour from one it excludes).
  bool filteredHere = false;
};

namespace {

[[noreturn]] void failExpander() {
  const char* message = icalerror_strerror(icalerrno);
  throw EngineError(EngineError::kInvalidRRule, std::string("Invalid RRULE: ") + (message ? message : ""));
}

void quietExpanderOnce() {
  static const bool quiet = [] {
    icalerror_set_errors_are_fatal(0);
    return true;
  }();
  (void)quiet;
}

bool isExactPart(std::string_view name) {
  return name == "FREQ" || name == "INTERVAL" || name == "COUNT" || name == "UNTIL" || name == "WKST";
}

bool isSubDaily(icalrecurrencetype_frequency frequency) {
  return frequency == ICAL_HOURLY_RECURRENCE || frequency == ICAL_MINUTELY_RECURRENCE ||
         frequency == ICAL_SECONDLY_RECURRENCE;
}

// Seconds of one step of the frequency, for the frequencies with a fixed step
// in floating time (every unit up to a week); 0 for months and years.
std::int64_t fixedStepSeconds(icalrecurrencetype_frequency frequency) {
  switch (frequency) {
    case ICAL_SECONDLY_RECURRENCE:
      return 1;
    case ICAL_MINUTELY_RECURRENCE:
      return 60;
    case ICAL_HOURLY_RECURRENCE:
      return 3600;
    case ICAL_DAILY_RECURRENCE:
      return 86400;
    case ICAL_WEEKLY_RECURRENCE:
      return 7 * 86400;
    default:
      return 0;
  }
}

CivilDateTime wholeSeconds(CivilDateTime local) {
  local.millisecond = 0;
  return local;
}

// The floating fields of an instant: UTC fields for a rule stepped in UTC,
// otherwise the wall-clock fields in the series' zone.
CivilDateTime floatingOf(const ZonedDateTime& t, bool exact) {
  return wholeSeconds(exact ? civilFromMillis(t.epochMillis()) : t.local());
}

CivilDateTime shiftYears(CivilDateTime local, int years) {
  local.year += years;
  return local;
}

CivilDateTime plusSeconds(const CivilDateTime& local, std::int64_t seconds) {
  return civilFromMillis(millisFromCivil(local) + seconds * kMillisPerSecond);
}

// The numbers of a comma-separated BY list.
std::vector<int> numbersOf(std::string_view list) {
  std::vector<int> numbers;
  if (list.empty()) return numbers;
  std::string_view rest = list;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    int value = 0;
    bool negative = false;
    for (char c : item) {
      if (c == '-') negative = true;
      if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
    }
    numbers.push_back(negative ? -value : value);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return numbers;
}

std::vector<int> numbersOf(const std::string* list) {
  return list ? numbersOf(std::string_view(*list)) : std::vector<int>{};
}

bool contains(const std::vector<int>& list, int value) {
  for (int item : list) {
    if (item == value) return true;
  }
  return false;
}

// Whether some calendar date has a month, day of month and day of year that
// the rule's BY parts allow. Every date falls on every weekday in some year,
// and ordinals in BYDAY and the finer selections (BYWEEKNO, BYSETPOS) only
// narrow the dates further, so a rule failing this test can never occur. A
// leap year and a common year between them show every combination.
bool someDayCanOccur(const RRuleParts& parts) {
  const std::vector<int> months = numbersOf(parts.find("BYMONTH"));
  const std::vector<int> monthDays = numbersOf(parts.find("BYMONTHDAY"));
  const std::vector<int> yearDays = numbersOf(parts.find("BYYEARDAY"));
  if (months.empty() && monthDays.empty() && yearDays.empty()) return true;

  for (int year : {2000, 2001}) {
    const int yearLength = isLeapYear(year) ? 366 : 365;
    int dayOfYear = 0;
    for (int month = 1; month <= 12; ++month) {
      const int length = daysInMonth(year, month);
      if (!months.empty() && !contains(months, month)) {
        dayOfYear += length;
        continue;
      }
      for (int day = 1; day <= length; ++day) {
        ++dayOfYear;
        if (!monthDays.empty() && !contains(monthDays, day) && !contains(monthDays, day - length - 1))
          continue;
        if (!yearDays.empty() && !contains(yearDays, dayOfYear) &&
            !contains(yearDays, dayOfYear - yearLength - 1)) {
          continue;
        }
        return true;
      }
    }
  }
  return false;
}

// Whether some week of BYWEEKNO can touch a month of BYMONTH. Weeks are taken
// with a week's margin on either side, whatever the rule's WKST, in each of the
// 28 years that between them show every kind of year (the weekday of 1 January,
// leap or not). Without BYDAY the expander refuses such rules itself, at once;
// with it, its setup searches for a long time before giving up.
bool someWeekMeetsTheMonths(const RRuleParts& parts) {
  const std::vector<int> weeks = numbersOf(parts.find("BYWEEKNO"));
  const std::vector<int> months = numbersOf(parts.find("BYMONTH"));
  if (weeks.empty() || months.empty() || !parts.has("BYDAY")) return true;
  for (int year = 2000; year < 2028; ++year) {
    const std::int64_t january4 = daysFromCivil(year, 1, 4);
    const std::int64_t firstMonday = january4 - (january4 + 3) % 7;  // 1970-01-01 was a Thursday
    const std::int64_t nextFirstMonday =
        daysFromCivil(year + 1, 1, 4) - (daysFromCivil(year + 1, 1, 4) + 3) % 7;
    const std::int64_t weeksInYear = (nextFirstMonday - firstMonday) / 7;
    for (int week : weeks) {
      const std::int64_t number = week < 0 ? weeksInYear + 1 + week : week;
      if (number < 1 || number > weeksInYear) continue;
      const std::int64_t monday = firstMonday + (number - 1) * 7;
      for (std::int64_t day = monday - 7; day <= monday + 13; ++day) {
        const int month = civilFromMillis(day * 86'400'000).month;
        if (contains(months, month)) return true;
      }
    }
  }
  return false;
}

// Whether some BYDAY item can name a day: an ordinal weekday counts within a
// month (monthly rules, yearly ones with BYMONTH), where no weekday occurs more
// than 5 times, or within a year (53 times at most).
bool someWeekdayCanOccur(const RRuleParts& parts, icalrecurrencetype_frequency frequency) {
  const std::string* byDay = parts.find("BYDAY");
  if (!byDay) return true;
  const bool inMonth =
      frequency == ICAL_MONTHLY_RECURRENCE || (frequency == ICAL_YEARLY_RECURRENCE && parts.has("BYMONTH"));
  const bool inYear = frequency == ICAL_YEARLY_RECURRENCE && !inMonth;
  if (!inMonth && !inYear) return true;
  const int most = inMonth ? 5 : 53;
  std::string_view rest = *byDay;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    if (item.size() <= 2) return true;  // a weekday without ordinal
    const std::vector<int> ordinal = numbersOf(item.substr(0, item.size() - 2));
    if (!ordinal.empty() && ordinal[0] != 0 && std::abs(ordinal[0]) <= most) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

// Whether some BYSETPOS value can pick from a period's set of candidates. The
// set of one period (a day of a daily rule, a month of a monthly one) holds at
// most its days times the BYHOUR, BYMINUTE and BYSECOND values finer than the
// frequency; an ordinal weekday (2TU) or a day of month adds at most one day
// per month. A position beyond every possible set size never picks anything.
bool someSetPositionCanMatch(const RRuleParts& parts, icalrecurrencetype_frequency frequency) {
  const std::vector<int> positions = numbersOf(parts.find("BYSETPOS"));
  if (positions.empty()) return true;
  const auto countOf = [&](std::string_view name) {
    const std::vector<int> values = numbersOf(parts.find(name));
    return values.empty() ? 1 : static_cast<std::int64_t>(values.size());
  };
  std::int64_t days = 1;
  if (frequency == ICAL_WEEKLY_RECURRENCE) days = 7;
  if (frequency == ICAL_MONTHLY_RECURRENCE) days = 31;
  if (frequency == ICAL_YEARLY_RECURRENCE) days = 366;
  const std::int64_t monthsPerPeriod = frequency == ICAL_YEARLY_RECURRENCE ? 12 : 1;
  if (frequency == ICAL_MONTHLY_RECURRENCE || frequency == ICAL_YEARLY_RECURRENCE) {
    if (const std::string* byDay = parts.find("BYDAY")) {
      // An ordinal weekday is one day of its month (or year); a plain one at
      // most 5 days of a month, 53 of a year.
      const bool inYear = frequency == ICAL_YEARLY_RECURRENCE && !parts.has("BYMONTH");
      const std::int64_t months = inYear ? 1 : (frequency == ICAL_YEARLY_RECURRENCE ? countOf("BYMONTH") : 1);
      std::int64_t weekdayDays = 0;
      std::string_view rest = *byDay;
      while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        weekdayDays += item.size() > 2 ? 1 : (inYear ? 53 : 5);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      days = std::min(days, weekdayDays * months);
    }
    if (parts.has("BYMONTHDAY")) days = std::min(days, countOf("BYMONTHDAY") * monthsPerPeriod);
  }
  if (parts.has("BYYEARDAY")) days = std::min(days, countOf("BYYEARDAY"));
  // Without day parts the rule takes its days from the start: one weekday a
  // week, one day a month, one day in each of its months a year.
  const bool dayParts =
      parts.has("BYDAY") || parts.has("BYMONTHDAY") || parts.has("BYYEARDAY") || parts.has("BYWEEKNO");
  if (!dayParts && frequency == ICAL_YEARLY_RECURRENCE) days = parts.has("BYMONTH") ? countOf("BYMONTH") : 1;
  if (!dayParts && (frequency == ICAL_MONTHLY_RECURRENCE || frequency == ICAL_WEEKLY_RECURRENCE)) days = 1;
  const bool finerThanHours = !isSubDaily(frequency);
  const std::int64_t hours = finerThanHours ? countOf("BYHOUR") : 1;
  const std::int64_t minutes =
      (finerThanHours || frequency == ICAL_HOURLY_RECURRENCE) ? countOf("BYMINUTE") : 1;
  const std::int64_t seconds = frequency != ICAL_SECONDLY_RECURRENCE ? countOf("BYSECOND") : 1;
  const std::int64_t setSize = days * hours * minutes * seconds;
  for (int position : positions) {
    if (position != 0 && std::abs(position) <= setSize) return true;
  }
  return false;
}

// The occurrence, as a record of the series' kind.
Occurrence occurrenceAt(const ZonedDateTime& t, bool allDay) {
  if (allDay) return Occurrence{TimeValue::ofDate(toIsoDate(t))};
  return Occurrence{TimeValue::ofDateTime(toInstantString(t))};
}

bool qualifies(const ZonedDateTime& occurrence, const ZonedDateTime& after, bool inclusive) {
  return inclusive ? occurrence >= after : occurrence > after;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a / b + ((a % b != 0 && a > 0) ? 1 : 0); }

// A rule stepped in UTC by a fixed elapsed time: its n-th occurrence is the
// start plus n steps, so the first qualifying one is computed directly.
std::optional<Occurrence> nextExactOccurrence(const CompiledSeries& series, const ZonedDateTime& after,
                                              bool inclusive) {
  const ExpanderRule& rule = *series.rule;
  const std::int64_t step = fixedStepSeconds(rule.frequency) * rule.interval * kMillisPerSecond;
  const std::int64_t start = millisFromCivil(rule.floatingStart);
  const std::int64_t wanted = after.epochMillis() + (inclusive ? 0 : 1);
  const std::int64_t index = wanted <= start ? 0 : ceilDiv(wanted - start, step);
  if (rule.count && index >= *rule.count) return std::nullopt;
  const std::int64_t occurrence = start + index * step;
  if (rule.floatingUntil && occurrence > millisFromCivil(*rule.floatingUntil)) return std::nullopt;
  if (civilFromMillis(occurrence).year > kLastYear) return std::nullopt;
  return occurrenceAt(ZonedDateTime(occurrence, series.zone), series.allDay);
}

// The latest time a search walking from start towards the bound looks at (see
// kMaxDailySteps). Monthly and yearly walks start up to a few 400-year cycles
// before the bound, so their limit counts from the bound.
CivilDateTime searchLimit(const ExpanderRule& rule, const CivilDateTime& start, const CivilDateTime& bound) {
  const auto yearsAhead = [&](int years) {
    const std::int64_t year = static_cast<std::int64_t>(std::max(start.year, bound.year)) +
                              static_cast<std::int64_t>(years) * rule.interval + 1;
    return CivilDateTime{static_cast<int>(std::min<std::int64_t>(year, 1'000'000)), 1, 1, 0, 0, 0, 0};
  };
  switch (rule.frequency) {
    case ICAL_MONTHLY_RECURRENCE:
      return yearsAhead(kMonthlySearchYears);
    case ICAL_YEARLY_RECURRENCE:
      return yearsAhead(kYearlySearchYears);
    default:
      break;
  }
  // A walk from a counted rule's own start steps through everything before the
  // bound as well: the search reaches past the bound only while that stays
  // within kMaxCountedWalkSteps.
  const std::int64_t stepSeconds = fixedStepSeconds(rule.frequency) * rule.interval;
  const std::int64_t stepsToBound =
      (millisFromCivil(bound) - millisFromCivil(start)) / (stepSeconds * kMillisPerSecond);
  const std::int64_t walked = std::clamp<std::int64_t>(stepsToBound, 0, kMaxCountedWalkSteps);
  const std::int64_t ahead = rule.frequency == ICAL_WEEKLY_RECURRENCE ? kMaxWeeklySteps : kMaxDailySteps;
  return plusSeconds(start, (walked + ahead) * stepSeconds);
}

// The first of the rule's steps at or after a floating time.
std::int64_t firstStepFrom(const ExpanderRule& rule, std::int64_t stepMillis, std::int64_t millis) {
  const std::int64_t start = millisFromCivil(rule.floatingStart);
  if (millis <= start) return start;
  return start + ceilDiv(millis - start, stepMillis) * stepMillis;
}

// Whether a day meets the rule's month, day-of-month, day-of-year and weekday
// demands (each a limit on the sub-day frequencies).
bool dayMayOccur(const ExpanderRule& rule, std::int64_t days) {
  const CivilDateTime date = civilFromMillis(days * 86'400'000);
  if (!rule.months.empty() && !contains(rule.months, date.month)) return false;
  const int length = daysInMonth(date.year, date.month);
  if (!rule.monthDays.empty() && !contains(rule.monthDays, date.day) &&
      !contains(rule.monthDays, date.day - length - 1)) {
    return false;
  }
  if (!rule.yearDays.empty()) {
    const int dayOfYear = static_cast<int>(days - daysFromCivil(date.year, 1, 1)) + 1;
    const int yearLength = isLeapYear(date.year) ? 366 : 365;
    if (!contains(rule.yearDays, dayOfYear) && !contains(rule.yearDays, dayOfYear - yearLength - 1))
      return false;
  }
  const int weekday = static_cast<int>(((days + 3) % 7 + 7) % 7) + 1;  // 1970-01-01 was a Thursday
  return rule.weekdays.empty() || contains(rule.weekdays, weekday);
}

// The next occurrence of a rule walked here (see ExpanderRule::filteredHere).
// Each step is one period of the frequency (an hour, a minute, a second); a
// step on an excluded day, hour or minute moves on to the first step of the
// next day, hour or minute. A period that passes gives its times: an hourly
// rule's BYMINUTE and BYSECOND values, a minutely rule's BYSECOND values,
// otherwise the step itself. A rule without COUNT starts from the period of
// the bound; a counted one walks from its start, counting every time.
std::optional<Occurrence> nextFilteredOccurrence(const CompiledSeries& series, const ZonedDateTime& after,
                                                 bool inclusive) {
  constexpr int kMaxJumps = 200'000;
  constexpr int kMaxCountedSteps = 1'000'000;
  constexpr std::int64_t kMillisPerMinute = 60'000;
  constexpr std::int64_t kMillisPerHour = 3'600'000;
  constexpr std::int64_t kMillisPerDay = 86'400'000;
  const ExpanderRule& rule = *series.rule;
  const bool hourly = rule.frequency == ICAL_HOURLY_RECURRENCE;
  const bool minutely = rule.frequency == ICAL_MINUTELY_RECURRENCE;
  const std::int64_t step = fixedStepSeconds(rule.frequency) * rule.interval * kMillisPerSecond;
  const std::int64_t start = millisFromCivil(rule.floatingStart);
  const std::int64_t bound = millisFromCivil(floatingOf(after.inZone(series.zone).plusHours(-3), false));
  const std::int64_t until = rule.floatingUntil ? millisFromCivil(*rule.floatingUntil) : INT64_MAX;
  std::int64_t t = rule.count ? start : std::max(start, firstStepFrom(rule, step, bound) - step);
  std::int64_t counted = 0;
  const int maxSteps = rule.count ? kMaxCountedSteps : kMaxJumps;

  // The times of the period that starts with the step at t, in order.
  const auto timesOf = [&](std::int64_t stepTime, const CivilDateTime& local) {
    std::vector<std::int64_t> times;
    const auto add = [&](std::int64_t base, const std::vector<int>& values, int own, int most,
                         std::int64_t unit, std::vector<std::int64_t>& out) {
      if (values.empty()) {
        out.push_back(base + own * unit);
        return;
      }
      for (int value : values) {
        if (value >= 0 && value <= most && (out.empty() || out.back() != base + value * unit)) {
          out.push_back(base + value * unit);
        }
      }
    };
    if (hourly) {
      const std::int64_t hourStart =
          stepTime - (local.minute * kMillisPerMinute + local.second * kMillisPerSecond);
      std::vector<std::int64_t> minutes;
      add(hourStart, rule.minutes, local.minute, 59, kMillisPerMinute, minutes);
      for (std::int64_t minute : minutes)
        add(minute, rule.seconds, local.second, 59, kMillisPerSecond, times);
    } else if (minutely) {
      add(stepTime - local.second * kMillisPerSecond, rule.seconds, local.second, 59, kMillisPerSecond,
          times);
    } else {
      times.push_back(stepTime);
    }
    return times;
  };

  // Every step and every time looked at counts towards the walk's limit.
  for (int work = 0; work < maxSteps; ++work) {
    const CivilDateTime local = civilFromMillis(t);
    if (local.year > kLastYear) return std::nullopt;
    // An hourly or minutely period may hold times before its step.
    const std::int64_t periodStart = t - (hourly ? local.minute * kMillisPerMinute : 0) -
                                     ((hourly || minutely) ? local.second * kMillisPerSecond : 0);
    if (periodStart > until) return std::nullopt;
    const auto nextFrom = [&](std::int64_t unit) {
      const std::int64_t periodStart = t / unit * unit - (t % unit < 0 ? unit : 0);
      return firstStepFrom(rule, step, periodStart + unit);
    };
    if (!dayMayOccur(rule, daysFromCivil(local.year, local.month, local.day))) {
      t = nextFrom(kMillisPerDay);
      continue;
    }
    if (!rule.hours.empty() && !contains(rule.hours, local.hour)) {
      t = nextFrom(kMillisPerHour);
      continue;
    }
    if (!hourly && !rule.minutes.empty() && !contains(rule.minutes, local.minute)) {
      t = nextFrom(kMillisPerMinute);
      continue;
    }
    if (!hourly && !minutely && !rule.seconds.empty() && !contains(rule.seconds, local.second)) {
      t = nextFrom(kMillisPerSecond);
      continue;
    }
    for (std::int64_t time : timesOf(t, local)) {
      if (++work >= maxSteps) return std::nullopt;
      if (time < start) continue;
      if (time > until) return std::nullopt;
      if (rule.count && ++counted > *rule.count) return std::nullopt;
      if (time < bound) continue;
      const CivilDateTime fields = civilFromMillis(time);
      if (fields.year > kLastYear) return std::nullopt;
      const ZonedDateTime occurrence = zonedFromFields(fields.year, fields.month, fields.day, fields.hour,
                                                       fields.minute, fields.second, series.zone);
      if (qualifies(occurrence, after, inclusive)) return occurrenceAt(occurrence, series.allDay);
    }
    t += step;
  }
  return std::nullopt;
}

// Where the walk starts: the rule's start, or, for a rule without COUNT, a
// whole number of its periods later but at least one full period before the
// lower bound, so that every occurrence from the bound on is still produced
// exactly as from the real start. Rules of up to a week step by a fixed
// floating time; monthly and yearly ones move by whole 400-year cycles times
// their interval, which keep both the calendar and the rule's alignment.
CivilDateTime walkStart(const ExpanderRule& rule, const CivilDateTime& bound) {
  if (rule.count) return rule.floatingStart;
  const std::int64_t stepSeconds = fixedStepSeconds(rule.frequency) * rule.interval;
  if (stepSeconds == 0) {
    const int cycleYears = kGregorianCycleYears * static_cast<int>(rule.interval);
    const int cycles =
        (bound.year - rule.floatingStart.year - static_cast<int>(rule.interval) - 1) / cycleYears;
    if (cycles <= 0) return rule.floatingStart;
    return shiftYears(rule.floatingStart, cycles * cycleYears);
  }
  const std::int64_t distance = (millisFromCivil(bound) - millisFromCivil(rule.floatingStart)) / 1000;
  const std::int64_t steps = distance / stepSeconds - 1;
  if (steps <= 0) return rule.floatingStart;
  return plusSeconds(rule.floatingStart, steps * stepSeconds);
}

// Whether a sub-day rule's BY parts are all walked here: everything but
// BYSETPOS, BYWEEKNO and weekdays with an ordinal.
bool onlyLimitingParts(const RRuleParts& parts) {
  for (const RRulePart& part : parts.parts) {
    const std::string& name = part.name;
    if (name == "BYSETPOS" || name == "BYWEEKNO") return false;
    if (name == "BYDAY" && part.value.find_first_of("+-0123456789") != std::string::npos) return false;
  }
  return true;
}

// The weekdays a BYDAY list names, ordinals aside (1 = Monday ... 7 = Sunday).
std::vector<int> weekdaysOf(const std::string* byDay) {
  static constexpr std::array<std::string_view, 7> kDays = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  std::vector<int> weekdays;
  if (!byDay) return weekdays;
  std::string_view rest = *byDay;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    for (std::size_t i = 0; i < kDays.size() && item.size() >= 2; ++i) {
      if (item.substr(item.size() - 2) == kDays[i]) weekdays.push_back(static_cast<int>(i) + 1);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return weekdays;
}

// A whole number of a checked INTERVAL or COUNT (1 when absent); larger
// values are held at the most, where they make no difference any more.
std::int64_t wholeNumberOf(const std::string* digits, std::int64_t most) {
  if (!digits) return 1;
  std::int64_t value = 0;
  for (char c : *digits) {
    value = value * 10 + (c - '0');
    if (value >= most) return most;
  }
  return value;
}

icalrecurrencetype_frequency frequencyOf(const RRuleParts& parts) {
  const std::string* freq = parts.find("FREQ");
  return freq ? icalrecur_string_to_freq(freq->c_str()) : ICAL_NO_RECURRENCE;
}

// The rule as the expander reads it: without UNTIL, which is set as a
// floating time, with a COUNT it can hold, and for an exact rule, which is
// stepped here, without its INTERVAL.
std::string expanderText(const RRuleParts& parts, bool exact) {
  std::string text;
  for (const RRulePart& part : parts.parts) {
    if (part.name == "UNTIL" || (exact && part.name == "INTERVAL")) continue;
    std::string value = part.value;
    if (part.name == "COUNT" && wholeNumberOf(&part.value, kLargestCount) > kExpanderLargestCount) {
      value = std::to_string(kExpanderLargestCount);
    }
    if (!text.empty()) text += ';';
    text += part.name + "=" + value;
  }
  return text;
}

// Compiles the series; checkWithExpander also sets up one walk from the start,
// which is where the expander judges the rule against its start. A search
// skips that check here and lets its own walk judge the rule instead.
CompiledSeries compile(const Series& series, const TimeZone& zone, bool checkWithExpander) {
  quietExpanderOnce();
  // Zone and start.
  const bool allDay = isDateValue(series.dtstart);
  const ZonedDateTime dtstart = toZoned(series.dtstart, zone);
  CompiledSeries compiled{nullptr, false, allDay, zone, dtstart};
  if (!series.rrule) return compiled;

  // The rule: its parts, its UNTIL, the expander's reading of the rest.
  const RRuleParts parts = parseRRule(*series.rrule);
  std::optional<ZonedDateTime> until;
  if (const std::string* value = parts.find("UNTIL")) until = parseUntil(*value, zone, allDay);

  auto rule = std::make_shared<ExpanderRule>();
  const std::int64_t interval = wholeNumberOf(parts.find("INTERVAL"), kLargestInterval);
  if (const std::string* count = parts.find("COUNT")) rule->count = wholeNumberOf(count, kLargestCount);

  // Exact rules step in UTC; all others in the zone's wall-clock time.
  bool exact = isSubDaily(frequencyOf(parts));
  for (const RRulePart& part : parts.parts) exact = exact && isExactPart(part.name);

  // The expander keeps INTERVAL and COUNT in narrow integers that would wrap
  // silently. An exact rule is stepped here at any interval; any other rule
  // with an interval beyond the expander's is refused.
  if (!exact && interval > kExpanderLargestInterval) {
    throw EngineError(EngineError::kInvalidRRule,
                      "Invalid RRULE: INTERVAL is larger than " + std::to_string(kExpanderLargestInterval));
  }
  icalerror_set_errno(ICAL_NO_ERROR);
  const std::string text = expanderText(parts, exact);
  rule->recurrence = icalrecurrencetype_from_string(text.c_str());
  if (rule->recurrence.freq == ICAL_NO_RECURRENCE || icalerrno != ICAL_NO_ERROR) failExpander();
  rule->frequency = rule->recurrence.freq;
  rule->interval = exact ? interval : std::max<std::int64_t>(rule->recurrence.interval, 1);
  rule->floatingStart = floatingOf(dtstart, exact);
  if (until) rule->floatingUntil = floatingOf(*until, exact);
  rule->neverOccurs = !someDayCanOccur(parts) || !someWeekMeetsTheMonths(parts) ||
                      !someWeekdayCanOccur(parts, rule->frequency) ||
                      !someSetPositionCanMatch(parts, rule->frequency);
  for (const RRulePart& part : parts.parts)
    rule->hasByParts = rule->hasByParts || part.name.starts_with("BY");
  if (isSubDaily(rule->frequency)) {
    rule->months = numbersOf(parts.find("BYMONTH"));
    rule->monthDays = numbersOf(parts.find("BYMONTHDAY"));
    rule->yearDays = numbersOf(parts.find("BYYEARDAY"));
    rule->hours = numbersOf(parts.find("BYHOUR"));
    rule->weekdays = weekdaysOf(parts.find("BYDAY"));
    rule->minutes = numbersOf(parts.find("BYMINUTE"));
    rule->seconds = numbersOf(parts.find("BYSECOND"));
    std::sort(rule->minutes.begin(), rule->minutes.end());
    std::sort(rule->seconds.begin(), rule->seconds.end());
    rule->filteredHere = !exact && onlyLimitingParts(parts);
  }

  // The expander checks the rule against its start when a walk is set up.
  if (checkWithExpander && !rule->neverOccurs) {
    icalrecurrencetype check = rule->recurrence;
    CivilDateTime start = rule->floatingStart;
    if (start.year > kFrameLastStartYear) {
      start = shiftYears(start, -kGregorianCycleYears * ((start.year - kFrameLastStartYear + 399) / 400));
    }
    icalerror_set_errno(ICAL_NO_ERROR);
    icalrecur_iterator* iterator = icalrecur_iterator_new(check, icalTimeOf(start));
    if (!iterator) failExpander();
    icalrecur_iterator_free(iterator);
  }

  compiled.rule = std::move(rule);
  compiled.exact = exact;
  return compiled;
}

std::optional<Occurrence> walk(const CompiledSeries& series, const ZonedDateTime& after, bool inclusive,
                               bool raiseOnRefusal) {
  if (!series.rule || series.rule->neverOccurs) return std::nullopt;
  const ExpanderRule& rule = *series.rule;
  if (series.exact) return nextExactOccurrence(series, after, inclusive);
  if (rule.filteredHere) return nextFilteredOccurrence(series, after, inclusive);

  // Occurrences more than three hours before the instant cannot qualify.
  CivilDateTime bound = floatingOf(after.inZone(series.zone).plusHours(-3), false);
  CivilDateTime start = walkStart(rule, bound);
  std::optional<CivilDateTime> until = rule.floatingUntil;
  if (until && *until < start) return std::nullopt;

  // The later of the start and the bound is brought before the expander's
  // last year with room to spare, as far as the start allows.
  int frameYears = 0;
  const int latest = std::max(start.year, bound.year);
  if (latest > kFrameLatestYear) {
    frameYears = kGregorianCycleYears * ((latest - kFrameLatestYear + 399) / 400);
    while (frameYears > 0 && start.year - frameYears < 1) frameYears -= kGregorianCycleYears;
  }
  if (frameYears > 0) {
    start = shiftYears(start, -frameYears);
    bound = shiftYears(bound, -frameYears);
    if (until) until = shiftYears(*until, -frameYears);
  }

  if (rule.hasByParts) {
    const CivilDateTime limit = searchLimit(rule, start, bound);
    if (!until || limit < *until) until = limit;
  }

  icalrecurrencetype recurrence = rule.recurrence;
  if (until) recurrence.until = icalTimeOf(*until);
  icalerror_set_errno(ICAL_NO_ERROR);
  icalrecur_iterator* iterator = icalrecur_iterator_new(recurrence, icalTimeOf(start));
  if (!iterator && raiseOnRefusal) failExpander();
  if (!iterator) return std::nullopt;

  std::optional<Occurrence> found;
  for (int step = 0; step < kMaxExpanderSteps; ++step) {
    const icaltimetype next = icalrecur_iterator_next(iterator);
    if (icaltime_is_null_time(next)) break;
    const CivilDateTime floating = civilOf(next);
    if (floating < bound) continue;
    if (floating.year + frameYears > kLastYear || floating.year > kExpanderLastYear) break;
    const CivilDateTime local = shiftYears(floating, frameYears);
    const ZonedDateTime occurrence = zonedFromFields(local.year, local.month, local.day, local.hour,
                                                     local.minute, local.second, series.zone);
    if (!qualifies(occurrence, after, inclusive)) continue;
    found = occurrenceAt(occurrence, series.allDay);
    break;
  }
  icalrecur_iterator_free(iterator);
  return found;
}

}  // namespace

CompiledSeries compileSeries(const Series& series) { return compile(series, assertZone(series.timeZone), true); }

CompiledSeries compileSeries(const Series& series, const TimeZone& zone) { return compile(series, zone, true); }

std::optional<Occurrence> nextOccurrence(const CompiledSeries& series, const ZonedDateTime& after,
                                         bool inclusive) {
  return walk(series, after, inclusive, false);
}

std::optional<Occurrence> nextOccurrence(const Series& series, std::string_view instant, bool inclusive) {
  const CompiledSeries compiled = compile(series, assertZone(series.timeZone), false);
  const ZonedDateTime after = parseInstant(instant, compiled.zone);
  return walk(compiled, after, inclusive, true);
}

}  // namespace elvane::nl
