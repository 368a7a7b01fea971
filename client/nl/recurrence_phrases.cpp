#include "client/nl/recurrence_phrases.h"

#include <array>

#include "client/nl/pattern.h"

namespace elvane::nl {

namespace {

using pieces::wordEnd;
using pieces::wordStart;

const std::string& frequencyWord() {
  static const std::string s = "(?:hours|hour|days|day|weeks|week|months|month|years|year)";
  return s;
}

// "(NUMBER|other)" as one group.
const std::string& numberOrOther() {
  static const std::string s = "(" + pieces::number() + "|other)";
  return s;
}

std::string rowPattern(const std::string& body) { return wordStart() + "(?:" + body + ")" + wordEnd(); }

std::optional<std::string_view> frequencyOf(std::string_view unit) {
  if (unit == "hours") return "HOURLY";
  if (unit == "days") return "DAILY";
  if (unit == "weeks") return "WEEKLY";
  if (unit == "months") return "MONTHLY";
  if (unit == "years") return "YEARLY";
  return std::nullopt;
}

bool isOther(std::u16string_view word) {
  return word.size() == 5 && (word[0] | 0x20) == u'o' && (word[1] | 0x20) == u't' &&
         (word[2] | 0x20) == u'h' && (word[3] | 0x20) == u'e' && (word[4] | 0x20) == u'r';
}

// No number: no interval; "other": 2; otherwise the number's value.
std::optional<long long> intervalOf(const PatternMatch& m, std::u16string_view view, std::size_t group) {
  if (!m.has(group)) return std::nullopt;
  std::u16string_view word = m.group(view, group);
  if (isOther(word)) return 2;
  return parseNumberWord(word);
}

void setInterval(RecurrenceParts& parts, std::optional<long long> interval) {
  if (interval && *interval > 1) parts.set("INTERVAL", std::to_string(*interval));
}

// The leading digits of "15th" or "03": their value as text ("15", "3").
std::string dayNumber(std::u16string_view text) {
  long long n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    n = n * 10 + (c - u'0');
  }
  return std::to_string(n);
}

std::string joined(const std::vector<std::string>& codes) {
  std::string out;
  for (const auto& code : codes) {
    if (!out.empty()) out += ',';
    out += code;
  }
  return out;
}

using Phrase = std::optional<RecurrencePhrase>;

Phrase rrule(std::initializer_list<std::pair<std::string_view, std::string>> values) {
  RecurrencePhrase phrase;
  for (const auto& [name, value] : values) phrase.parts.set(name, value);
  return phrase;
}

// every! 2 weeks; every 3 days after completion.
Phrase afterCompletion(const PatternMatch& m, std::u16string_view view) {
  auto unit = unitOf(m.group(view, 2));
  std::optional<long long> n = m.has(1) ? parseNumberWord(m.group(view, 1)) : std::optional<long long>(1);
  if (!unit || !n) return std::nullopt;
  RecurrencePhrase phrase;
  phrase.kind = RecurrencePhrase::Kind::AfterCompletion;
  phrase.every.add(*unit, *n);
  return phrase;
}

// every first Monday; the last Friday of the month.
Phrase monthlyByWeekday(const PatternMatch& m, std::u16string_view view) {
  auto ordinal = ordinalValue(m.group(view, 1));
  auto code = weekdayCode(m.group(view, 2));
  if (!ordinal || !code) return std::nullopt;
  return rrule({{"FREQ", "MONTHLY"}, {"BYDAY", std::to_string(*ordinal) + std::string(*code)}});
}

// every other month on the 15th / on the last day.
Phrase monthlyOnDayWithInterval(const PatternMatch& m, std::u16string_view view) {
  Phrase phrase = rrule({{"FREQ", "MONTHLY"}});
  setInterval(phrase->parts, intervalOf(m, view, 1));
  phrase->parts.set("BYMONTHDAY", m.has(2) ? dayNumber(m.group(view, 2)) : "-1");
  return phrase;
}

// the 15th of every month; every last day of the month.
Phrase monthlyOnDay(const PatternMatch& m, std::u16string_view view) {
  return rrule({{"FREQ", "MONTHLY"}, {"BYMONTHDAY", m.has(1) ? dayNumber(m.group(view, 1)) : "-1"}});
}

// every year on March 3; every March 3rd (month in group 1, day in group 2).
Phrase yearlyMonthThenDay(const PatternMatch& m, std::u16string_view view) {
  auto month = monthNumber(m.group(view, 1));
  if (!month) return std::nullopt;
  return rrule(
      {{"FREQ", "YEARLY"}, {"BYMONTH", std::to_string(*month)}, {"BYMONTHDAY", dayNumber(m.group(view, 2))}});
}

// every 3rd of March (day in group 1, month in group 2).
Phrase yearlyDayThenMonth(const PatternMatch& m, std::u16string_view view) {
  auto month = monthNumber(m.group(view, 2));
  if (!month) return std::nullopt;
  return rrule(
      {{"FREQ", "YEARLY"}, {"BYMONTH", std::to_string(*month)}, {"BYMONTHDAY", dayNumber(m.group(view, 1))}});
}

Phrase weekdaysOnly(const PatternMatch&, std::u16string_view) {
  return rrule({{"FREQ", "WEEKLY"}, {"BYDAY", "MO,TU,WE,TH,FR"}});
}

Phrase weekendsOnly(const PatternMatch&, std::u16string_view) {
  return rrule({{"FREQ", "WEEKLY"}, {"BYDAY", "SA,SU"}});
}

// every 2 weeks on Mon and Thu; biweekly on friday.
Phrase weeklyOnDaysWithInterval(const PatternMatch& m, std::u16string_view view) {
  Phrase phrase = rrule({{"FREQ", "WEEKLY"}});
  setInterval(phrase->parts, m.has(2) ? std::optional<long long>(2) : intervalOf(m, view, 1));
  phrase->parts.set("BYDAY", joined(weekdayCodes(m.group(view, 3))));
  return phrase;
}

// every [other] Monday, Thursday.
Phrase weeklyOnDays(const PatternMatch& m, std::u16string_view view) {
  Phrase phrase = rrule({{"FREQ", "WEEKLY"}});
  if (m.has(1)) setInterval(phrase->parts, 2);
  phrase->parts.set("BYDAY", joined(weekdayCodes(m.group(view, 2))));
  return phrase;
}

// every [N | other] day / week / month / year / hour.
Phrase everyFrequency(const PatternMatch& m, std::u16string_view view) {
  auto unit = unitOf(m.group(view, 2));
  auto freq = unit ? frequencyOf(*unit) : std::nullopt;
  if (!freq) return std::nullopt;
  Phrase phrase = rrule({{"FREQ", std::string(*freq)}});
  setInterval(phrase->parts, intervalOf(m, view, 1));
  return phrase;
}

// on Mondays; tuesdays and thursdays; tues.
Phrase pluralWeekdays(const PatternMatch& m, std::u16string_view view) {
  return rrule({{"FREQ", "WEEKLY"}, {"BYDAY", joined(weekdayCodes(m.group(view, 0)))}});
}

// hourly, daily, weekly, biweekly, fortnightly, monthly, quarterly, yearly, annually.
Phrase frequencyAdverb(const PatternMatch& m, std::u16string_view view) {
  std::u16string_view word = m.group(view, 0);
  char16_t first = static_cast<char16_t>(word.front() | 0x20);
  char16_t second = word.size() > 1 ? static_cast<char16_t>(word[1] | 0x20) : 0;
  if (first == u'b' || first == u'f') return rrule({{"FREQ", "WEEKLY"}, {"INTERVAL", "2"}});
  if (first == u'q') return rrule({{"FREQ", "MONTHLY"}, {"INTERVAL", "3"}});
  if (first == u'a' || first == u'y') return rrule({{"FREQ", "YEARLY"}});
  if (first == u'h') return rrule({{"FREQ", "HOURLY"}});
  if (first == u'd') return rrule({{"FREQ", "DAILY"}});
  if (first == u'w') return rrule({{"FREQ", "WEEKLY"}});
  if (first == u'm' && second == u'o') return rrule({{"FREQ", "MONTHLY"}});
  return std::nullopt;
}

struct Row {
  Pattern pattern;
  Phrase (*build)(const PatternMatch&, std::u16string_view);
};

const std::array<Row, 18>& phraseRows() {
  const std::string& number = pieces::number();
  const std::string& freq = frequencyWord();
  const std::string day = "(" + pieces::dayOrdinal() + ")";
  const std::string month = "(" + pieces::month() + ")";
  const std::string suffix = "(?:st|nd|rd|th)?";
  static const std::array<Row, 18> rows{{
      // 1: every! 2 weeks
      {Pattern(rowPattern("every!\\s*(?:(" + number + ")\\s*)?" + wordStart() + "(" + freq + ")")),
       afterCompletion},
      // 2: every 3 days after completion
      {Pattern(
           rowPattern("every\\s+(?:(" + number + ")\\s+)?(" + freq +
                      ")\\s+(?:after|from)\\s+(?:(?:it's|its|it\\s+is|i|i'm|im|last|being)\\s+)?"
                      "(?:completion|completed|complete|done|finished|finish|finishing|completing|do\\s+it)"
                      "(?:\\s+it)?")),
       afterCompletion},
      // 3: every first Monday, the last Friday of the month
      {Pattern(rowPattern("(?:every(?:\\s+month\\s+on\\s+the)?|monthly\\s+on\\s+the|(?:on\\s+)?the)\\s+(" +
                          pieces::ordinal() + ")\\s+(" + pieces::weekday() +
                          ")(?:\\s+of\\s+(?:the|each|every)\\s+month)?")),
       monthlyByWeekday},
      // 4: every other month on the last day
      {Pattern(rowPattern("(?:every(?:\\s+" + numberOrOther() +
                          ")?\\s+(?:month|months)|monthly|each\\s+month)\\s+on\\s+the\\s+(?:" + day +
                          "|last\\s+day)")),
       monthlyOnDayWithInterval},
      // 5: the 15th of every month
      {Pattern(
           rowPattern("(?:on\\s+)?the\\s+(?:" + day + "|last\\s+day)\\s+(?:of\\s+)?(?:every|each)\\s+month")),
       monthlyOnDay},
      // 6: annually on Dec. 25th
      {Pattern(rowPattern("(?:every\\s+year|yearly|annually|each\\s+year)\\s+on\\s+" + month +
                          "\\.?\\s+([0-9]{1,2})" + suffix)),
       yearlyMonthThenDay},
      // 7: every March 3rd
      {Pattern(rowPattern("every\\s+" + month + "\\.?\\s+([0-9]{1,2})" + suffix)), yearlyMonthThenDay},
      // 8: every 3rd of March, every 25 dec
      {Pattern(rowPattern("every\\s+([0-9]{1,2})" + suffix + "\\s+(?:of\\s+)?" + wordStart() + month)),
       yearlyDayThenMonth},
      // 9: every 15th, every last day of the month
      {Pattern(rowPattern("every\\s+(?:" + day + "|last\\s+day)(?:\\s+of\\s+(?:the|each|every)\\s+month)?")),
       monthlyOnDay},
      // 10: every weekday
      {Pattern(rowPattern("(?:every|each)\\s+(?:weekday|week\\s*day)s?")), weekdaysOnly},
      // 11: every weekend
      {Pattern(rowPattern("(?:every|each)\\s+weekends?")), weekendsOnly},
      // 12: every 2 weeks on Mon and Thu, biweekly on friday (bi-weekly too, which the bare
      // adverb row also knows: otherwise its "weekly on" would be read here as every week)
      {Pattern(rowPattern("(?:every(?:\\s+" + numberOrOther() +
                          ")?\\s+(?:week|weeks)|weekly|(biweekly|bi-weekly|fortnightly))\\s+on\\s+(" +
                          pieces::weekdayList() + ")")),
       weeklyOnDaysWithInterval},
      // 13: every other tue, thu
      {Pattern(rowPattern("(?:every|each)(?:\\s+(other))?\\s+(" + pieces::weekdayList() + ")")),
       weeklyOnDays},
      // 14: every other week, every 3 hours
      {Pattern(rowPattern("every(?:\\s+" + numberOrOther() + ")?\\s+(" + freq + ")")), everyFrequency},
      // 15: tuesdays and thursdays
      {Pattern(rowPattern("(?:on\\s+)?" + pieces::pluralWeekday() + "(?:\\s*(?:,|&|" + wordStart() + "and" +
                          wordEnd() + ")\\s*(?:and\\s+)?" + pieces::pluralWeekday() + ")*")),
       pluralWeekdays},
      // 16: on weekdays
      {Pattern(rowPattern("(?:on\\s+)?(?:weekdays|week\\s*days)")), weekdaysOnly},
      // 17: weekends
      {Pattern(rowPattern("(?:on\\s+)?weekends")), weekendsOnly},
      // 18: quarterly
      {Pattern(rowPattern(
           "hourly|daily|weekly|biweekly|bi-weekly|fortnightly|monthly|quarterly|yearly|annually")),
       frequencyAdverb},
  }};
  return rows;
}

}  // namespace

