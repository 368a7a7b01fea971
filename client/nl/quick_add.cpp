/*
 * Turns a typed line into a structured item by running passes in a fixed order over one shared
 * scanner, where a stretch claimed by one pass is no longer free for later date matches. Date
 * phrases are first gathered as candidates with half-open positions, then sorted by place and
 * given the role of due, series start or series end. The due and the recurrence are worked out
 * from those roles, and a rule's due is its next occurrence rather than the date as typed.
 * Placement reads the finished due, and the title comes last because it is what the passes left
 * over.
 */
#include "client/nl/quick_add.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>

#include "client/nl/casual_dates.h"
#include "client/nl/engine_error.h"
#include "client/nl/pattern.h"
#include "client/nl/recurrence.h"
#include "client/nl/recurrence_phrases.h"
#include "client/nl/rrule.h"
#include "client/nl/utf16.h"
#include "client/nl/zoned_time.h"

namespace elvane::nl {

namespace {

// Word edges are ASCII only: letters, digits and underscore. An accented letter next to a word
// therefore counts as an edge.
constexpr const char* kWordStart = "(?<![A-Za-z0-9_])";
constexpr const char* kWordEnd = "(?![A-Za-z0-9_])";

// Where a date candidate came from; candidates that start at the same place
// keep this order.
enum class Source { kCasual, kOrdinal, kEndOfPeriod };

// A date or time found in the line.
struct Candidate {
  // Half-open range in UTF-16 units of the scanner's line, with outer whitespace left out for
  // casual dates.
  std::size_t start = 0;
  std::size_t end = 0;
  Source source = Source::kCasual;
  // These may hold values the date parser only implied. hasTime decides whether the hour and
  // minute count.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  bool hasTime = false;
  bool hasDate = false;
  // Set for relative times such as "in 15 minutes". When present it overrides the fields above in
  // valueOf, timeOfDay and dateOf.
  std::optional<ZonedDateTime> exact;
};

// ---- text helpers ----

std::u16string nfc(std::u16string_view text) {
  // Text made up wholly of units below U+0300 is already in NFC, so the common plain line skips
  // the normaliser.
  bool plain = true;
  for (char16_t c : text) {
    if (c >= 0x300) {
      plain = false;
      break;
    }
  }
  if (plain) return std::u16string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  // If ICU cannot supply or run the normaliser, the line is parsed as typed instead of failing.
  if (U_FAILURE(status)) return std::u16string(text);
  // This constructor aliases the caller's buffer without copying, and false says it need not end
  // in a null. The source must not outlive text.
  icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
  icu::UnicodeString result = normalizer->normalize(source, status);
  if (U_FAILURE(status)) return std::u16string(text);
  return std::u16string(result.getBuffer(), static_cast<std::size_t>(result.length()));
}

// Folds ASCII only, one unit to one unit, so positions never shift.
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Only text is folded, so word must be given in lower-case ASCII.
bool equalsIgnoringCase(std::u16string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != static_cast<char16_t>(word[i])) return false;
  }
  return true;
}

// [first, last) of the non-blank part of text[from, to).
void trimRange(std::u16string_view text, std::size_t& from, std::size_t& to) {
  while (from < to && isWhiteSpace(text[from])) ++from;
  while (to > from && isWhiteSpace(text[to - 1])) --to;
}

// A four-digit year gives ten characters, which is the YYYY-MM-DD form TimeValue::ofDate is
// handed.
std::string dateText(int year, int month, int day) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

std::string inQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return out;
}

// Words whose result on its own is no date for quick add.
bool isSkippedWord(std::u16string_view text) {
  // Compared with the whole trimmed phrase, in lower case. A lone "may" or "sun" stays in the
  // title, while a longer phrase such as "sun 3pm" is not dropped here.
  static constexpr std::string_view kWords[] = {
      "sun", "mon",    "tue",  "tues",    "wed",       "thu",      "thur",     "thurs",    "fri",   "sat",
      "now", "second", "sec",  "today's", "weekend",   "weekends", "january",  "february", "march", "april",
      "may", "june",   "july", "august",  "september", "october",  "november", "december", "jan",   "feb",
      "mar", "apr",    "jun",  "jul",     "aug",       "sept",     "sep",      "oct",      "nov",   "dec",
  };
  for (std::string_view w : kWords) {
    if (equalsIgnoringCase(text, w)) return true;
  }
  return false;
}

