/*
 * Turns RRULE text into an English phrase such as "Every 2 weeks on Monday and Thursday, 10
 * times". The text is parsed first, then checked for parts that have no wording here, and only
 * then put together from left to right: how often, which days, which months, how long. Small
 * helpers each word one part's value and return nothing when they can't read it. That empty result
 * is passed straight up, so a caller gets either a phrase for the rule or nothing, not a
 * half-worded one. No state is kept between calls beyond constant tables.
 */
#include "client/nl/recurrence_words.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "client/nl/engine_error.h"
#include "client/nl/rrule.h"

namespace elvane::nl {
namespace {

// Indexed by month number minus one, so callers must check for 1 to 12 first.
constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",
                                                      "May",     "June",     "July",      "August",
                                                      "September", "October", "November", "December"};

// One row per FREQ value: "one" is used in "Every week", "many" after a number, as in "Every 2
// weeks".
struct Unit {
  std::string_view freq;
  std::string_view one;
  std::string_view many;
};
constexpr Unit kUnits[] = {{"SECONDLY", "second", "seconds"}, {"MINUTELY", "minute", "minutes"},
                           {"HOURLY", "hour", "hours"},       {"DAILY", "day", "days"},
                           {"WEEKLY", "week", "weeks"},       {"MONTHLY", "month", "months"},
                           {"YEARLY", "year", "years"}};

// Splits at commas without trimming. An empty list gives no items and a trailing comma adds none,
// but a leading or doubled comma gives an empty item, which the number and weekday readers then
// refuse.
std::vector<std::string> splitList(std::string_view list) {
  std::vector<std::string> items;
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    items.emplace_back(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return items;
}

// "Monday", "Monday and Thursday", "Monday, Wednesday and Friday".
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Only the last word gets " and ", and there is no comma before it; a single word stays as it
    // is.
    if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

// Reads an optionally signed decimal number and refuses anything else, including a lone sign. The
// limit of six characters, sign included, keeps the value at 999999 or below, so the int
// arithmetic can't overflow. Leading zeros are accepted: "03" gives 3.
std::optional<int> wholeNumber(std::string_view text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  std::size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (at == text.size()) return std::nullopt;
  int value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    value = value * 10 + (text[at] - '0');
  }
  return text[0] == '-' ? -value : value;
}

// 1st, 2nd, 3rd, 4th, 11th, 21st.
std::string numbered(int n) {
  std::string_view suffix = "th";
  // Numbers ending in 11 to 13 keep "th": 112 % 100 is 12, so 112 gives "112th", while 22 gives
  // "22nd".
  if (n % 100 < 11 || n % 100 > 13) {
    if (n % 10 == 1) suffix = "st";
    if (n % 10 == 2) suffix = "nd";
    if (n % 10 == 3) suffix = "rd";
  }
  return std::to_string(n) + std::string(suffix);
}

std::optional<std::string> weekdayName(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> kDays[] = {
      {"MO", "Monday"}, {"TU", "Tuesday"},  {"WE", "Wednesday"}, {"TH", "Thursday"},
      {"FR", "Friday"}, {"SA", "Saturday"}, {"SU", "Sunday"}};
  for (const auto& [c, name] : kDays)
    if (c == code) return std::string(name);
  return std::nullopt;
}

// "first", "second", …, "last", "second-to-last"; a number past five as "9th".
std::string ordinalWord(int n) {
  static constexpr std::string_view kWords[] = {"first", "second", "third", "fourth", "fifth"};
  if (n == -1) return "last";
  // Counts back from the end by wording the positive number: -2 becomes "second" plus "-to-last".
  // -1 has to be caught before this, or it would read "first-to-last". Zero must not get here,
  // since it would index before the table; callers reject it.
  if (n < 0) return ordinalWord(-n) + "-to-last";
  if (n <= 5) return std::string(kWords[n - 1]);
  return numbered(n);
}

// BYDAY: "Monday and Thursday", or with ordinals "the first Monday".
std::optional<std::string> daysInWords(std::string_view byday) {
  std::vector<std::string> words;
  for (const std::string& item : splitList(byday)) {
    if (item.size() < 2) return std::nullopt;
    // The last two characters are the weekday code and whatever precedes them is the ordinal:
    // "-1FR" splits into "-1" and "FR" and reads "the last Friday".
    std::optional<std::string> day = weekdayName(std::string_view(item).substr(item.size() - 2));
    if (!day) return std::nullopt;
    std::string_view number = std::string_view(item).substr(0, item.size() - 2);
    if (number.empty()) {
      words.push_back(*day);
      continue;
    }
    std::optional<int> n = wholeNumber(number);
    if (!n || *n == 0) return std::nullopt;
    words.push_back("the " + ordinalWord(*n) + " " + *day);
  }
  return joined(words);
}

// BYMONTHDAY: "the 15th", "the last day", "the 1st and the 15th".
std::optional<std::string> monthDaysInWords(std::string_view list) {
  std::vector<std::string> words;
  for (const std::string& item : splitList(list)) {
    std::optional<int> n = wholeNumber(item);
    if (!n || *n == 0) return std::nullopt;
    if (*n == -1) {
      words.push_back("the last day");
    } else if (*n < 0) {
      // The sign is dropped before the lookup, so -3 gives "the third-to-last day".
      words.push_back("the " + ordinalWord(-*n) + "-to-last day");
    } else {
      words.push_back("the " + numbered(*n));
    }
  }
  return joined(words);
}

// The returned views point into the constant month table, not into the split items, so they stay
// valid after this function returns.
std::optional<std::vector<std::string_view>> monthNames(std::string_view list) {
  std::vector<std::string_view> names;
  for (const std::string& item : splitList(list)) {
    std::optional<int> n = wholeNumber(item);
    if (!n || *n < 1 || *n > 12) return std::nullopt;
    names.push_back(kMonths[static_cast<std::size_t>(*n - 1)]);
  }
  return names;
}

// UNTIL's date as written ("20270301" or "20270301T000000Z"): "March 1, 2027".
std::optional<std::string> untilInWords(std::string_view until) {
  // Only the first eight characters are read. A time after them is ignored and no zone conversion
  // is made, so the date is the one written in the rule. The day is checked against 1 to 31, not
  // against the length of its month.
  if (until.size() < 8) return std::nullopt;
  std::optional<int> year = wholeNumber(until.substr(0, 4));
  std::optional<int> month = wholeNumber(until.substr(4, 2));
  std::optional<int> day = wholeNumber(until.substr(6, 2));
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return std::string(kMonths[static_cast<std::size_t>(*month - 1)]) + " " + std::to_string(*day) + ", " +
         std::to_string(*year);
}

// A part outside this list, such as BYSETPOS or BYHOUR, changes when the rule occurs but would be
// missing from the phrase, so the whole rule is refused. WKST is let through although the phrase
// doesn't mention it. A newly worded part must be added here too.
bool onlyKnownParts(const RRuleParts& rule) {
  static constexpr std::string_view kKnown[] = {"FREQ",  "INTERVAL", "BYDAY", "BYMONTHDAY", "BYMONTH",
                                                "COUNT", "UNTIL",    "WKST"};
  for (const RRulePart& part : rule.parts) {
    bool known = false;
    for (std::string_view name : kKnown) known = known || part.name == name;
    if (!known) return false;
  }
  return true;
}

}  // namespace