void RecurrenceParts::set(std::string_view name, std::string value) {
  for (auto& [n, v] : entries) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  entries.emplace_back(std::string(name), std::move(value));
}

std::optional<std::string> RecurrenceParts::get(std::string_view name) const {
  for (const auto& [n, v] : entries) {
    if (n == name) return v;
  }
  return std::nullopt;
}

Json toJson(const RecurrenceParts& parts) {
  Json out = Json::object();
  for (const auto& [name, value] : parts.entries) out[name] = value;
  return out;
}

namespace {

// Every row's phrase holds one of these words at a word start, so a line
// without any of them repeats on no row (most lines; this keeps them cheap).
bool mayHoldRecurrence(const std::u16string& view) {
  static const Pattern kKeyword(
      wordStart() +
      "(?:every|each|the|monthly|yearly|annually|weekly|biweekly|fortnightly|hourly|"
      "daily|quarterly|week|mondays|tuesdays|tues|wednesdays|thursdays|thurs|fridays|"
      "saturdays|sundays)");
  return kKeyword.test(view);
}

}  // namespace

std::optional<RecurrencePhrase> scanRecurrence(QuickAddScanner& scanner) {
  if (!mayHoldRecurrence(scanner.view())) return std::nullopt;
  for (const Row& row : phraseRows()) {
    auto m = firstFreeMatch(scanner, row.pattern);
    if (!m) continue;
    Phrase phrase = row.build(*m, scanner.view());
    if (!phrase) continue;
    scanner.consume("recurrence", m->start, m->end);
    return phrase;
  }
  return std::nullopt;
}

std::optional<long long> scanRepeatCount(QuickAddScanner& scanner) {
  static const Pattern kCount(wordStart() + "(?:for\\s+)?([0-9]{1,4})\\s+times" + wordEnd());
  auto m = firstFreeMatch(scanner, kCount);
  if (!m) return std::nullopt;
  long long count = std::stoll(std::string(dayNumber(m->group(scanner.view(), 1))));
  scanner.consume("recurrence-modifier", m->start, m->end);
  return count;
}

std::string formatRRule(const RecurrenceParts& parts) {
  static constexpr std::array<std::string_view, 7> kOrder{"FREQ",  "INTERVAL", "BYMONTH", "BYMONTHDAY",
                                                          "BYDAY", "COUNT",    "UNTIL"};
  std::string out;
  for (std::string_view name : kOrder) {
    auto value = parts.get(name);
    if (!value || value->empty()) continue;
    if (!out.empty()) out += ';';
    out += name;
    out += '=';
    out += *value;
  }
  return out;
}

}  // namespace elvane::nl