// Whether text holds one of the words that give a time of day on their own.
bool holdsTimeWord(std::u16string_view text) {
  // Compiled once, on the first call. Words must be whole, so "afternoons" does not match.
  static const Pattern kTimeWords(std::string(kWordStart) +
                                  "(?:tonight|morning|afternoon|evening|noon|midnight)" + kWordEnd);
  return kTimeWords.test(text);
}

// Whether text ends with one of the words (a whole word, letter case ignored),
// optionally followed by whitespace and "on" when onAllowed, then whitespace.
// Reads backwards from the end, so the cost does not grow with the text.
bool endsWithWord(std::u16string_view text, std::initializer_list<std::string_view> words, bool onAllowed) {
  // Trace for "run starting on " with onAllowed: the trailing space is skipped, "starting" does
  // not end there but "on" does, the space before "on" is skipped, and "starting" is then found.
  std::size_t end = text.size();
  const auto skipSpace = [&](std::size_t& at) {
    const std::size_t from = at;
    while (at > 0 && isWhiteSpace(text[at - 1])) --at;
    return at < from;
  };
  const auto wordBefore = [&](std::size_t at, std::string_view word) {
    if (at < word.size()) return false;
    const std::size_t from = at - word.size();
    if (!equalsIgnoringCase(text.substr(from, word.size()), word)) return false;
    // The word must open the text or follow a non-word character, so "wuntil " does not count as
    // "until".
    return from == 0 || !isAsciiWordChar(text[from - 1]);
  };
  // At least one whitespace must separate the word from what follows. Empty text fails here too.
  if (!skipSpace(end)) return false;
  for (std::string_view word : words) {
    if (wordBefore(end, word)) return true;
  }
  if (!onAllowed || !wordBefore(end, "on")) return false;
  // Steps back over the two letters of "on".
  std::size_t beforeOn = end - 2;
  if (!skipSpace(beforeOn)) return false;
  for (std::string_view word : words) {
    if (wordBefore(beforeOn, word)) return true;
  }
  return false;
}

// Whether text holds an "e" directly followed by one of next (letter case
// ignored): a cheap test that rules out a phrase before its pattern runs.
bool holdsEFollowedBy(std::u16string_view text, std::u16string_view next) {
  // Writing the bound as i + 1 < size keeps empty text from wrapping below zero. The letters in
  // next must be lower case.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (lower(text[i]) != u'e') continue;
    if (next.find(lower(text[i + 1])) != std::u16string_view::npos) return true;
  }
  return false;
}

