/*
 * Turns a line of typed text into a query record by letting a series of readers each cut its own
 * phrase out of a shared QueryScanner. A reader overwrites what it matched with spaces, so
 * positions stay put and later readers see only the rest. parseQuery fixes the order: calendar
 * names, then duration and window for free-time questions, then the range; what survives helps
 * decide between an agenda and a text search. The helpers in the unnamed namespace clean up text
 * and build the calendar-name patterns, which are cached per thread.
 */
#include "client/nl/query.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "client/nl/casual_dates.h"
#include "client/nl/utf16.h"
#include "client/nl/vocabulary.h"

namespace elvane::nl {

namespace {

using pieces::wordEnd;
using pieces::wordStart;

// The group keeps the alternatives of body together, so both boundaries apply to each of them. It
// does not capture, so adding it leaves the group numbers inside body unchanged.
std::string wholeWord(const std::string& body) { return wordStart() + "(?:" + body + ")" + wordEnd(); }

// Normalizes before any position is counted, so every later offset refers to the composed text.
// When ICU reports a failure the text goes on as typed rather than being lost.
std::u16string nfc(std::string_view text) {
  std::u16string source = toUtf16(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return source;
  // This constructor aliases the buffer of source instead of copying it, so source has to outlive
  // in.
  icu::UnicodeString in(false, source.data(), static_cast<int32_t>(source.size()));
  icu::UnicodeString out = normalizer->normalize(in, status);
  if (U_FAILURE(status)) return source;
  return std::u16string(out.getBuffer(), static_cast<std::size_t>(out.length()));
}

// The result is a view into the caller's text. A temporary argument must therefore be copied from
// within the same expression, as namePatterns does.
std::u16string_view trimmed(std::u16string_view s) {
  while (!s.empty() && isWhiteSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isWhiteSpace(s.back())) s.remove_suffix(1);
  return s;
}

// White-space runs made one space, trimmed.
std::u16string collapsed(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  bool pendingSpace = false;
  for (char16_t c : s) {
    if (isWhiteSpace(c)) {
      // The space is only noted here and written when another character follows. Leading runs are
      // dropped because out is still empty, trailing ones because nothing comes after them.
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out.push_back(u' ');
    pendingSpace = false;
    out.push_back(c);
  }
  return out;
}

// Gives exactly one char per UTF-16 unit. A unit outside ASCII becomes '?', so "MÄRZ" gives "m?rz"
// and such a word cannot equal a plain ASCII keyword.
std::string lowerAscii(std::u16string_view word) {
  std::string out;
  out.reserve(word.size());
  for (char16_t c : word) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return out;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The number of a duration or a range: digits, or a number word of the one
// table (numberWordValue).
std::optional<long long> queryNumber(std::u16string_view word) {
  std::string key = lowerAscii(word);
  // The empty check is needed because all_of is true for an empty string, which would otherwise
  // read as 0.
  if (!key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Any run of digits may be typed: past 15 of them the value saturates rather than overflowing.
    long long n = 0;
    // Capping at each digit keeps n * 10 + 9 below 10^16, well inside long long, however long the
    // run is.
    for (char c : key) n = std::min(n * 10 + (c - '0'), 999'999'999'999'999LL);
    return n;
  }
  return numberWordValue(word);
}

// Whether the text asks for free time: free, available, availability, open time/slot(s)/window.
bool isFreeTimeQuestion(std::u16string_view text) {
  static const Pattern kFree(wholeWord("free|available|availability|open\\s+(?:time|slot|slots|window)"));
  return kFree.test(text);
}

// Whether the text begins like "what's on", "show me", "agenda", ...
bool isAgendaQuestion(std::u16string_view text) {
  // Anchored at the start, so a word such as "list" or "event" further into the text does not make
  // it an agenda question. Both the straight and the curly apostrophe are accepted.
  static const Pattern kAgenda(
      "^\\s*(?:what's|what\u2019s|whats|what\\s+is|what\\s+do\\s+(?:i|we)\\s+have|what\\s+have\\s+(?:i|we)"
      "\\s+"
      "got|do\\s+(?:i|we)\\s+have\\s+anything|anything|show(?:\\s+me)?|list|agenda|event|events|schedule|"
      "calendar)" +
      wordEnd());
  return kAgenda.test(text);
}

// The leftover words: stop words and ? . , ! ; : blanked, white space collapsed,
// separators stripped from both ends.
std::u16string leftoverWords(std::u16string text) {
  // Works on its own copy, since text is passed by value: the scanner keeps these words, and a
  // text search still contains them.
  static const Pattern kStopWords(wholeWord(
      "what's|what\u2019s|whats|what|is|do|i|we|have|got|show|me|list|agenda|event|events|schedule|calendar|"
      "anything|find|get|any|free|available|availability|open|time|slot|slots|window|space|when|am|are|on|in|"
      "for|"
      "my|our|the|of|at|during|please|from|to|and|can|you|a|an"));
  for (const auto& m : kStopWords.findAll(text))
    std::fill(text.begin() + m.start, text.begin() + m.end, u' ');
  for (char16_t& c : text) {
    if (c == u'?' || c == u'.' || c == u',' || c == u'!' || c == u';' || c == u':') c = u' ';
  }
  std::u16string words = collapsed(text);
  // Only the ends are stripped, so the hyphen in "follow-up" stays while "- dentist -" becomes
  // "dentist".
  auto edge = [](char16_t c) {
    return isWhiteSpace(c) || c == u',' || c == u';' || c == u':' || c == u'-' || c == u'\u2013' ||
           c == u'\u2014';
  };
  std::u16string_view view(words);
  while (!view.empty() && edge(view.front())) view.remove_prefix(1);
  while (!view.empty() && edge(view.back())) view.remove_suffix(1);
  return std::u16string(view);
}

// startOfDay is applied again after plusDays, so the end is the next day's start in the zone and a
// day on which the clocks change need not last 24 hours.
QueryRange dayRange(const ZonedDateTime& dayStart, std::string label) {
  return {toInstantString(dayStart), toInstantString(dayStart.plusDays(1).startOfDay()), std::move(label)};
}

// The bare-name pattern of a calendar list, compiled once per distinct list.
struct NamePatterns {
  // The escaped names joined by "|", from which both patterns are built; the same text means they
  // can be reused.
  std::string key;
  std::unique_ptr<Pattern> stretch;  // names joined by + & , and
  std::unique_ptr<Pattern> name;     // one name, same boundaries
};

// A calendar name as a pattern: ASCII punctuation escaped, every white-space
// run inside it standing for one or more white-space characters.
std::string escapedName(std::u16string_view name) {
  std::u16string out;
  bool pendingSpace = false;
  for (char16_t c : name) {
    if (isWhiteSpace(c)) {
      pendingSpace = true;
      continue;
    }
    if (pendingSpace) out += u"\\s+";
    pendingSpace = false;
    bool asciiAlnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    // A backslash makes ASCII punctuation literal, but before a letter or digit it could start an
    // escape, so those are left bare. "R&D  Team" becomes "R\&D\s+Team".
    if (c < 0x80 && !asciiAlnum) out.push_back(u'\\');
    out.push_back(c);
  }
  return toUtf8(out);
}

// Patterns stay well inside what the pattern engine compiles; names past this
// budget (the shortest, as names are tried longest first) are not looked for.
constexpr std::size_t kNamePatternBudget = 4000;

// Returns the patterns for these calendars, or null when there is no usable name. The pointer
// refers to a single cache entry per thread, so a later call on that thread with a different list
// replaces the patterns behind it.
const NamePatterns* namePatterns(const std::vector<CalendarCandidate>& calendars) {
  std::vector<std::u16string> names;
  for (const auto& c : calendars) {
    std::u16string name(trimmed(toUtf16(c.name)));
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(std::move(name));
  }
  if (names.empty()) return nullptr;
  // Alternation takes the first name that fits, so longer names must come first: with "Family"
  // ahead of "Family Trips", the text "Family Trips" would yield only "Family".
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::string alternatives;
  for (const auto& name : names) {
    std::string escaped = escapedName(name);
    // The budget counts UTF-8 bytes of escaped text plus the separator. A name that does not fit
    // is skipped without ending the loop, since a shorter one may still fit.
    if (alternatives.size() + escaped.size() + 1 > kNamePatternBudget) continue;
    if (!alternatives.empty()) alternatives += '|';
    alternatives += escaped;
  }
  if (alternatives.empty()) return nullptr;
  thread_local NamePatterns cache;
  if (cache.stretch && cache.key == alternatives) return &cache;
  // The "@" in the lookbehind keeps a name that directly follows an "@" from being read as a bare
  // name.
  const std::string before = "(?<![\\p{L}\\p{N}@])";
  const std::string after = "(?![\\p{L}\\p{N}])";
  cache.key = alternatives;
  // Group 1 is one name; (?1) matches another one without repeating the list.
  cache.stretch = std::make_unique<Pattern>(before + "(" + alternatives + ")(?:\\s*(?:\\+|&|,|" +
                                            wordStart() + "and" + wordEnd() + ")\\s*(?1))*" + after);
  cache.name = std::make_unique<Pattern>(before + "(?:" + alternatives + ")" + after);
  return &cache;
}

}  // namespace

// The match holds offsets only, and its text is already blanked on return. A caller that needs the
// text of a group must copy text() before calling; the offsets stay valid in that copy because
// blanking keeps the length.
std::optional<PatternMatch> QueryScanner::take(const Pattern& pattern, std::size_t from) {
  auto m = pattern.find(s_, from);
  if (m) blank(m->start, m->end);
  return m;
}

// Both ends are clamped, so a range past the end is cut to the text and a reversed one changes
// nothing.
void QueryScanner::blank(std::size_t a, std::size_t b) {
  b = std::min(b, s_.size());
  for (std::size_t i = std::min(a, b); i < b; ++i) s_[i] = u' ';
}

// Overwrites the four digits around a fixed colon: 870 gives 1, 4, 3, 0 and so "14:30". Negative
// input counts as 0.
std::string formatMinutesOfDay(int minutes) {
  if (minutes >= 1440) return "24:00";
  minutes = std::max(minutes, 0);
  std::string out = "00:00";
  out[0] = static_cast<char>('0' + minutes / 600);
  out[1] = static_cast<char>('0' + minutes / 60 % 10);
  out[3] = static_cast<char>('0' + minutes % 60 / 10);
  out[4] = static_cast<char>('0' + minutes % 10);
  return out;
}

// Reads the whole trimmed text or nothing: one or two digits, an optional colon with two more
// digits, then an optional meridiem. Anything left over makes the time unreadable, so "930" fails
// on its third digit.
std::optional<int> minutesOfDay(std::u16string_view time, std::optional<int> earlier) {
  std::string t = lowerAscii(trimmed(time));
  if (t == "noon") return 720;
  if (t == "midnight") return 1440;
  std::size_t i = 0;
  int hour = 0;
  int digits = 0;
  while (i < t.size() && digits < 2 && t[i] >= '0' && t[i] <= '9') {
    hour = hour * 10 + (t[i++] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  int minute = 0;
  if (i < t.size() && t[i] == ':') {
    // Both characters after the colon must exist and be digits, so "9:3" is refused.
    if (i + 3 > t.size() || t[i + 1] < '0' || t[i + 1] > '9' || t[i + 2] < '0' || t[i + 2] > '9') {
      return std::nullopt;
    }
    minute = (t[i + 1] - '0') * 10 + (t[i + 2] - '0');
    i += 3;
  }
  while (i < t.size() && isWhiteSpace(static_cast<char16_t>(t[i]))) ++i;
  std::string meridiem = t.substr(i);
  if (!meridiem.empty() && meridiem != "am" && meridiem != "pm" && meridiem != "a" && meridiem != "p") {
    return std::nullopt;
  }
  if (hour > 24 || minute > 59) return std::nullopt;
  bool pm = meridiem == "p" || meridiem == "pm";
  bool am = meridiem == "a" || meridiem == "am";
  // Twelve is the exception on both sides: 12pm stays at 720 and 12am becomes 0. An hour already
  // above 12 is not shifted by pm.
  if (pm && hour < 12) hour += 12;
  if (am && hour == 12) hour = 0;
  int value = hour * 60 + minute;
  // Lets the second time of a pair follow the first: in "between 9 and 5", 5 is 300, not after
  // 540, so it becomes 1020, which is 17:00. An equal time moves too, so "9 to 9" ends at 21:00.
  if (meridiem.empty() && earlier && hour < 12 && value <= *earlier) value += 720;
  return value;
}

// Tries the fixed phrases first, because kHours would take the "an hour" inside "half an hour" or
// "an hour and a half" and answer 60. Hours come before minutes so that "1h 30m" is read as one
// 90-minute duration instead of 30.
std::optional<int> parseDuration(QueryScanner& scanner) {
  static const Pattern kHourAndAHalf(wordStart() + "(?:(?:a|an)\\s+)?hour\\s+and\\s+a\\s+half");
  static const Pattern kHalfAnHour(wordStart() + "half\\s+(?:(?:a|an)\\s+)?hour");
  static const Pattern kHours(
      wholeWord("([0-9]+(?:\\.[0-9]+)?|a|an|one|two|three|four|five|six)\\s*(?:h|hr|hrs|hour|hours)"
                "(?:\\s*(?:and\\s+)?([0-9]{1,2})\\s*(?:m|min|mins|minute|minutes))?"));
  static const Pattern kMinutes(wholeWord("([0-9]{1,3})\\s*(?:m|min|mins|minute|minutes)"));
  if (scanner.take(kHourAndAHalf)) return 90;
  if (scanner.take(kHalfAnHour)) return 30;
  std::u16string before = scanner.text();
  if (auto m = scanner.take(kHours)) {
    std::u16string_view number = m->group(before, 1);
    double hours = 0;
    if (auto word = queryNumber(number)) {
      hours = static_cast<double>(*word);
    } else {
      // Reached when queryNumber cannot read the number, as with the decimal point in "1.5", which
      // gives 1.5 hours and so 90 minutes.
      hours = std::strtod(toUtf8(number).c_str(), nullptr);
    }
    double minutes = m->has(2) ? std::strtod(toUtf8(m->group(before, 2)).c_str(), nullptr) : 0;
    double total = std::floor(hours * 60 + minutes + 0.5);
    // The digit run before "h" has no length limit, so the total is capped to a value that fits an
    // int before the cast.
    if (total > 1e9) total = 1e9;
    return static_cast<int>(total);
  }
  // The pattern admits one to three digits here, so queryNumber has a value and it fits an int. "0
  // min" returns 0, which parseQuery replaces by 60 with a warning.
  if (auto m = scanner.take(kMinutes)) return static_cast<int>(*queryNumber(m->group(before, 1)));
  return std::nullopt;
}

// The first form found wins, in the order between, after, before, part of day. A phrase is blanked
// even when its times turn out unusable, so it does not reach the range reader or the leftover
// words.
std::optional<TimeWindow> parseTimeWindow(QueryScanner& scanner) {
  const std::string time = "(noon|midnight|[0-9]{1,2}(?::[0-9]{2})?(?:\\s*(?:am|pm|a|p))?)";
  static const Pattern kBetween(wholeWord("(?:between|from)\\s+" + time + "\\s+(?:and|to|-)\\s+" + time));
  static const Pattern kAfter(wholeWord("after\\s+" + time));
  static const Pattern kBefore(wholeWord("(?:before|until|by)\\s+" + time));
  static const Pattern kPartOfDay(wholeWord("(morning|afternoon|evening)s?"));
  std::u16string before = scanner.text();
  if (auto m = scanner.take(kBetween)) {
    auto from = minutesOfDay(m->group(before, 1));
    auto to = from ? minutesOfDay(m->group(before, 2), from) : std::nullopt;
    // A window cannot run past midnight: "between 5pm and 9am" gives 1020 and 540 and so no
    // window, without trying the other forms.
    if (!from || !to || *to <= *from) return std::nullopt;
    return TimeWindow{formatMinutesOfDay(*from), formatMinutesOfDay(*to)};
  }
  if (auto m = scanner.take(kAfter)) {
    if (auto from = minutesOfDay(m->group(before, 1))) return TimeWindow{formatMinutesOfDay(*from), "24:00"};
  }
  before = scanner.text();
  if (auto m = scanner.take(kBefore)) {
    if (auto to = minutesOfDay(m->group(before, 1))) return TimeWindow{"00:00", formatMinutesOfDay(*to)};
  }
  before = scanner.text();
  if (auto m = scanner.take(kPartOfDay)) {
    // Setting bit 0x20 lowers an ASCII letter, so the first letter alone tells morning, afternoon
    // and evening apart whatever their case.
    char16_t first = static_cast<char16_t>(before[m->groupStart(1)] | 0x20);
    if (first == u'm') return TimeWindow{"06:00", "12:00"};
    if (first == u'a') return TimeWindow{"12:00", "17:00"};
    return TimeWindow{"17:00", "22:00"};
  }
  return std::nullopt;
}

// Tries the explicit forms from counted spans to weekdays and leaves the rest to the casual date
// parser. All results are built from the start of today in the zone of now, except a casual date,
// which is built from its own fields.
std::optional<QueryRange> parseRange(QueryScanner& scanner, const ZonedDateTime& now) {
  static const Pattern kNextAmount(
      wholeWord("(?:(?:in|over|within|during)\\s+)?(?:the\\s+)?next\\s+([0-9]{1,3}|a|an|one|two|three|four|"
                "five|six|seven|"
                "ten|fourteen|thirty)\\s+(day|days|week|weeks|month|months)"));
  static const Pattern kDayWord(wholeWord("(today|tonight|tomorrow|yesterday)"));
  static const Pattern kPeriod(wholeWord("(this|next|last)\\s+(week|month|weekend|year)"));
  static const Pattern kWeekday(wholeWord(
      "(?:(next|this)\\s+)?(monday|mon|tuesday|tues|tue|wednesday|weds|wed|thursday|thurday|thurs|thur|thu|"
      "friday|fri|saturday|sat|sunday|sun)"));
  const ZonedDateTime today = now.startOfDay();

  // One copy serves all the patterns below: a take that finds nothing leaves the text unchanged,
  // and the first that matches ends the function.
  std::u16string before = scanner.text();
  if (auto m = scanner.take(kNextAmount)) {
    long long n = queryNumber(m->group(before, 1)).value_or(1);
    std::string unit = lowerAscii(m->group(before, 2));
    if (unit.back() == 's') unit.pop_back();
    // A counted span runs from today, unlike the calendar periods below: on a Wednesday "next 1
    // week" starts that day, while "next week" starts the following Monday.
    ZonedDateTime end = unit == "day"    ? today.plusDays(n)
                        : unit == "week" ? today.plusWeeks(n)
                                         : today.plusMonths(n);
    std::string label = "next " + std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    return QueryRange{toInstantString(today), toInstantString(end), label};
  }
  if (auto m = scanner.take(kDayWord)) {
    std::string word = lowerAscii(m->group(before, 1));
    if (word == "tomorrow") return dayRange(today.plusDays(1).startOfDay(), word);
    if (word == "yesterday") return dayRange(today.plusDays(-1).startOfDay(), word);
    return dayRange(today, "today");
  }
  if (auto m = scanner.take(kPeriod)) {
    std::string which = lowerAscii(m->group(before, 1));
    std::string period = lowerAscii(m->group(before, 2));
    int offset = which == "this" ? 0 : which == "next" ? 1 : -1;
    std::string label = which + " " + period;
    if (period == "week") {
      // Weekdays run from 1 for Monday to 7 for Sunday, so 1 - weekday steps back to this week's
      // Monday. On Wednesday 2026-12-23 that is -2 days, to the 21st, and "next week" then starts
      // on the 28th.
      ZonedDateTime start = today.plusDays(1 - today.weekday()).plusWeeks(offset).startOfDay();
      return QueryRange{toInstantString(start), toInstantString(start.plusWeeks(1).startOfDay()), label};
    }
    if (period == "month") {
      // Moves to the first of the month before adding months, so a date such as the 31st never has
      // to be fitted into a shorter month.
      ZonedDateTime start = today.startOfMonth().plusMonths(offset).startOfMonth();
      return QueryRange{toInstantString(start), toInstantString(start.plusMonths(1).startOfMonth()), label};
    }
    if (period == "year") {
      ZonedDateTime start = today.startOfYear().plusYears(offset).startOfYear();
      return QueryRange{toInstantString(start), toInstantString(start.plusYears(1).startOfYear()), label};
    }
    // The weekend is Saturday and Sunday, ending at Monday's start. On a Wednesday Saturday is 6 -
    // 3 = 3 days ahead; on a Sunday it is yesterday, so "this weekend" still covers the current
    // one.
    int toSaturday = today.weekday() == 7 ? -1 : 6 - today.weekday();
    ZonedDateTime start = today.plusDays(toSaturday).plusWeeks(offset).startOfDay();
    return QueryRange{toInstantString(start), toInstantString(start.plusDays(2).startOfDay()), label};
  }
  if (auto m = scanner.take(kWeekday)) {
    auto code = weekdayCode(m->group(before, 2));
    static constexpr std::array<std::string_view, 7> kCodes{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    int target = 1;
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
      if (code && kCodes[i] == *code) target = static_cast<int>(i) + 1;
    }
    // Adding 7 keeps the remainder from going negative: from Wednesday (3) to Monday (1) is (1 - 3
    // + 7) % 7 = 5 days. The weekday of today itself gives 0.
    int ahead = (target - today.weekday() + 7) % 7;
    // "next" changes the result only when today is that weekday: on a Friday "next friday" is a
    // week away, on a Wednesday it is the Friday two days ahead.
    if (ahead == 0 && m->has(1) && lowerAscii(m->group(before, 1)) == "next") ahead = 7;
    ZonedDateTime day = today.plusDays(ahead).startOfDay();
    return dayRange(day, toIsoDate(day));
  }
  // Relative expressions are resolved against the wall clock of now in its own zone.
  CivilDateTime reference{now.year(), now.month(), now.day(), now.hour(), now.minute(), now.second()};
  for (const DateExpression& e : parseCasualDates(scanner.text(), reference)) {
    // An expression that states neither a day nor a month, such as a mere time, does not set a
    // range. The first one that does is used.
    if (!e.start.day.certain && !e.start.month.certain) continue;
    std::u16string_view text(e.text);
    std::size_t lead = 0;
    while (lead < text.size() && isWhiteSpace(text[lead])) ++lead;
    std::size_t length = trimmed(text).size();
    scanner.blank(e.index + lead, e.index + lead + length);
    ZonedDateTime day =
        zonedFromFields(e.start.year.value, e.start.month.value, e.start.day.value, now.zone());
    return dayRange(day, toIsoDate(day));
  }
  return std::nullopt;
}

// Blanks every mention, even one that yields no names; if none yields a name, the result is the
// same as for no mention.
std::optional<std::vector<std::string>> findCalendarMentions(QueryScanner& scanner) {
  // The lookbehind keeps an "@" in the middle of an address-like word from starting a mention.
  static const Pattern kMention("(?<![A-Za-z0-9_.])" + pieces::mention());
  std::vector<std::string> names;
  bool found = false;
  // Nothing before the last mention's start can match later: blanking a mention
  // only changes what follows it (an "@" right after it may now stand alone).
  std::size_t from = 0;
  while (auto m = kMention.find(scanner.text(), from)) {
    found = true;
    from = m->start;
    // This view points into the scanner's own buffer, so the names must be split off before blank
    // overwrites it. The + 1 skips the "@".
    std::u16string_view body =
        std::u16string_view(scanner.text()).substr(m->start + 1, m->end - m->start - 1);
    for (auto& name : splitMentionNames(body.substr(0, stripTrailingNamePunctuation(body)))) {
      names.push_back(std::move(name));
    }
    scanner.blank(m->start, m->end);
  }
  if (!found || names.empty()) return std::nullopt;
  return names;
}

// Works in two passes: the stretch pattern finds and blanks the whole joined run, then the name
// pattern picks the single names out of its copy. "Family+Work" gives "Family" and "Work", spelled
// as typed; matching them to calendars is left to resolveCalendarNames.
std::optional<std::vector<std::string>> findCalendarNames(QueryScanner& scanner,
                                                          const std::vector<CalendarCandidate>& calendars) {
  const NamePatterns* patterns = namePatterns(calendars);
  if (!patterns) return std::nullopt;
  std::u16string before = scanner.text();
  auto stretch = scanner.take(*patterns->stretch);
  if (!stretch) return std::nullopt;
  std::u16string_view text =
      std::u16string_view(before).substr(stretch->start, stretch->end - stretch->start);
  std::vector<std::string> names;
  for (const auto& m : patterns->name->findAll(text)) names.push_back(toUtf8(collapsed(m.group(text, 0))));
  if (names.empty()) return std::nullopt;
  return names;
}

ParsedQuery parseQuery(std::string_view input, const QueryOptions& options) {
  // 1. The zone and now; the text in NFC.
  TimeZone zone = assertZone(options.timeZone);
  ZonedDateTime now = parseInstant(options.now, zone);
  std::u16string text = nfc(input);
  QueryScanner scanner(text);
  ParsedQuery parsed;
  Query& query = parsed.query;
  std::vector<std::string>& warnings = parsed.warnings;

  // 2. What kind of question.
  const bool freeTime = isFreeTimeQuestion(text);
  const bool agenda = isAgendaQuestion(text);

  // 3. Calendar names.
  std::optional<std::vector<std::string>> names = findCalendarMentions(scanner);
  // Bare names are tried only for these two kinds. In a text search a word such as "work" may be
  // what the user is looking for, so it stays in the text.
  if (!names && (freeTime || agenda)) names = findCalendarNames(scanner, options.calendars);
  if (names) {
    CalendarRefs refs = resolveCalendarNames(*names, options.calendars);
    for (const auto& name : refs.unresolved) warnings.push_back("unknown-calendar: " + quoted(name));
    for (const auto& a : refs.ambiguous) {
      warnings.push_back("ambiguous-calendar: " + quoted(a.name) + " matches " +
                         std::to_string(a.candidates.size()) + " calendars");
    }
    // Set even when no name was resolved, so a question that named calendars stays distinct from
    // one that named none.
    query.calendars = std::move(refs);
  }

  // 4. Duration and daily window of a free-time question.
  std::optional<int> duration;
  std::optional<TimeWindow> window;
  // These run before parseRange so that their numbers and times are gone before the casual date
  // parser sees the text. Other kinds of question keep such phrases.
  if (freeTime) {
    duration = parseDuration(scanner);
    window = parseTimeWindow(scanner);
  }

  // 5. The range.
  std::optional<QueryRange> range = parseRange(scanner, now);
  // 6. What is left.
  std::u16string leftover = leftoverWords(scanner.text());
  const ZonedDateTime today = now.startOfDay();

  // 7. Free time.
  if (freeTime) {
    if (!duration) {
      warnings.emplace_back("assumed-duration: no duration given, using 60 minutes");
      duration = 60;
    } else if (*duration <= 0) {
      warnings.emplace_back("invalid-duration: using 60 minutes");
      duration = 60;
    }
    if (!range) {
      // Starts at today's midnight, not at now, and covers seven calendar days including today.
      range =
          QueryRange{toInstantString(today), toInstantString(today.plusDays(7).startOfDay()), "next 7 days"};
    }
    if (!leftover.empty()) warnings.push_back("ignored-text: " + quoted(toUtf8(leftover)));
    query.kind = "free-slots";
    query.durationMinutes = *duration;
    query.range = std::move(range);
    query.window = std::move(window);
    return parsed;
  }

  // 8. Agenda.
  if (agenda || (leftover.empty() && (names || range))) {
    if (!range) range = dayRange(today, "today");
    query.kind = "agenda";
    query.range = std::move(range);
    if (!leftover.empty()) query.text = toUtf8(leftover);
    return parsed;
  }

  // 9. Text search.
  query.kind = "text";
  // Uses the scanner's text rather than leftover, so stop words and punctuation survive: "call to
  // mom tomorrow" searches for "call to mom" within tomorrow's range.
  query.text = toUtf8(collapsed(scanner.text()));
  // The text is then an empty string, not null, and the query is still returned.
  if (query.text->empty()) warnings.emplace_back("empty-query");
  query.range = std::move(range);
  return parsed;
}

Json toJson(const QueryRange& range) {
  return Json{{"from", range.from}, {"to", range.to}, {"label", range.label}};
}

Json toJson(const TimeWindow& window) { return Json{{"start", window.start}, {"end", window.end}}; }

// The kind decides which keys appear. Optional parts are written as null rather than left out, so
// the keys of a kind do not depend on the question. Each branch returns, so the shared values are
// moved from at most once.
Json toJson(const Query& query) {
  Json calendars = query.calendars ? toJson(*query.calendars) : Json(nullptr);
  Json range = query.range ? toJson(*query.range) : Json(nullptr);
  Json text = query.text ? Json(*query.text) : Json(nullptr);
  if (query.kind == "free-slots") {
    return Json{{"kind", query.kind},
                {"calendars", std::move(calendars)},
                {"durationMinutes", query.durationMinutes},
                {"range", std::move(range)},
                {"window", query.window ? toJson(*query.window) : Json(nullptr)}};
  }
  if (query.kind == "agenda") {
    return Json{{"kind", query.kind},
                {"calendars", std::move(calendars)},
                {"range", std::move(range)},
                {"text", text}};
  }
  // Every kind other than the two above takes this shape.
  return Json{
      {"kind", query.kind}, {"text", text}, {"calendars", std::move(calendars)}, {"range", std::move(range)}};
}

Json toJson(const ParsedQuery& parsed) {
  return Json{{"query", toJson(parsed.query)}, {"warnings", parsed.warnings}};
}

}  // namespace elvane::nl