// Returns nothing for text that doesn't parse, an unlisted FREQ or a value that can't be worded.
std::optional<std::string> describeRecurrence(std::string_view text) {
  RRuleParts rule;
  try {
    rule = parseRRule(text);
  } catch (const EngineError&) {
    return std::nullopt;
  }
  if (!onlyKnownParts(rule)) return std::nullopt;
  const std::string* freq = rule.find("FREQ");
  const Unit* unit = nullptr;
  for (const Unit& u : kUnits)
    if (freq != nullptr && u.freq == *freq) unit = &u;
  if (unit == nullptr) return std::nullopt;
  int interval = 1;
  if (const std::string* given = rule.find("INTERVAL")) interval = wholeNumber(*given).value_or(1);
  const std::string* byday = rule.find("BYDAY");
  const std::string* bymonthday = rule.find("BYMONTHDAY");
  const std::string* bymonth = rule.find("BYMONTH");

  // How often: "Every week", "Every 2 weeks", and the two named sets of days.
  std::string words;
  bool daysSaid = false;
  // The short names need an interval of 1 and no month or month-day limits. The comparison is on
  // the text, so the same days in another order are listed by name instead.
  if (unit->freq == "WEEKLY" && interval == 1 && byday != nullptr && bymonthday == nullptr &&
      bymonth == nullptr && (*byday == "MO,TU,WE,TH,FR" || *byday == "SA,SU")) {
    words = *byday == "SA,SU" ? "Every weekend" : "Every weekday";
    // Keeps the BYDAY step below from naming the same days again.
    daysSaid = true;
  } else if (interval > 1) {
    words = "Every " + std::to_string(interval) + " " + std::string(unit->many);
  } else {
    words = "Every " + std::string(unit->one);
  }

  // Which days: a yearly rule with one month and its days reads "on December 25".
  std::optional<std::vector<std::string_view>> months;
  // Assigns and tests at once: months stays empty without BYMONTH, and an unreadable month ends
  // the call.
  if (bymonth != nullptr && !(months = monthNames(*bymonth))) return std::nullopt;
  if (byday != nullptr && !daysSaid) {
    std::optional<std::string> days = daysInWords(*byday);
    if (!days) return std::nullopt;
    words += " on " + *days;
  }
  if (bymonthday != nullptr) {
    // With one month and no weekdays, month and day join into a date: BYMONTH=12 with
    // BYMONTHDAY=24,25 gives "on December 24, 25". Whatever the frequency, the same test applies.
    if (months && months->size() == 1 && byday == nullptr) {
      std::string dates;
      for (const std::string& item : splitList(*bymonthday)) {
        std::optional<int> n = wholeNumber(item);
        // Days counted from the month's end don't fit after a month name, so BYMONTH=12 with
        // BYMONTHDAY=-1 gives no phrase.
        if (!n || *n < 1) return std::nullopt;
        dates += (dates.empty() ? "" : ", ") + std::to_string(*n);
      }
      words += " on " + std::string(months->front()) + " " + dates;
      // The month has been said, so clearing it stops the step below from adding " in December".
      months.reset();
    } else {
      std::optional<std::string> days = monthDaysInWords(*bymonthday);
      if (!days) return std::nullopt;
      words += " on " + *days;
    }
  }
  // Months not yet used in a date come after the days: "Every month on the 15th in March and
  // June".
  if (months) {
    std::vector<std::string> names(months->begin(), months->end());
    words += " in " + joined(names);
  }

  // How long: a count, or the last day.
  if (const std::string* count = rule.find("COUNT")) {
    std::optional<int> n = wholeNumber(*count);
    if (!n) return std::nullopt;
    // COUNT=1 reads ", once" and COUNT=10 reads ", 10 times".
    words += *n == 1 ? ", once" : ", " + std::to_string(*n) + " times";
  }
  if (const std::string* until = rule.find("UNTIL")) {
    std::optional<std::string> date = untilInWords(*until);
    if (!date) return std::nullopt;
    words += " until " + *date;
  }
  return words;
}

}  // namespace elvane::nl