bool holdsDigit(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// ---- candidates ----

Candidate fromComponents(const DateComponents& c, std::size_t start, std::size_t end) {
  // Copies each value whether it is certain or implied. hasTime and hasDate stay false until the
  // caller sets them.
  Candidate k;
  k.start = start;
  k.end = end;
  k.year = c.year.value;
  k.month = c.month.value;
  k.day = c.day.value;
  k.hour = c.hour.value;
  k.minute = c.minute.value;
  return k;
}

// A date with neither a certain date nor a time counts as having a date.
void settleDate(Candidate& k, const DateComponents& c) {
  // Reads hasTime, so that must be set first. "3pm", with only its hour certain, gets a time but
  // no date, which keeps it from fixing a series' start day.
  k.hasDate = c.day.certain || c.weekday.certain || c.month.certain || !k.hasTime;
}

// Parses one line once: run() moves the result out. The options and the zone are held by reference
// and must outlive the object, while now and the scanner are owned.
class QuickAddParser {
 public:
  QuickAddParser(std::u16string text, const QuickAddOptions& options, const TimeZone& zone,
                 const ZonedDateTime& now)
      : options_(options), zone_(zone), now_(now), scanner_(std::move(text)) {}

  QuickAddResult run() {
    result_.dependencies = scanDependencies(scanner_);
    // Comes after the dependency pass, so what it protects was still open to that pass but is
    // closed to the later ones.
    protectQuotes(scanner_);
    result_.priority = scanPriority(scanner_, result_.warnings);
    result_.project = scanProject(scanner_, result_.warnings);
    std::optional<PlacementPhrase> placement = scanPlacement(scanner_);
    std::optional<std::vector<std::string>> mention = scanCalendarMention(scanner_, result_.warnings);
    result_.nag = scanNag(scanner_);
    recurrence_ = scanRecurrence(scanner_);
    // A repeat count is looked for only with an RRULE recurrence, since only assembleRRule uses
    // it.
    if (recurrence_ && recurrence_->isRRule()) repeatCount_ = scanRepeatCount(scanner_);
    // Must come before casualCandidates: it protects its stretch, so the general date parser
    // cannot claim part of "end of the month" as a second date.
    std::optional<Candidate> endOfPeriod = endOfPeriodCandidate();
    std::vector<Candidate> candidates = casualCandidates();
    addOrdinalCandidate(candidates);
    if (endOfPeriod) candidates.push_back(*endOfPeriod);
    assignRoles(candidates);
    // Needs the roles from assignRoles, and must precede resolvePlacement, which takes its day
    // from result_.due.
    assembleDue();
    resolveCalendars(mention);
    resolvePlacement(placement);
    buildTitle();
    return std::move(result_);
  }

 private:
  // ---- end of period: "end of week", "by eod", "due end of the month" ----
  std::optional<Candidate> endOfPeriodCandidate() {
    // Group 1 is the spelled-out period and group 2 the short form; exactly one of them matches.
    static const Pattern kEndOfPeriod(
        std::string(kWordStart) +
        R"((?:(?:due|by|before)\s+)?(?:(?:the\s+)?end\s+of\s+(?:(?:the|this)\s+)?)"
        R"((day|week|month)|(eod|eow|eom)))" +
        kWordEnd);
    // Every form holds "end" or "eo".
    if (!holdsEFollowedBy(scanner_.view(), u"no")) return std::nullopt;
    auto m = firstFreeMatch(scanner_, kEndOfPeriod);
    if (!m) return std::nullopt;
    const std::u16string_view view = scanner_.view();
    char period = 'd';
    if (m->has(1)) {
      period = static_cast<char>(lower(m->group(view, 1)[0]));
    } else {
      // In the short forms the third letter names the period, so "eow" gives 'w', the same letter
      // "week" gives above.
      period = static_cast<char>(lower(m->group(view, 2)[2]));
    }
    const ZonedDateTime today = now_.startOfDay();
    ZonedDateTime day = today;
    // Days until the weekday numbered 5, today included: weekday 3 gives (5 - 3 + 7) % 7 = 2, and
    // weekday 6 gives 6. Adding 7 keeps the left side from going negative.
    if (period == 'w') day = today.plusDays((5 - today.weekday() + 7) % 7);
    if (period == 'm') day = today.withDate(today.year(), today.month(), today.daysInMonth());
    Candidate k;
    k.start = m->start;
    k.end = m->end;
    k.source = Source::kEndOfPeriod;
    k.year = day.year();
    k.month = day.month();
    k.day = day.day();
    k.hour = 17;
    k.minute = 0;
    // When the period ends today and 17:00 has been reached, the due moves to 23:59 so that it is
    // not already past. At 16:59 it is still 17:00; at 17:00 sharp it is 23:59.
    if (day.sameDay(today) && now_ >= zonedFromFields(k.year, k.month, k.day, 17, 0, 0, zone_)) {
      k.hour = 23;
      k.minute = 59;
    }
    k.hasTime = true;
    k.hasDate = true;
    // Only protects the stretch. It is consumed, and so leaves the title, when assignRoles gives
    // the candidate a role.
    scanner_.protect(m->start, m->end);
    return k;
  }

  // ---- casual dates ----
  std::vector<Candidate> casualCandidates() {
    // "@3pm" reads as a time: the "@" before a digit becomes a space.
    std::u16string view = scanner_.view();
    // One unit replaces one unit in this local copy, so positions in it still fit the scanner's
    // line.
    for (std::size_t i = 0; i + 1 < view.size(); ++i) {
      if (view[i] == u'@' && view[i + 1] >= u'0' && view[i + 1] <= u'9') view[i] = u' ';
    }
    const CivilDateTime& local = now_.local();
    // The date parser works in wall-clock fields of the user's zone, not in an instant.
    const CivilDateTime reference{local.year, local.month, local.day, local.hour, local.minute, local.second};
    std::vector<Candidate> out;
    for (const DateExpression& e : parseCasualDates(view, reference)) {
      std::size_t start = e.index;
      std::size_t end = e.index + e.text.size();
      trimRange(view, start, end);
      if (start >= end) continue;
      const std::u16string_view text(view.data() + start, end - start);
      if (isSkippedWord(text)) continue;
      // Drops a phrase that touches a stretch an earlier pass has taken or protected.
      if (!scanner_.free(start, end)) continue;
      // On success the split has already added its two candidates. Otherwise the range becomes a
      // single candidate made from its start, and its end is not used.
      if (e.end && splitAtUntil(view, e, start, end, reference, out)) continue;
      Candidate k = fromComponents(e.start, start, end);
      k.exact = relativeInstant(text);
      // A time counts when the hour was stated, when a word such as "tonight" implies it, or when
      // the phrase is an offset from now. settleDate below depends on this value.
      k.hasTime = e.start.hour.certain || holdsTimeWord(text) || k.exact.has_value();
      settleDate(k, e.start);
      out.push_back(k);
    }
    return out;
  }

  // "in 15 minutes", "in an hour": now plus that much elapsed time.
  std::optional<ZonedDateTime> relativeInstant(std::u16string_view text) const {
    // Anchored at both ends, so only a phrase that is wholly an offset matches; anything more
    // keeps the parser's own fields.
    static const Pattern kRelative(R"(^in\s+(\S+(?:\s+of)?)\s+(minutes|minute|mins|min|hours|hour|hrs|hr)$)");
    auto m = kRelative.find(text);
    if (!m) return std::nullopt;
    auto n = parseNumberWord(m->group(text, 1));
    if (!n) return std::nullopt;
    // The first letter of the unit is enough, as the hour forms all begin with h and the minute
    // forms with m.
    const bool hours = lower(m->group(text, 2)[0]) == u'h';
    return hours ? now_.plusHours(*n) : now_.plusMinutes(*n);
  }

  // A range with "until" becomes two candidates when both sides are there.
  bool splitAtUntil(std::u16string_view view, const DateExpression& e, std::size_t start, std::size_t end,
                    const CivilDateTime& reference, std::vector<Candidate>& out) {
    // For "9am until 5pm" at position 0 the match is [4, 9), so the left side trims to [0, 3) and
    // the right side to [10, 13).
    static const Pattern kUntil(std::string(kWordStart) + "until" + kWordEnd);
    const std::u16string_view text(view.data() + start, end - start);
    auto m = kUntil.find(text);
    if (!m) return false;
    std::size_t leftStart = start;
    std::size_t leftEnd = start + m->start;
    std::size_t rightStart = start + m->end;
    std::size_t rightEnd = end;
    while (leftEnd > leftStart && isWhiteSpace(view[leftEnd - 1])) --leftEnd;
    trimRange(view, rightStart, rightEnd);
    // With either side blank nothing is split, and returning before out is touched lets the caller
    // treat the range as one candidate.
    if (leftEnd == leftStart || rightStart >= rightEnd || !scanner_.free(rightStart, rightEnd)) return false;

    const std::u16string_view leftText(view.data() + leftStart, leftEnd - leftStart);
    // The left side is read again on its own, so its certain parts reflect only its own words; the
    // range's start serves if that finds nothing. The list needs a name because leftComponents may
    // refer into it.
    const auto own = parseCasualDates(leftText, reference);
    const DateComponents& leftComponents = own.empty() ? e.start : own.front().start;
    Candidate left = fromComponents(leftComponents, leftStart, leftEnd);
    left.hasTime = leftComponents.hour.certain || holdsTimeWord(leftText);
    settleDate(left, leftComponents);
    out.push_back(left);

    Candidate right = fromComponents(*e.end, rightStart, rightEnd);
    right.hasTime = e.end->hour.certain;
    // The end side counts as dated even when only its hour was stated, so settleDate is not used
    // here.
    right.hasDate = true;
    out.push_back(right);
    return true;
  }

  // ---- "the 15th": the next such day of a month, today included ----
  void addOrdinalCandidate(std::vector<Candidate>& candidates) {
    // The closing lookahead refuses "the 15th of", "the 15th every" and "the 15th each", where the
    // ordinal belongs to a longer phrase.
    static const Pattern kOrdinal(std::string(kWordStart) + R"((?:(?:on|by|due)\s+)?the\s+()" +
                                  pieces::dayOrdinal() + ")" + kWordEnd + R"((?!\s*(?:of|every|each))" +
                                  kWordEnd + ")");
    if (!holdsDigit(scanner_.view())) return;
    auto m = firstFreeMatch(scanner_, kOrdinal);
    if (!m) return;
    const std::u16string_view ordinal = m->group(scanner_.view(), 1);
    // Reads the leading digits and stops at the suffix: "15th" gives 1, then 15.
    int wanted = 0;
    for (char16_t c : ordinal) {
      if (c < u'0' || c > u'9') break;
      wanted = wanted * 10 + (c - u'0');
    }
    const ZonedDateTime today = now_.startOfDay();
    // Starts with this month and skips months that are too short or a day already past. On 5 April
    // "the 3rd" becomes 3 May, and "the 31st" becomes 31 May because April has 30 days.
    for (int i = 0; i < 14; ++i) {
      const ZonedDateTime first = today.startOfMonth().plusMonths(i);
      if (wanted > first.daysInMonth()) continue;
      if (i == 0 && wanted < today.day()) continue;
      for (const Candidate& c : candidates) {
        // An overlapping casual date wins and the ordinal is dropped altogether. Ranges that
        // merely touch do not overlap.
        if (c.start < m->end && m->start < c.end) return;
      }
      Candidate k;
      k.start = m->start;
      k.end = m->end;
      k.source = Source::kOrdinal;
      k.year = first.year();
      k.month = first.month();
      k.day = wanted;
      k.hasDate = true;
      candidates.push_back(k);
      return;
    }
  }

  // ---- roles ----
  void assignRoles(std::vector<Candidate>& candidates) {
    // Roles go by place in the line, so the leftmost candidate with no other role becomes the due.
    // Stability keeps the order of insertion for equal starts.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
    const bool repeats = recurrence_.has_value();
    for (const Candidate& k : candidates) {
      const std::u16string_view before(scanner_.view().data(), k.start);
      // The until and start roles exist only with a recurrence and are filled once each. In "every
      // day starting monday until friday", once split at "until", monday becomes the start and
      // friday the end; without a recurrence monday would be the due.
      if (repeats && !until_ && endsWithWord(before, {"until"}, false)) {
        until_ = k;
        takeWithConnector("recurrence-modifier", k.start, k.end, {u"until"}, false);
        continue;
      }
      if (repeats && !start_ &&
          endsWithWord(before, {"starting", "beginning", "from", "start", "starts"}, true)) {
        start_ = k;
        takeWithConnector("recurrence-modifier", k.start, k.end,
                          {u"starting on", u"starting", u"beginning on", u"beginning", u"from", u"starts on",
                           u"start on", u"starts", u"start"},
                          false);
        continue;
      }
      if (due_) {
        // Later dates are not consumed, so their words stay in the title. The warning quotes the
        // line itself through src().
        const std::string text = toUtf8(std::u16string_view(scanner_.src()).substr(k.start, k.end - k.start));
        result_.warnings.push_back("extra-date: " + inQuotes(text) + " left in title");
        continue;
      }
      due_ = k;
      takeWithConnector("date", k.start, k.end,
                        {u"due on", u"due by", u"due", u"on", u"by", u"at", u"before"}, true);
    }
    // A due with a date also anchors the series. A bare "3pm" does not, so its series starts from
    // today.
    if (repeats && !start_ && due_ && due_->hasDate) start_ = due_;
  }

  // Takes the phrase [start, end) together with the connector word before it
  // ("until friday", "due by friday") and, with withAt, any "@" directly before
  // them. When an earlier pass took something between the connector and the
  // phrase ("until #home friday"), the connector is taken as a stretch of its
  // own, so that no character is ever taken twice.
  void takeWithConnector(std::string_view kind, std::size_t start, std::size_t end,
                         std::initializer_list<std::u16string_view> connectors, bool withAt) {
    // With "until #home friday", and #home blanked in the view, from is 0 and start is 12. The
    // range between is not free, so connectorEnd walks back to 5 and the stretches [0, 5) and [12,
    // 18) are consumed apart.
    std::size_t from = extendOverLeadWord(scanner_, start, connectors);
    std::size_t connectorEnd = start;
    if (from < start && !scanner_.free(from, start)) {
      const std::u16string_view view = scanner_.view();
      while (connectorEnd > from && isWhiteSpace(view[connectorEnd - 1])) --connectorEnd;
      // If the connector itself is already taken, only the phrase is consumed.
      if (!scanner_.free(from, connectorEnd)) from = connectorEnd = start;
    }
    if (withAt) {
      while (from > 0 && scanner_.src()[from - 1] == u'@' && scanner_.free(from - 1, from)) --from;
    }
    if (connectorEnd < start) {
      scanner_.consume(kind, from, connectorEnd);
      from = start;
    }
    scanner_.consume(kind, from, end);
  }

  // ---- due and recurrence ----
  TimeValue valueOf(const Candidate& k) const {
    // Order matters: an exact instant wins, then a stated time read in the zone. Otherwise the
    // result is a plain date, and any implied hour is ignored.
    if (k.exact) return TimeValue::ofDateTime(toInstantString(*k.exact));
    if (k.hasTime)
      return TimeValue::ofDateTime(
          toInstantString(zonedFromFields(k.year, k.month, k.day, k.hour, k.minute, 0, zone_)));
    return TimeValue::ofDate(dateText(k.year, k.month, k.day));
  }

  // The wall-clock hour and minute a candidate gives, in the zone.
  void timeOfDay(const Candidate& k, int& hour, int& minute) const {
    if (k.exact) {
      hour = k.exact->hour();
      minute = k.exact->minute();
      return;
    }
    hour = k.hour;
    minute = k.minute;
  }

  void dateOf(const Candidate& k, int& year, int& month, int& day) const {
    // The day comes from the shifted instant, so "in 3 hours" said at 23:00 falls on the next day.
    if (k.exact) {
      year = k.exact->year();
      month = k.exact->month();
      day = k.exact->day();
      return;
    }
    year = k.year;
    month = k.month;
    day = k.day;
  }

  void assembleDue() {
    // Set even when a recurrence follows. assembleRRule replaces it with an occurrence, but it
    // stands if the rule turns out to be invalid.
    if (due_) result_.due = valueOf(*due_);
    if (!recurrence_) return;
    if (recurrence_->isAfterCompletion()) {
      result_.recurrence = QuickAddRecurrence{"after-completion", recurrence_->every, ""};
      if (!result_.due) {
        // An after-completion item needs a first due: the stated start if there is one, otherwise
        // today as a plain date.
        result_.due = start_ ? valueOf(*start_) : TimeValue::ofDate(toIsoDate(now_));
      }
      return;
    }
    assembleRRule();
  }

  void assembleRRule() {
    RecurrenceParts parts = recurrence_->parts;
    // Works on a copy of the parts. A count of zero is treated as no count at all.
    if (repeatCount_ && *repeatCount_ != 0) parts.set("COUNT", std::to_string(*repeatCount_));
    const std::string freq = parts.get("FREQ").value_or("");
    const bool hourly = freq == "HOURLY";

    // The clock time comes from the due alone; start_ supplies only the day.
    const bool hasTimeOfDay = due_ && due_->hasTime;
    int hour = 0, minute = 0;
    if (hasTimeOfDay) timeOfDay(*due_, hour, minute);

    ZonedDateTime startDay = now_.startOfDay();
    if (start_) {
      int y = 0, m = 0, d = 0;
      dateOf(*start_, y, m, d);
      startDay = zonedFromFields(y, m, d, zone_);
    }
    // An hourly rule has no fixed time of day, so a stated time does not make the series timed.
    const bool timed = hasTimeOfDay && !hourly;
    try {
      if (until_) {
        int y = 0, m = 0, d = 0;
        dateOf(*until_, y, m, d);
        const ZonedDateTime endOfDay = zonedFromFields(y, m, d, zone_).endOfDay();
        // The key is taken from the end of the day, so with "until friday" a 15:00 occurrence on
        // that Friday still counts. The flag is true only for a series of plain dates.
        parts.set("UNTIL", formatOccurrenceKey(endOfDay, !(timed || hourly)));
      }
      const std::string rrule = formatRRule(parts);
      Series series;
      series.rrule = rrule;
      series.timeZone = options_.timeZone;
      ZonedDateTime searchFrom = startDay;
      if (hourly) {
        // Without a stated start an hourly series begins at the current minute; with one, at the
        // start of that day.
        const ZonedDateTime first = start_ ? startDay : now_.startOfMinute();
        series.dtstart = TimeValue::ofDateTime(toInstantString(first));
        searchFrom = first;
      } else if (timed) {
        const ZonedDateTime first =
            zonedFromFields(startDay.year(), startDay.month(), startDay.day(), hour, minute, 0, zone_);
        series.dtstart = TimeValue::ofDateTime(toInstantString(first));
        // The series stays anchored at its first time, but the search skips what is past unless a
        // start was given. "Every day 9am" typed at 15:00 is anchored at 09:00 today and falls due
        // at 09:00 tomorrow.
        searchFrom = first < now_ && !start_ ? now_ : first;
      } else {
        series.dtstart = TimeValue::ofDate(toIsoDate(startDay));
        searchFrom = startDay;
      }
      // One expander walk both checks the rule and finds the occurrence.
      std::optional<Occurrence> next = nextOccurrence(series, toInstantString(searchFrom), true);
      // Stored only once the rule has been formatted and walked, so a rule that throws is never
      // published.
      result_.rrule = rrule;
      result_.recurrence = QuickAddRecurrence{"rrule", {}, rrule};
      if (next) {
        result_.due = next->start;
      } else {
        // The rule is valid but has nothing left, for example when its until date is past. The
        // rule is kept, the typed date is cleared, and a warning says why.
        result_.due.reset();
        result_.warnings.push_back("recurrence-has-no-occurrences");
      }
    } catch (const EngineError& error) {
      dropRecurrence(error.message());
    } catch (const std::exception& error) {
      // The expander's own failures are reported the same way: the rest of the item stands.
      dropRecurrence(error.what());
    }
  }

  // Leaves result_.due alone, so the date the user typed survives a bad rule.
  void dropRecurrence(const std::string& message) {
    result_.warnings.push_back("invalid-recurrence: " + message);
    result_.rrule.reset();
    result_.recurrence.reset();
  }

  // ---- calendars and placement ----
  void warnForNames(const CalendarRefs& refs) {
    // Walks the names as mentioned, so warnings keep that order. A name found unresolved is not
    // also reported as ambiguous.
    for (const std::string& name : refs.names) {
      if (std::find(refs.unresolved.begin(), refs.unresolved.end(), name) != refs.unresolved.end()) {
        result_.warnings.push_back("unknown-calendar: " + inQuotes(name));
        continue;
      }
      for (const AmbiguousCalendar& a : refs.ambiguous) {
        if (a.name != name) continue;
        result_.warnings.push_back("ambiguous-calendar: " + inQuotes(name) + " matches " +
                                   std::to_string(a.candidates.size()) + " calendars");
        break;
      }
    }
  }

  // Without a mention the calendar fields all stay empty, which toJson shows as null.
  void resolveCalendars(const std::optional<std::vector<std::string>>& mention) {
    if (!mention || mention->empty()) return;
    CalendarRefs refs = resolveCalendarNames(*mention, options_.calendars);
    warnForNames(refs);
    if (mention->size() > 1) {
      result_.warnings.push_back(
          "multiple-calendars: an item goes on one calendar; only the first was used as the target");
    }
    // Names resolve in order, so when the first one resolves to exactly one
    // calendar its id is the first of the record's ids.
    const std::string& first = mention->front();
    const bool unresolved =
        std::find(refs.unresolved.begin(), refs.unresolved.end(), first) != refs.unresolved.end();
    const bool ambiguous = std::any_of(refs.ambiguous.begin(), refs.ambiguous.end(),
                                       [&](const AmbiguousCalendar& a) { return a.name == first; });
    // Checking the first name keeps a later one from becoming the target by accident: if "Typo" is
    // unknown and "Work" resolves, ids may begin with the id of Work.
    if (!unresolved && !ambiguous && !refs.ids.empty()) result_.calendarId = refs.ids.front();
    // The name is kept as mentioned even when it resolves to nothing; calendarId is then empty.
    result_.calendar = mention->front();
    result_.calendarRefs = std::move(refs);
  }

  // Names in the placement phrase are resolved apart from the item's own mention, so they never
  // change calendarId.
  void resolvePlacement(const std::optional<PlacementPhrase>& phrase) {
    if (!phrase) return;
    QuickAddPlacement placement;
    placement.relation = phrase->relation;
    placement.which = phrase->which;
    if (phrase->names && !phrase->names->empty()) {
      CalendarRefs refs = resolveCalendarNames(*phrase->names, options_.calendars);
      warnForNames(refs);
      placement.calendars = std::move(refs);
    }
    // A recurrence without occurrences has cleared the due by now, so it falls back to today as
    // well.
    if (!result_.due) {
      placement.day = toIsoDate(now_);
    } else if (result_.due->date) {
      placement.day = *result_.due->date;
    } else {
      // The instant is turned back into a day of the user's zone: 2026-12-30T02:00Z is 2026-12-29
      // in New York.
      placement.day = toIsoDate(parseInstant(*result_.due->dateTime, zone_));
    }
    result_.placement = std::move(placement);
  }

  // ---- title ----
  void buildTitle() {
    result_.title = scanner_.title();
    // Added last, so this warning follows those of the earlier passes.
    if (result_.title.empty()) result_.warnings.push_back("empty-title");
    result_.text = scanner_.src();
    result_.tokens = scanner_.tokens();
    // Tokens were recorded pass by pass, not from left to right, so they are put in line order
    // here.
    std::stable_sort(result_.tokens.begin(), result_.tokens.end(),
                     [](const ScannerToken& a, const ScannerToken& b) { return a.start < b.start; });
  }

  const QuickAddOptions& options_;
  const TimeZone& zone_;
  ZonedDateTime now_;
  QuickAddScanner scanner_;
  QuickAddResult result_;
  std::optional<RecurrencePhrase> recurrence_;
  std::optional<long long> repeatCount_;
  // The three roles, filled by assignRoles. start_ may be a copy of due_ when the date serves as
  // both.
  std::optional<Candidate> due_;
  std::optional<Candidate> start_;
  std::optional<Candidate> until_;
};

template <typename T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json QuickAddRecurrence::toJson() const {
  // The inner call is qualified because the member toJson would otherwise hide the free functions
  // of that name.
  if (kind == "after-completion") return Json{{"kind", kind}, {"every", nl::toJson(every)}};
  return Json{{"kind", kind}, {"rrule", rrule}};
}

Json QuickAddPlacement::toJson() const {
  Json j = Json::object();
  j["relation"] = relation;
  j["which"] = which;
  // Null means the phrase named no calendar; names that failed to resolve still give a record.
  j["calendars"] = calendars ? nl::toJson(*calendars) : Json(nullptr);
  j["day"] = day;
  return j;
}

Json QuickAddResult::toJson() const {
  Json j = Json::object();
  j["title"] = title;
  j["due"] = due ? due->toJson() : Json(nullptr);
  j["recurrence"] = recurrence ? recurrence->toJson() : Json(nullptr);
  j["rrule"] = orNull(rrule);
  j["project"] = orNull(project);
  j["calendar"] = orNull(calendar);
  j["priority"] = orNull(priority);
  // The single "dependency" and "lead" repeat the first list entry. The empty checks matter, as
  // front() on an empty vector is undefined.
  j["dependency"] = dependencies.empty() ? Json(nullptr) : nl::toJson(dependencies.front());
  Json all = Json::array();
  for (const Dependency& d : dependencies) all.push_back(nl::toJson(d));
  j["dependencies"] = std::move(all);
  j["lead"] = dependencies.empty() ? Json(nullptr) : nl::toJson(dependencies.front().lead);
  j["nag"] = orNull(nag);
  j["calendarRefs"] = calendarRefs ? nl::toJson(*calendarRefs) : Json(nullptr);
  j["calendarId"] = orNull(calendarId);
  j["placement"] = placement ? placement->toJson() : Json(nullptr);
  Json tokenList = Json::array();
  for (const ScannerToken& t : tokens) tokenList.push_back(nl::toJson(t));
  j["tokens"] = std::move(tokenList);
  j["warnings"] = warnings;
  return j;
}

QuickAddResult parseQuickAdd(std::u16string_view text, const QuickAddOptions& options) {
  // The zone is checked first because reading now depends on it. Both locals outlive the temporary
  // parser, which keeps a reference to the zone, and the result is returned by value.
  const TimeZone zone = assertZone(options.timeZone);
  const ZonedDateTime now = parseInstant(options.now, zone);
  return QuickAddParser(nfc(text), options, zone, now).run();
}

QuickAddResult parseQuickAdd(std::string_view text, const QuickAddOptions& options) {
  // The view may point into the temporary from toUtf16, which lives until this whole expression
  // ends, after the parse has finished.
  return parseQuickAdd(std::u16string_view(toUtf16(text)), options);
}

}  // namespace elvane::nl
