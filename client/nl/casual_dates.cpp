/*
 * Finds everyday English date and time phrases in UTF-16 text and turns them into calendar fields,
 * marking which fields the words settle and which are filled in. parseCasualDates tokenizes the
 * text, and a Recogniser walks the tokens, trying a whole expression at a token and jumping past
 * what it consumed. An expression is a date part, a time part or both, merged by build, which
 * applies the forward moves; joinRange may then attach a second one as the end. Readers take a
 * token index and return the one after what they read, so a failed attempt leaves no state behind.
 */
#include "client/nl/casual_dates.h"

#include <cmath>
#include <cstdint>

#include "client/nl/casual_date_tokens.h"
#include "client/nl/utf16.h"

namespace elvane::nl {

namespace {

using casual::Token;
using casual::TokenKind;
using casual::Unit;
using casual::Word;

constexpr int kNoonHour = 12;

// One end of an expression while it is being assembled.
struct Fields {
  CivilDateTime t;
  // True where the words settle the field, false where it was filled in from the reference or a
  // default. components() copies these out as the `certain` flags; the date arithmetic does not
  // look at them.
  bool year = false, month = false, day = false, weekday = false;
  bool hour = false, minute = false, second = false;
};

// How a date read without a year or a week may be moved forward.
enum class Forward : std::uint8_t { kNone, kWeekday, kYearless };

// A recognised date (possibly carrying a complete time, like "now").
struct DatePart {
  std::size_t end = 0;  // one past the last token
  CivilDateTime date;
  bool year = false, month = false, day = false, weekday = false;
  // build acts on this only when forwardDate is set and the date has gone by.
  Forward forward = Forward::kNone;
  // -1 means no implied hour, and build then falls back to noon. A time read after the date
  // replaces it: "tonight" alone is 22:00, "tonight at 8" is 20:00.
  int impliedHour = -1;  // tonight, last night
  bool evening = false;  // bare hours after it are evening hours
  // When set, singleNoRange looks for no time after the date. offsetDate sets it for seconds,
  // minutes and hours but not for longer units, so "in 3 days at 5pm" can still take its time.
  bool hasTime = false;  // date and time both complete (now, ISO date-times, "in 3 days")
  bool timeSecond = false;
  // Zero means there is no such range.
  int endDay = 0;  // "3 - 5 March": the day the range ends on, same month
};

// A clock reading: "3pm", "15:00", "9 a.m.", "3 o'clock", a bare hour.
struct Clock {
  std::size_t end = 0;
  int hour = 0, minute = 0, second = 0;
  // `bare` marks a lone number such as "9", which timePart accepts only with support from the
  // words around it. With `meridiem` set, `hour` has already been turned into the 24-hour clock.
  bool hasMinute = false, hasSecond = false, meridiem = false, pm = false, bare = false;
};

// A recognised time of day, perhaps a range of two.
struct TimePart {
  std::size_t end = 0;
  int hour = kNoonHour, minute = 0, second = 0;
  // hourCertain stays false for vague parts of the day such as "morning"; build then leaves the
  // time on the same day even if it has passed.
  bool hourCertain = false, minuteCertain = false, secondCertain = false;
  // Set for the word "midnight", which picks its day by a rule of its own in build.
  bool midnight = false;
  bool hasEnd = false;
  int endHour = 0, endMinute = 0, endSecond = 0;
  bool endSecondCertain = false;
};

// A whole expression: where it stands and what it says.
struct Single {
  // Token indices, with end one past the last token; toExpression turns them into text offsets.
  std::size_t begin = 0, end = 0;
  Fields start;
  bool hasEnd = false;
  Fields finish;
  bool hasDate = false;  // a date part was read
  // Lets joinRange move this date on by whole weeks when it closes a range.
  bool weekdayForward = false;
};

// Numbers and "other" runs count as word characters, so two such tokens with no space between them
// belong to one written word.
bool isWordLike(const Token& t) { return t.kind != TokenKind::kPunct; }

class Recogniser {
 public:
  Recogniser(std::u16string_view text, const std::vector<Token>& tokens, const CivilDateTime& reference,
             CasualDateOptions options)
      : text_(text), tokens_(tokens), ref_(reference), options_(options) {
    // today_ is the reference day at 00:00. Whole-day phrases count from it, while "now" and
    // amounts in hours, minutes or seconds count from ref_, which keeps the clock time.
    today_ = reference;
    today_.hour = today_.minute = today_.second = 0;
    refWeekday_ = isoWeekday(reference.year, reference.month, reference.day);
  }

  // Scans left to right without overlaps. A match covers at least one token, so setting i to its
  // end moves forward, and the results come out in text order.
  void run(std::vector<DateExpression>& out) {
    const std::size_t n = tokens_.size();
    std::size_t i = 0;
    while (i < n) {
      if (!canStart(i)) {
        ++i;
        continue;
      }
      std::optional<Single> found;
      const Word w = wordAt(i);
      // "at" and "from" license a bare hour: "at 9" is read from the 9 on, so the word itself
      // stays out of the reported text. If nothing fits after it, the token is tried again as an
      // ordinary start.
      if ((w == Word::kAt || w == Word::kFrom) && i + 1 < n && canStart(i + 1)) found = single(i + 1, true);
      if (!found) found = single(i, false);
      if (!found || !withinCalendar(*found)) {
        ++i;
        continue;
      }
      out.push_back(toExpression(*found));
      i = found->end;
    }
  }

 private:
  // Years 1 to 9999 only: "9999 years ago" names no day anyone can keep.
  static bool withinCalendar(const Single& s) {
    const auto ok = [](const Fields& f) { return f.t.year >= 1 && f.t.year <= 9999; };
    return ok(s.start) && (!s.hasEnd || ok(s.finish));
  }

  // ---- token helpers ----
  const Token* tok(std::size_t i) const { return i < tokens_.size() ? &tokens_[i] : nullptr; }
  Word wordAt(std::size_t i) const {
    const Token* t = tok(i);
    return t && t->kind == TokenKind::kWord ? t->word : Word::kUnknown;
  }
  bool isWord(std::size_t i, Word w) const { return wordAt(i) == w; }
  bool isPunct(std::size_t i, char16_t c) const {
    const Token* t = tok(i);
    return t && t->kind == TokenKind::kPunct && t->punct == c;
  }
  bool isNumber(std::size_t i) const {
    const Token* t = tok(i);
    return t && t->kind == TokenKind::kNumber;
  }
  // Whether token i touches token i-1 (no whitespace between).
  bool glued(std::size_t i) const { return i > 0 && i < tokens_.size() && !tokens_[i].spaceBefore; }

  // Guards the left edge of an expression as cleanEnd guards the right. The second clock of
  // "10:00-11:00" does not pass through here, since timePart calls clock() on it directly.
  bool canStart(std::size_t i) const {
    if (i >= tokens_.size()) return false;
    const Token& t = tokens_[i];
    if (t.kind == TokenKind::kOther) return false;
    if (!glued(i)) return true;
    if (isWordLike(t) && isWordLike(tokens_[i - 1])) return false;
    // The middle of "3/14", "10:30" or "1.5" is no start.
    if (t.kind == TokenKind::kNumber && i >= 2 && tokens_[i - 1].kind == TokenKind::kPunct &&
        tokens_[i - 2].kind == TokenKind::kNumber && glued(i - 1))
      return false;
    return true;
  }

  // Whether an expression whose last token is end-1 may stop there.
  bool cleanEnd(std::size_t end) const {
    if (end >= tokens_.size()) return true;
    if (!glued(end)) return true;
    const Token& last = tokens_[end - 1];
    const Token& next = tokens_[end];
    if (isWordLike(last) && isWordLike(next)) return false;
    // Keeps "10.30" from being read as 10 and "3/14" as 3. A full stop that closes a sentence
    // passes, since no number touches it.
    if (last.kind == TokenKind::kNumber && next.kind == TokenKind::kPunct &&
        (next.punct == u':' || next.punct == u'/' || next.punct == u'.') && isNumber(end + 1) &&
        glued(end + 1))
      return false;
    return true;
  }

  // `wordy` tells "to" and its kin from a dash. It has a meaning only when the result is true.
  bool rangeConnector(std::size_t i, bool& wordy) const {
    const Token* t = tok(i);
    if (!t) return false;
    if (t->kind == TokenKind::kPunct) {
      wordy = false;
      return t->punct == u'-' || t->punct == u'\u2013' || t->punct == u'\u2014';
    }
    wordy = true;
    const Word w = wordAt(i);
    return w == Word::kTo || w == Word::kUntil || w == Word::kTill || w == Word::kThrough;
  }

  // ---- whole expressions ----

  std::optional<Single> single(std::size_t i, bool licensed) {
    // The licence reaches only the first half; the second must stand by itself, so "Friday to 5"
    // yields just Friday.
    std::optional<Single> first = singleNoRange(i, licensed);
    if (!first) return std::nullopt;
    // A range closed by its own parts, like "9am to 5pm" or "3 - 5 March", takes no further end.
    if (first->hasEnd) return first;
    bool wordy = false;
    if (!rangeConnector(first->end, wordy)) return first;
    std::optional<Single> second = singleNoRange(first->end + 1, false);
    // If the second half cannot be read or is itself a range, the first stands alone and the
    // connector is left unread.
    if (!second || second->hasEnd) return first;
    joinRange(*first, *second);
    return first;
  }

  // Makes second the end of first, in place. An end without a date borrows the first date and may
  // roll past midnight: in "tomorrow noon to midnight" 00:00 comes before 12:00, so the end lands
  // a day later. A weekday end moves on by whole weeks: on a Wednesday without forwardDate,
  // "Friday to Monday" first finds the Monday two days back, and adding 7 puts it after Friday.
  // Other dated ends are kept as read.
  void joinRange(Single& first, const Single& second) {
    Fields finish = second.start;
    if (!second.hasDate) {
      finish.t.year = first.start.t.year;
      finish.t.month = first.start.t.month;
      finish.t.day = first.start.t.day;
      finish.year = first.start.year;
      finish.month = first.start.month;
      finish.day = first.start.day;
      finish.weekday = first.start.weekday;
      if (finish.t < first.start.t) finish.t = addDays(finish.t, 1);
    } else if (second.weekdayForward) {
      while (finish.t < first.start.t) finish.t = addDays(finish.t, 7);
    }
    first.hasEnd = true;
    first.finish = finish;
    first.end = second.end;
  }

  // Dates are tried before times because both can begin with a number: after "from", the 3 of "3
  // March" would otherwise pass as a bare hour.
  std::optional<Single> singleNoRange(std::size_t i, bool licensed) {
    if (auto d = datePart(i)) {
      if (d->hasTime) return build(i, &*d, nullptr, d->end);
      std::size_t k = d->end;
      // If no time fits, the date keeps its own end, so a following comma or "at" is not
      // swallowed.
      if (auto t = timeAfterDate(k, d->evening)) return build(i, &*d, &*t, t->end);
      return build(i, &*d, nullptr, d->end);
    }
    if (auto t = timePart(i, licensed, false)) {
      // A date after the time: "3pm tomorrow", "9am on friday", "10:00, March 3".
      std::size_t k = t->end;
      if (isWord(k, Word::kOn) || isPunct(k, u',')) ++k;
      // A date with its own time or day range is not attached. The time then stands alone, and run
      // can meet the date later.
      if (auto d = datePart(k); d && !d->hasTime && d->endDay == 0) return build(i, &*d, &*t, d->end);
      return build(i, nullptr, &*t, t->end);
    }
    return std::nullopt;
  }

  // A time following a date: "tomorrow at 3pm", "Friday 9am", "March 3, 10:00", "friday evening".
  std::optional<TimePart> timeAfterDate(std::size_t k, bool evening) {
    // Only "at" licenses a bare hour here: "March 3 at 10" has a time, "March 3, 10" stays a date.
    // `evening` is passed on so that "tonight at 8" means 20:00.
    if (isWord(k, Word::kAt)) {
      if (auto t = timePart(k + 1, true, evening)) return t;
      return std::nullopt;
    }
    if (isPunct(k, u',')) {
      if (auto t = timePart(k + 1, false, evening)) return t;
      return std::nullopt;
    }
    return timePart(k, false, evening);
  }

  // Merges the parts in a fixed order: the fields, then the forward moves, then the end. The end
  // is copied from the start after it has moved, so the two keep to the same day or month.
  Single build(std::size_t begin, const DatePart* d, const TimePart* t, std::size_t end) {
    Single s;
    s.begin = begin;
    s.end = end;
    s.hasDate = d != nullptr;
    s.weekdayForward = d && d->forward == Forward::kWeekday;
    Fields& f = s.start;
    f.t = d ? d->date : today_;
    if (d) {
      f.year = d->year;
      f.month = d->month;
      f.day = d->day;
      f.weekday = d->weekday;
    }
    if (t) {
      f.t.hour = t->hour;
      f.t.minute = t->minute;
      f.t.second = t->second;
      f.hour = t->hourCertain;
      f.minute = t->minuteCertain;
      f.second = t->secondCertain;
    } else if (d && d->hasTime) {
      f.hour = f.minute = true;
      f.second = d->timeSecond;
    } else {
      // The filled-in noon takes part in the comparison with the reference: on a Wednesday at
      // 15:00 a bare "Wednesday" is 12:00, so already past, and forwardDate moves it a week on.
      f.t.hour = d && d->impliedHour >= 0 ? d->impliedHour : kNoonHour;
      f.t.minute = 0;
      f.t.second = 0;
    }

    if (!d && t && t->midnight) {
      // From 03:00 on, "midnight" is the coming one; before that it is the 00:00 just passed. At
      // 14:00 it gives tomorrow 00:00, at 01:00 today 00:00, with or without forwardDate.
      if (ref_.hour >= 3) f.t = addDays(f.t, 1);
    } else if (options_.forwardDate) {
      // Only an exact clock time rolls over: at 16:00 "3pm" becomes tomorrow's, while "afternoon"
      // (15:00, not certain) stays today.
      if (!d && t && t->hourCertain && f.t < ref_) f.t = addDays(f.t, 1);
      if (d && d->forward == Forward::kWeekday && f.t < ref_) {
        const int wd = isoWeekday(f.t.year, f.t.month, f.t.day);
        // Counts from today, not from the passed date. From Wednesday (3), Monday (1) gives (1 - 3
        // + 7) % 7 = 5 days; today's own weekday gives 0, which becomes 7. Only the date is
        // replaced below, so the clock time stays.
        int delta = (wd - refWeekday_ + 7) % 7;
        if (delta == 0) delta = 7;
        CivilDateTime moved = addDays(today_, delta);
        f.t.year = moved.year;
        f.t.month = moved.month;
        f.t.day = moved.day;
      }
      if (d && d->forward == Forward::kYearless) {
        // Compared by day, so a date that is today stays in this year whatever the hour.
        CivilDateTime day = f.t;
        day.hour = day.minute = day.second = 0;
        if (day < today_) {
          // Eight years are enough even for 29 February, whose gap can run from 2096 to 2104
          // because 2100 is no leap year.
          for (int y = f.t.year + 1; y <= f.t.year + 8; ++y) {
            if (isValidDate(y, f.t.month, f.t.day)) {
              f.t.year = y;
              break;
            }
          }
        }
      }
    }

    if (t && t->hasEnd) {
      s.hasEnd = true;
      s.finish = f;
      s.finish.t.hour = t->endHour;
      s.finish.t.minute = t->endMinute;
      s.finish.t.second = t->endSecond;
      s.finish.hour = s.finish.minute = true;
      s.finish.second = t->endSecondCertain;
      // An end before the start belongs to the next day: "10pm - 2am" ends at 02:00 a day later.
      // An equal end is not moved.
      if (s.finish.t < f.t) s.finish.t = addDays(s.finish.t, 1);
    } else if (d && d->endDay > 0) {
      s.hasEnd = true;
      s.finish = f;
      // Both days keep the same clock time: "3 - 5 March at 10:00" runs from 10:00 on the 3rd to
      // 10:00 on the 5th.
      s.finish.t.day = d->endDay;
    }
    return s;
  }

  DateExpression toExpression(const Single& s) const {
    DateExpression e;
    const std::size_t from = tokens_[s.begin].start;
    const std::size_t to = tokens_[s.end - 1].end;
    // The text is copied, so the result does not depend on the caller's buffer. The offsets count
    // UTF-16 units.
    e.text = std::u16string(text_.substr(from, to - from));
    e.index = from;
    e.start = components(s.start);
    if (s.hasEnd) e.end = components(s.finish);
    return e;
  }

  static DateComponents components(const Fields& f) {
    DateComponents c;
    c.year = {f.t.year, f.year};
    c.month = {f.t.month, f.month};
    c.day = {f.t.day, f.day};
    // The weekday number is worked out from the date; the flag only records that a weekday was
    // written.
    c.weekday = {isoWeekday(f.t.year, f.t.month, f.t.day), f.weekday};
    c.hour = {f.t.hour, f.hour};
    c.minute = {f.t.minute, f.minute};
    c.second = {f.t.second, f.second};
    return c;
  }

  // ---- dates ----

  std::optional<DatePart> datePart(std::size_t i) {
    // The kind of the first token chooses the readers, and the first one that succeeds wins. An
    // empty result lets singleNoRange go on to times.
    if (!canStart(i)) return std::nullopt;
    const Token& t = tokens_[i];
    if (t.kind == TokenKind::kNumber) {
      if (auto d = isoDate(i)) return d;
      if (auto d = numericDate(i)) return d;
      if (auto d = dayFirstDate(i, false)) return d;
      return relativeAmount(i);
    }
    if (t.kind == TokenKind::kPunct) {
      if (t.punct == u'+') return relativeAmount(i);
      return std::nullopt;
    }
    switch (t.word) {
      case Word::kToday:
      case Word::kTomorrow:
      case Word::kOvermorrow:
      case Word::kYesterday:
      case Word::kTonight:
      case Word::kNow:
        return dayWord(i);
      case Word::kWeekday:
      case Word::kWeekend:
      case Word::kThis:
      case Word::kNext:
      case Word::kLast:
      case Word::kPast: {
        // "last day of the month", "last night", "last Friday" and "last week" share their first
        // word, so the readers are tried in turn; "next 3 days" is reached last.
        if (auto d = endOfPeriod(i)) return d;
        if (auto d = dayWord(i)) return d;
        if (auto d = weekday(i)) return d;
        if (auto d = relativePeriod(i)) return d;
        return relativeAmount(i);
      }
      case Word::kMonth:
        // "March 2025" fails here because a day number has at most two digits, and falls through
        // to month and year.
        if (auto d = monthFirstDate(i)) return d;
        return monthAndYear(i);
      case Word::kThe:
        if (auto d = endOfPeriod(i)) return d;
        if (auto d = dayWord(i)) return d;
        return dayFirstDate(i, true);
      case Word::kEnd:
      case Word::kDay:
        if (auto d = endOfPeriod(i)) return d;
        return dayWord(i);
      case Word::kIn:
      case Word::kWithin:
      case Word::kA:
      case Word::kAn:
      case Word::kNumber:
      case Word::kHalf:
      case Word::kFew:
      case Word::kSeveral:
      case Word::kCouple:
        return relativeAmount(i);
      default:
        return std::nullopt;
    }
  }

  // Builds a date at 00:00 with no field marked certain; callers set the flags their words settle.
  DatePart dateAt(const CivilDateTime& day, std::size_t end) const {
    DatePart d;
    d.end = end;
    d.date = day;
    d.date.hour = d.date.minute = d.date.second = 0;
    return d;
  }

  // For phrases that fix the whole day, such as "tomorrow" or "in 3 days".
  DatePart certainDate(const CivilDateTime& day, std::size_t end) const {
    DatePart d = dateAt(day, end);
    d.year = d.month = d.day = true;
    return d;
  }

  // today, tomorrow, tmr, overmorrow, yesterday, tonight, last night, now,
  // [the] day after tomorrow, [the] day before yesterday
  std::optional<DatePart> dayWord(std::size_t i) {
    std::size_t k = i;
    switch (wordAt(k)) {
      case Word::kToday:
        return finishDate(certainDate(today_, k + 1));
      case Word::kTomorrow:
        return finishDate(certainDate(addDays(today_, 1), k + 1));
      case Word::kOvermorrow:
        return finishDate(certainDate(addDays(today_, 2), k + 1));
      case Word::kYesterday:
        return finishDate(certainDate(addDays(today_, -1), k + 1));
      case Word::kTonight: {
        DatePart d = certainDate(today_, k + 1);
        d.impliedHour = 22;
        d.evening = true;
        return finishDate(d);
      }
      case Word::kNow: {
        DatePart d = certainDate(today_, k + 1);
        // "now" brings the reference's clock time, seconds included, and hasTime keeps another
        // time from being attached.
        d.date = ref_;
        d.hasTime = true;
        d.timeSecond = true;
        return finishDate(d);
      }
      case Word::kLast:
        // "last" counts here only before "night"; otherwise the empty result lets datePart go on
        // to weekday().
        if (!isWord(k + 1, Word::kNight)) return std::nullopt;
        {
          DatePart d = certainDate(addDays(today_, -1), k + 2);
          d.impliedHour = 22;
          d.evening = true;
          return finishDate(d);
        }
      case Word::kThe:
        ++k;
        [[fallthrough]];
      case Word::kDay: {
        // With "the" skipped, k must stand on "day"; "after" or "before" is then at k + 1 and the
        // anchor day at k + 2.
        if (!isWord(k, Word::kDay)) return std::nullopt;
        const Word anchor = wordAt(k + 2);
        if (anchor == Word::kTomorrow && isRelWord(k + 1, true))
          return finishDate(certainDate(addDays(today_, 2), k + 3));
        if (anchor == Word::kYesterday && isRelWord(k + 1, false))
          return finishDate(certainDate(addDays(today_, -2), k + 3));
        return std::nullopt;
      }
      default:
        return std::nullopt;
    }
  }

  // "after" / "before" are not in the vocabulary as words of their own; read them here.
  bool isRelWord(std::size_t i, bool after) const {
    const Token* t = tok(i);
    if (!t || t->kind != TokenKind::kWord) return false;
    // Reads the word straight from the source text, so text_ must be the very string that was
    // tokenized. Only ASCII capitals are folded.
    std::u16string_view w = text_.substr(t->start, t->end - t->start);
    const char* target = after ? "after" : "before";
    std::size_t len = after ? 5 : 6;
    if (w.size() != len) return false;
    for (std::size_t j = 0; j < len; ++j) {
      char16_t c = w[j];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      if (c != static_cast<char16_t>(target[j])) return false;
    }
    return true;
  }

  // The last gate for dates: a reading that runs into more text is dropped, and the caller can try
  // its next form.
  std::optional<DatePart> finishDate(DatePart d) const {
    if (!cleanEnd(d.end)) return std::nullopt;
    return d;
  }

  // Weeks start on Monday (1). On a Wednesday (3) this is 1 - 3, two days back; on a Sunday (7) it
  // is six days back.
  CivilDateTime mondayOfThisWeek() const { return addDays(today_, 1 - refWeekday_); }

  // [this|next|last|past] WEEKDAY [this week|next week|last week], or a bare
  // WEEKDAY [","] followed by a calendar date ("Friday, March 3").
  std::optional<DatePart> weekday(std::size_t i) {
    std::size_t k = i;
    // With no modifier in front, this holds kWeekday or kWeekend itself, and the tests below
    // recognise the bare form by that.
    const Word modifier = wordAt(k);
    if (modifier == Word::kThis || modifier == Word::kNext || modifier == Word::kLast ||
        modifier == Word::kPast)
      ++k;
    if (isWord(k, Word::kWeekend)) return weekend(modifier, k + 1);
    if (!isWord(k, Word::kWeekday)) return std::nullopt;
    const int wd = tokens_[k].value;
    ++k;
    if (modifier == Word::kWeekday) {
      std::size_t j = isPunct(k, u',') ? k + 1 : k;
      // A calendar date after the weekday decides the day, and the forward rule is the one that
      // date carries.
      if (auto date = calendarDate(j)) {
        DatePart d = *date;
        d.weekday = true;
        return d;
      }
      const Word w = wordAt(k);
      if ((w == Word::kThis || w == Word::kNext || w == Word::kLast) && isWord(k + 1, Word::kWeek)) {
        int weeks = w == Word::kThis ? 0 : w == Word::kNext ? 1 : -1;
        // Monday plus wd - 1 is the weekday inside the chosen week: on a Wednesday, "Friday next
        // week" is -2 + 7 + 4 = 9 days ahead.
        DatePart d = dateAt(addDays(mondayOfThisWeek(), weeks * 7 + wd - 1), k + 2);
        d.weekday = true;
        if (auto r = finishDate(d)) return r;
      }
      // Picks the nearest such day, from 3 days back to 3 ahead. On a Wednesday (3), Friday (5)
      // gives 2, and Monday (1) gives 5, which becomes -2. build may move a past one forward.
      int delta = (wd - refWeekday_ + 7) % 7;
      if (delta > 3) delta -= 7;
      DatePart d = dateAt(addDays(today_, delta), k);
      d.weekday = true;
      d.forward = Forward::kWeekday;
      return finishDate(d);
    }
    CivilDateTime day;
    Forward forward = Forward::kNone;
    if (modifier == Word::kThis) {
      // Today's weekday at a time already past is next week's, as with a bare weekday.
      day = addDays(today_, (wd - refWeekday_ + 7) % 7);
      forward = Forward::kWeekday;
    } else if (modifier == Word::kNext) {
      // "next" means the following calendar week, not the nearest such day: on a Wednesday "next
      // Friday" is 9 days away, not 2.
      day = addDays(mondayOfThisWeek(), 7 + wd - 1);
    } else {
      // "last" excludes today: on a Friday, "last Friday" is 7 days back.
      int back = (refWeekday_ - wd + 7) % 7;
      if (back == 0) back = 7;
      day = addDays(today_, -back);
    }
    DatePart d = dateAt(day, k);
    d.weekday = true;
    d.forward = forward;
    return finishDate(d);
  }

  // [this | next | last] weekend: its Saturday (today on a Sunday for this weekend).
  std::optional<DatePart> weekend(Word modifier, std::size_t end) {
    CivilDateTime day;
    if (modifier == Word::kNext) {
      // Offsets from this week's Monday: 12 is next week's Saturday, 5 this week's and -2 the one
      // before.
      day = addDays(mondayOfThisWeek(), 12);
    } else if (modifier == Word::kLast || modifier == Word::kPast) {
      day = addDays(mondayOfThisWeek(), -2);
    } else {
      day = refWeekday_ == 7 ? today_ : addDays(mondayOfThisWeek(), 5);
    }
    DatePart d = dateAt(day, end);
    d.weekday = true;
    return finishDate(d);
  }

  // A calendar date of any written form.
  std::optional<DatePart> calendarDate(std::size_t i) {
    // Unlike datePart, this leaves out relative forms, so a weekday is joined only to a written
    // calendar date.
    if (!canStart(i)) return std::nullopt;
    if (isNumber(i)) {
      if (auto d = isoDate(i)) return d;
      if (auto d = numericDate(i)) return d;
      return dayFirstDate(i, false);
    }
    if (isWord(i, Word::kThe)) return dayFirstDate(i, true);
    if (isWord(i, Word::kMonth)) return monthFirstDate(i);
    return std::nullopt;
  }

  // A day number 1..31 at i, with an optional glued suffix ("3rd"). Gives the index after it.
  std::optional<std::size_t> dayNumber(std::size_t i, int& day, bool& suffix) const {
    const Token* t = tok(i);
    // The digit count is checked as well as the value, so "003" is no day.
    if (!t || t->kind != TokenKind::kNumber || t->digits > 2 || t->value < 1 || t->value > 31)
      return std::nullopt;
    day = t->value;
    suffix = false;
    std::size_t k = i + 1;
    // The suffix must touch the number: "3rd" is taken, "3 rd" is not.
    if (isWord(k, Word::kSuffix) && glued(k)) {
      suffix = true;
      ++k;
    }
    // "3:30" and "3/14" are no day numbers.
    if (glued(k) && (isPunct(k, u':') || isPunct(k, u'/') || isPunct(k, u'.')) && isNumber(k + 1) &&
        glued(k + 1))
      return std::nullopt;
    return k;
  }

  // A four-digit year at i (followed by no time separator).
  bool yearAt(std::size_t i, int& year) const {
    const Token* t = tok(i);
    if (!t || t->kind != TokenKind::kNumber || t->digits != 4 || t->value < 1000) return false;
    if (isPunct(i + 1, u':') && glued(i + 1)) return false;
    if (!cleanEnd(i + 1)) return false;
    year = t->value;
    return true;
  }

  // Reads an optional [","] YEAR at k.
  std::size_t optionalYear(std::size_t k, int& year, bool& hasYear) const {
    hasYear = false;
    // The comma is consumed only with a year behind it. In "March 3, 10:00" k comes back
    // unchanged, and timeAfterDate still sees the comma.
    std::size_t j = isPunct(k, u',') ? k + 1 : k;
    if (yearAt(j, year)) {
      hasYear = true;
      return j + 1;
    }
    return k;
  }

  // The shared last step of the month-and-day forms: checks that the day exists, fills in a
  // missing year and tests the end.
  std::optional<DatePart> monthDay(int month, int day, int endDay, bool hasYear, int year, std::size_t end) {
    DatePart d;
    d.end = end;
    d.month = d.day = true;
    if (hasYear) {
      if (!isValidDate(year, month, day)) return std::nullopt;
      d.year = true;
    } else {
      // 2000 is a leap year, so 29 February passes and 30 February fails. Without this test the
      // search below would never find a year for a day that does not exist.
      if (!isValidDate(2000, month, day)) return std::nullopt;
      // Only 29 February can move past the reference year here, for example from 2025 to 2028.
      year = ref_.year;
      while (!isValidDate(year, month, day)) ++year;
      d.forward = Forward::kYearless;
    }
    // A day range must run forward within its month, so "5 - 3 March" is refused.
    if (endDay != 0 && (endDay <= day || !isValidDate(year, month, endDay))) return std::nullopt;
    d.date = CivilDateTime{year, month, day, 0, 0, 0};
    d.endDay = endDay;
    return finishDate(d);
  }

  // Steps over the dot of an abbreviated month, which must touch the word.
  std::size_t skipDot(std::size_t k) const { return isPunct(k, u'.') && glued(k) ? k + 1 : k; }

  // MONTH ["."] DAY [suffix] [(- | to) DAY] [[","] YEAR]
  std::optional<DatePart> monthFirstDate(std::size_t i) {
    if (!isWord(i, Word::kMonth)) return std::nullopt;
    const int month = tokens_[i].value;
    std::size_t k = skipDot(i + 1);
    int day = 0;
    bool suffix = false;
    auto afterDay = dayNumber(k, day, suffix);
    if (!afterDay) return std::nullopt;
    k = *afterDay;
    int endDay = 0;
    bool wordy = false;
    if (rangeConnector(k, wordy)) {
      int second = 0;
      bool suffix2 = false;
      if (auto afterSecond = dayNumber(k + 1, second, suffix2)) {
        // A number followed by a month or "of" begins a date of its own: in "March 30 to 2 April"
        // the 2 is left for single() to read as the second half.
        if (!isWord(*afterSecond, Word::kMonth) && !isWord(*afterSecond, Word::kOf) && second > day) {
          endDay = second;
          k = *afterSecond;
        }
      }
    }
    int year = 0;
    bool hasYear = false;
    k = optionalYear(k, year, hasYear);
    return monthDay(month, day, endDay, hasYear, year, k);
  }

  // [the] DAY [suffix] [(- | to) DAY [suffix]] [of] MONTH ["."] [[","] YEAR]
  std::optional<DatePart> dayFirstDate(std::size_t i, bool withThe) {
    std::size_t k = i;
    if (withThe) {
      if (!isWord(k, Word::kThe)) return std::nullopt;
      ++k;
    }
    int day = 0;
    bool suffix = false;
    auto afterDay = dayNumber(k, day, suffix);
    if (!afterDay) return std::nullopt;
    k = *afterDay;
    int endDay = 0;
    bool wordy = false;
    if (rangeConnector(k, wordy)) {
      int second = 0;
      bool suffix2 = false;
      if (auto afterSecond = dayNumber(k + 1, second, suffix2)) {
        std::size_t j = isWord(*afterSecond, Word::kOf) ? *afterSecond + 1 : *afterSecond;
        // Two days share one month only if the month follows the second day, as in "3 - 5 March".
        if (isWord(j, Word::kMonth)) {
          endDay = second;
          k = *afterSecond;
        }
      }
    }
    if (isWord(k, Word::kOf)) ++k;
    if (!isWord(k, Word::kMonth)) return std::nullopt;
    const int month = tokens_[k].value;
    k = skipDot(k + 1);
    int year = 0;
    bool hasYear = false;
    k = optionalYear(k, year, hasYear);
    return monthDay(month, day, endDay, hasYear, year, k);
  }

  // MONTH [","] YEAR: the first of that month, the day implied.
  std::optional<DatePart> monthAndYear(std::size_t i) {
    if (!isWord(i, Word::kMonth)) return std::nullopt;
    const int month = tokens_[i].value;
    std::size_t k = skipDot(i + 1);
    int year = 0;
    bool hasYear = false;
    k = optionalYear(k, year, hasYear);
    if (!hasYear) return std::nullopt;
    DatePart d = dateAt(CivilDateTime{year, month, 1, 0, 0, 0}, k);
    d.year = d.month = true;
    return finishDate(d);
  }

  // M/D, M/D/YY, M/D/YYYY; D/M when the first number cannot be a month.
  std::optional<DatePart> numericDate(std::size_t i) {
    const Token* a = tok(i);
    if (!a || a->kind != TokenKind::kNumber || a->digits > 2) return std::nullopt;
    if (!(isPunct(i + 1, u'/') && glued(i + 1) && isNumber(i + 2) && glued(i + 2))) return std::nullopt;
    const Token& b = tokens_[i + 2];
    if (b.digits > 2) return std::nullopt;
    int month = a->value;
    int day = b.value;
    // "3/14" is 14 March, and "14/3" is swapped into the same day. When both numbers could be
    // months, as in "3/4", the month comes first: 4 March.
    if (month > 12 && day <= 12) std::swap(month, day);
    std::size_t k = i + 3;
    bool hasYear = false;
    int year = 0;
    if (isPunct(k, u'/') && glued(k) && isNumber(k + 1) && glued(k + 1)) {
      const Token& c = tokens_[k + 1];
      if (c.digits == 2) {
        // Two-digit years turn over after 50: "50" is 2050, "51" is 1951.
        year = c.value > 50 ? 1900 + c.value : 2000 + c.value;
      } else if (c.digits == 4) {
        year = c.value;
      } else {
        return std::nullopt;
      }
      hasYear = true;
      k += 2;
    }
    // One more separator and number touching the date mean it is part of something longer, so it
    // is refused whole instead of being cut short.
    if (glued(k) && (isPunct(k, u'/') || isPunct(k, u'-') || isPunct(k, u'.')) && isNumber(k + 1) &&
        glued(k + 1))
      return std::nullopt;
    return monthDay(month, day, 0, hasYear, year, k);
  }

  // YYYY-MM-DD or YYYY/MM/DD, optionally "T" HH:MM[:SS[.fff]] and an offset.
  std::optional<DatePart> isoDate(std::size_t i) {
    const Token* y = tok(i);
    if (!y || y->kind != TokenKind::kNumber || y->digits != 4) return std::nullopt;
    const Token* sep = tok(i + 1);
    if (!sep || sep->kind != TokenKind::kPunct || (sep->punct != u'-' && sep->punct != u'/') || !glued(i + 1))
      return std::nullopt;
    // The second separator must equal the first, so "2025-03/04" is refused.
    const char16_t s = sep->punct;
    if (!(isNumber(i + 2) && glued(i + 2) && isPunct(i + 3, s) && glued(i + 3) && isNumber(i + 4) &&
          glued(i + 4)))
      return std::nullopt;
    const Token& m = tokens_[i + 2];
    const Token& d = tokens_[i + 4];
    if (m.digits > 2 || d.digits > 2 || !isValidDate(y->value, m.value, d.value)) return std::nullopt;
    DatePart part = certainDate(CivilDateTime{y->value, m.value, d.value, 0, 0, 0}, i + 5);
    std::size_t k = i + 5;
    // If "T" leads to no valid time, k stays right after the day. The "T" touching it then makes
    // finishDate refuse the reading, so "2025-03-04T25:00" is not cut down to its date.
    if (isWord(k, Word::kT) && glued(k) && isNumber(k + 1) && glued(k + 1)) {
      const Token& hh = tokens_[k + 1];
      if (hh.digits == 2 && hh.value <= 23 && isPunct(k + 2, u':') && glued(k + 2) && isNumber(k + 3) &&
          glued(k + 3) && tokens_[k + 3].digits == 2 && tokens_[k + 3].value <= 59) {
        part.date.hour = hh.value;
        part.date.minute = tokens_[k + 3].value;
        part.hasTime = true;
        k += 4;
        if (isPunct(k, u':') && glued(k) && isNumber(k + 1) && glued(k + 1) && tokens_[k + 1].digits == 2 &&
            tokens_[k + 1].value <= 59) {
          part.date.second = tokens_[k + 1].value;
          part.timeSecond = true;
          k += 2;
          // A fraction of a second joins the matched text but is not stored.
          if (isPunct(k, u'.') && glued(k) && isNumber(k + 1) && glued(k + 1)) k += 2;
        }
        // The offset must touch the time here. It joins the text too, and the clock fields stay as
        // written, with no conversion.
        k = zoneAfter(k, true);
      }
    }
    part.end = k;
    return finishDate(part);
  }

  // [the] (end | last day) of [the] [this | next | last] (week | month | year),
  // or of MONTH [YEAR].
  std::optional<DatePart> endOfPeriod(std::size_t i) {
    std::size_t k = i;
    if (isWord(k, Word::kThe)) ++k;
    if (isWord(k, Word::kEnd)) {
      ++k;
    } else if (isWord(k, Word::kLast) && isWord(k + 1, Word::kDay)) {
      k += 2;
    } else {
      return std::nullopt;
    }
    if (!isWord(k, Word::kOf)) return std::nullopt;
    ++k;
    if (isWord(k, Word::kThe)) ++k;
    if (isWord(k, Word::kMonth)) {
      const int month = tokens_[k].value;
      int year = ref_.year;
      bool hasYear = false;
      std::size_t end = optionalYear(k + 1, year, hasYear);
      if (!hasYear) {
        year = ref_.year;
        // In May, "end of March" is next year's when forwardDate is set. The current month stays
        // in this year, since its last day cannot have passed.
        if (month < ref_.month && options_.forwardDate) ++year;
      }
      DatePart d = certainDate(CivilDateTime{year, month, daysInMonth(year, month), 0, 0, 0}, end);
      d.year = hasYear;
      return finishDate(d);
    }
    int offset = 0;
    const Word w = wordAt(k);
    if (w == Word::kThis || w == Word::kNext || w == Word::kLast) {
      offset = w == Word::kThis ? 0 : w == Word::kNext ? 1 : -1;
      ++k;
    }
    const Word period = wordAt(k);
    CivilDateTime day;
    if (period == Word::kWeek) {
      // A week ends on its Sunday, Monday + 6, so "end of next week" is Monday + 13.
      day = addDays(mondayOfThisWeek(), offset * 7 + 6);
    } else if (period == Word::kMonthWord) {
      // Steps from the first of the month, a day that exists in any month, and only then goes to
      // the last day. From 31 January, "end of next month" passes through 1 February and ends on
      // the 28th or 29th.
      day = addMonths(CivilDateTime{today_.year, today_.month, 1, 0, 0, 0}, offset);
      day.day = daysInMonth(day.year, day.month);
    } else if (period == Word::kYear) {
      day = CivilDateTime{today_.year + offset, 12, 31, 0, 0, 0};
    } else {
      return std::nullopt;
    }
    return finishDate(certainDate(day, k + 1));
  }

  // (this | next | last | past) (week | month | year)
  std::optional<DatePart> relativePeriod(std::size_t i) {
    const Word w = wordAt(i);
    if (w != Word::kThis && w != Word::kNext && w != Word::kLast && w != Word::kPast) return std::nullopt;
    const int offset = w == Word::kThis ? 0 : w == Word::kNext ? 1 : -1;
    const Word period = wordAt(i + 1);
    if (period == Word::kWeek) {
      DatePart d = dateAt(addDays(today_, offset * 7), i + 2);
      // "this week" gives today with nothing certain; "next week" gives today + 7 with the date
      // certain.
      d.year = d.month = d.day = offset != 0;
      return finishDate(d);
    }
    if (period == Word::kMonthWord) {
      DatePart d = dateAt(addMonths(today_, offset), i + 2);
      // The words name only the month, so the day, taken from today, stays uncertain.
      d.year = d.month = true;
      return finishDate(d);
    }
    if (period == Word::kYear) {
      DatePart d = dateAt(addMonths(today_, offset * 12), i + 2);
      d.year = true;
      return finishDate(d);
    }
    return std::nullopt;
  }

  // The amount of a relative phrase: digits, a decimal, a number word, "a",
  // "an", "the", "half", "a few", "several", "a couple of".
  std::optional<std::size_t> amount(std::size_t i, double& value, bool& digitsOnly, bool articles) const {
    const Token* t = tok(i);
    if (!t) return std::nullopt;
    digitsOnly = false;
    if (t->kind == TokenKind::kNumber) {
      if (t->digits > 4) return std::nullopt;
      value = t->value;
      digitsOnly = true;
      std::size_t k = i + 1;
      if (isPunct(k, u'.') && glued(k) && isNumber(k + 1) && glued(k + 1) && tokens_[k + 1].digits <= 4) {
        const Token& frac = tokens_[k + 1];
        // Dividing by the digit count's power of ten keeps leading zeros: "1.05" has the fraction
        // 5 in 2 digits, so it adds 5 / 100.
        value += frac.value / std::pow(10.0, frac.digits);
        k += 2;
      }
      return k;
    }
    switch (t->word) {
      case Word::kNumber:
        value = t->value;
        return i + 1;
      case Word::kHalf:
        value = 0.5;
        // The article of "half an hour" is consumed so that the unit is the next token.
        if (isWord(i + 1, Word::kA) || isWord(i + 1, Word::kAn)) return i + 2;
        return i + 1;
      case Word::kFew:
        value = 3;
        return i + 1;
      case Word::kSeveral:
        value = 7;
        return i + 1;
      case Word::kCouple:
        value = 2;
        return isWord(i + 1, Word::kOf) ? i + 2 : i + 1;
      case Word::kA:
      case Word::kAn:
        // "a few" and "a couple" must be tested before "a" counts as one, or the unit would be
        // looked for at the wrong token.
        if (isWord(i + 1, Word::kFew)) {
          value = 3;
          return i + 2;
        }
        if (isWord(i + 1, Word::kCouple)) {
          value = 2;
          return isWord(i + 2, Word::kOf) ? i + 3 : i + 2;
        }
        value = 1;
        return i + 1;
      case Word::kThe:
        // "the" counts as one only after "in" or "within", where relativeAmount allows it.
        if (!articles) return std::nullopt;
        value = 1;
        return i + 1;
      default:
        return std::nullopt;
    }
  }

  std::optional<std::size_t> unitAt(std::size_t i, bool afterDigits, Unit& unit) const {
    const Token* t = tok(i);
    if (!t || t->kind != TokenKind::kWord) return std::nullopt;
    switch (t->word) {
      case Word::kUnit:
      case Word::kM:
      case Word::kDay:
      case Word::kWeek:
      case Word::kMonthWord:
      case Word::kYear:
        break;
      default:
        return std::nullopt;
    }
    // One-letter units need digits touching them: "3d" is read, "3 d" is not.
    if (t->shortUnit && !(afterDigits && glued(i))) return std::nullopt;
    // Relies on the tokenizer having stored a Unit in value for the words listed above.
    unit = static_cast<Unit>(t->value);
    return i + 1;
  }

  // in | within | + | next, then AMOUNT UNIT; or AMOUNT UNIT (from now | later | hence | ago);
  // or a bare amount written in digits ("3 days").
  std::optional<DatePart> relativeAmount(std::size_t i) {
    std::size_t k = i;
    bool prefixed = false;
    bool articles = false;
    if (isWord(k, Word::kIn) || isWord(k, Word::kWithin)) {
      prefixed = true;
      articles = true;
      ++k;
    } else if (isPunct(k, u'+')) {
      prefixed = true;
      ++k;
    } else if (isWord(k, Word::kNext)) {
      prefixed = true;
      ++k;
      // After "next" only numbers and quantity words are taken, as in "next 3 days" or "next few
      // weeks".
      if (isWord(k, Word::kA) || isWord(k, Word::kAn) || isWord(k, Word::kThe)) return std::nullopt;
    }
    double value = 0;
    bool digitsOnly = false;
    auto afterAmount = amount(k, value, digitsOnly, articles);
    if (!afterAmount) return std::nullopt;
    Unit unit = casual::kDays;
    auto afterUnit = unitAt(*afterAmount, digitsOnly, unit);
    if (!afterUnit) return std::nullopt;
    k = *afterUnit;
    int sign = 1;
    int baseDays = 0;
    bool suffixed = false;
    if (!prefixed) {
      if (isWord(k, Word::kFrom) &&
          (isWord(k + 1, Word::kNow) || isWord(k + 1, Word::kToday) || isWord(k + 1, Word::kTomorrow))) {
        // "2 weeks from tomorrow" counts from a base one day after the reference.
        if (isWord(k + 1, Word::kTomorrow)) baseDays = 1;
        k += 2;
        suffixed = true;
      } else if (isWord(k, Word::kLater) || isWord(k, Word::kHence)) {
        ++k;
        suffixed = true;
      } else if (isWord(k, Word::kAgo)) {
        ++k;
        suffixed = true;
        sign = -1;
      }
      // With neither prefix nor suffix only digits will do: "3 days" counts forward, while "three
      // days" or "a week" is no date.
      if (!suffixed && !digitsOnly) return std::nullopt;
    }
    if (!cleanEnd(k)) return std::nullopt;
    return offsetDate(sign * value, unit, k, baseDays);
  }

  // value units after the reference (after the reference day plus baseDays).
  DatePart offsetDate(double value, Unit unit, std::size_t end, int baseDays) const {
    // Indexed by Unit, so the order must follow the enum from kSeconds to kWeeks. Months and years
    // lie past the end of the table and return before the lookup.
    static constexpr double kSecondsPer[] = {1, 60, 3600, 86400, 604800};
    const CivilDateTime today = addDays(today_, baseDays);
    const CivilDateTime ref = addDays(ref_, baseDays);
    if (unit == casual::kMonths || unit == casual::kYears) {
      double months = unit == casual::kYears ? value * 12 : value;
      const double whole = std::trunc(months);
      // A fraction of a month counts in thirtieths: "1.5 months" is one month and lround(0.5 * 30)
      // = 15 days. "half a year" is 6 whole months. With "ago" both parts are negative.
      const int days = static_cast<int>(std::lround((months - whole) * 30));
      CivilDateTime day = addDays(addMonths(today, static_cast<int>(whole)), days);
      return certainDate(day, end);
    }
    const double seconds = value * kSecondsPer[unit];
    const bool wholeDays = std::fmod(seconds, 86400.0) == 0.0;
    // "24 hours" is also a whole day but must not stop here: its unit is below kDays, so it goes
    // on and keeps the clock time.
    if (unit >= casual::kDays && wholeDays) {
      return certainDate(addDays(today, static_cast<std::int64_t>(seconds / 86400)), end);
    }
    // Days and weeks name a day even when they are not whole ("in 1.5 days"):
    // the day the amount ends on, without a time.
    if (unit >= casual::kDays) return certainDate(addSeconds(ref, std::llround(seconds)), end);
    DatePart d = certainDate(addSeconds(ref, std::llround(seconds)), end);
    // certainDate has set the clock to 00:00, so the moment is written again with its time.
    d.date = addSeconds(ref, std::llround(seconds));
    d.hasTime = true;
    d.timeSecond = true;
    return d;
  }

  // ---- times ----

  // A time of day at i: a clock reading (or a range of two), a part of the day.
  std::optional<TimePart> timePart(std::size_t i, bool licensed, bool evening) {
    if (!canStart(i)) return std::nullopt;
    if (auto p = partOfDay(i)) return p;
    auto first = clock(i);
    if (!first) return std::nullopt;
    TimePart t;
    std::optional<Clock> second;
    bool wordy = false;
    if (rangeConnector(first->end, wordy)) {
      second = clock(first->end + 1);
      // Two bare hours joined by a dash, like "3-5", need a licence from "at" or "from"; "3 to 5"
      // needs none.
      if (second && first->bare && second->bare && !wordy && !licensed) second.reset();
    }
    Clock a = *first;
    std::size_t end = a.end;
    if (second) {
      // A pm on the end reaches back to the start when the order allows it. In "1-5pm", 13 <= 17,
      // so the start is 13:00; in "10-2pm", 22 > 14, so it stays 10:00.
      if (!a.meridiem && second->meridiem && second->pm && a.hour < 12 && a.hour + 12 <= second->hour)
        a.hour += 12;
      // "9 to 5" ends in the afternoon: an end hour without meridiem that is
      // not after the start moves to the afternoon when that puts it after.
      const int startMinutes = a.hour * 60 + a.minute;
      // In "9 to 5", 300 <= 540 and 1020 > 540, so the end is 17:00. In "10pm to 2", 840 is not
      // after 1320, so the end stays 02:00 and build puts it on the next day.
      if (!second->meridiem && second->hour < 12 && second->hour * 60 + second->minute <= startMinutes &&
          (second->hour + 12) * 60 + second->minute > startMinutes)
        second->hour += 12;
      end = second->end;
    }
    // "9 in the morning", "7 at night", "3 this afternoon"
    Word part = Word::kUnknown;
    // k runs past the phrase while end stays before it, so that "tonight" can be handed back
    // below.
    std::size_t k = end;
    if (isWord(k, Word::kIn) && isWord(k + 1, Word::kThe)) {
      const Word w = wordAt(k + 2);
      if (w == Word::kMorning || w == Word::kAfternoon || w == Word::kEvening) {
        part = w;
        k += 3;
      }
    } else if (isWord(k, Word::kAt) && isWord(k + 1, Word::kNight)) {
      part = Word::kNight;
      k += 2;
    } else if (isWord(k, Word::kThis)) {
      const Word w = wordAt(k + 1);
      if (w == Word::kMorning || w == Word::kAfternoon || w == Word::kEvening) {
        part = w;
        k += 2;
      }
    } else if (isWord(k, Word::kTonight)) {
      part = Word::kNight;
      ++k;
    }
    // A lone number passes only with a licence, a second clock or a part-of-day phrase.
    if (!second && first->bare && !licensed && part == Word::kUnknown) return std::nullopt;
    // Comes after the test above, so a preceding "tonight" shifts the hour but does not admit a
    // bare number: "tonight 8" keeps 22:00, "tonight at 8" gives 20:00.
    if (part == Word::kUnknown && evening) part = Word::kEvening;
    adjustForPartOfDay(a, part);
    if (second) adjustForPartOfDay(*second, part);
    if (isWord(end, Word::kTonight) && part == Word::kNight) {
      // "8 tonight": the hour is read as an evening one, and "tonight" stays
      // for the date that follows the time.
      k = end;
    }
    k = zoneAfter(k, false);
    if (!cleanEnd(k)) return std::nullopt;
    t.end = k;
    t.hour = a.hour;
    t.minute = a.minute;
    t.second = a.second;
    t.hourCertain = t.minuteCertain = true;
    t.secondCertain = a.hasSecond;
    if (second) {
      t.hasEnd = true;
      t.endHour = second->hour;
      t.endMinute = second->minute;
      t.endSecond = second->second;
      t.endSecondCertain = second->hasSecond;
    }
    return t;
  }

  static void adjustForPartOfDay(Clock& c, Word part) {
    // A written am or pm has already settled the hour. Hours above 12 match no case below and stay
    // as they are.
    if (c.meridiem) return;
    switch (part) {
      case Word::kMorning:
        if (c.hour == 12) c.hour = 0;
        break;
      case Word::kAfternoon:
      case Word::kEvening:
        // 12 is left out, so "12 in the afternoon" remains noon.
        if (c.hour >= 1 && c.hour < 12) c.hour += 12;
        break;
      case Word::kNight:
        // Night covers both sides of midnight: 6 to 11 become 18 to 23, 12 becomes 0, and 1 to 5
        // stay, so "2 at night" is 02:00.
        if (c.hour >= 6 && c.hour < 12) c.hour += 12;
        if (c.hour == 12) c.hour = 0;
        break;
      default:
        break;
    }
  }

  // [this] (morning | afternoon | evening | night), noon, midday, midnight;
  // "in the morning" and the like.
  std::optional<TimePart> partOfDay(std::size_t i) {
    std::size_t k = i;
    if (isWord(k, Word::kThis)) {
      ++k;
    } else if (isWord(k, Word::kIn) && isWord(k + 1, Word::kThe)) {
      k += 2;
    }
    TimePart t;
    switch (wordAt(k)) {
      case Word::kMorning:
        // The hours for morning, afternoon, evening and night are defaults, so hourCertain stays
        // false for them.
        t.hour = 6;
        break;
      case Word::kAfternoon:
        t.hour = 15;
        break;
      case Word::kEvening:
      case Word::kNight:
        // "in the evening" is no time on its own; after a clock reading, timePart takes the phrase
        // itself.
        if (k > i && isWord(i, Word::kIn)) return std::nullopt;
        t.hour = 20;
        break;
      case Word::kNoon:
      case Word::kMidday:
        if (k != i) return std::nullopt;
        t.hour = 12;
        t.hourCertain = t.minuteCertain = true;
        break;
      case Word::kMidnight:
        if (k != i) return std::nullopt;
        t.hour = 0;
        t.hourCertain = t.minuteCertain = true;
        t.midnight = true;
        break;
      default:
        return std::nullopt;
    }
    if (isWord(k, Word::kEvening) && isWord(i, Word::kIn)) return std::nullopt;
    t.end = k + 1;
    if (!cleanEnd(t.end)) return std::nullopt;
    return t;
  }

  // After a time: a zone name or a numeric offset, taken into the text.
  std::size_t zoneAfter(std::size_t k, bool gluedOnly) const {
    if (!gluedOnly && isWord(k, Word::kZone)) return k + 1;
    if (isWord(k, Word::kZ) && glued(k)) return k + 1;
    if ((isPunct(k, u'+') || isPunct(k, u'-')) && (!gluedOnly || glued(k)) && isNumber(k + 1) &&
        glued(k + 1)) {
      const Token& n = tokens_[k + 1];
      // "+0530" is the number 530: at most 1400, with 30 minutes.
      if (n.digits == 4 && n.value <= 1400 && n.value % 100 < 60) return k + 2;
      if (n.digits == 2 && n.value <= 14) {
        if (isPunct(k + 2, u':') && glued(k + 2) && isNumber(k + 3) && glued(k + 3) &&
            tokens_[k + 3].digits == 2)
          return k + 4;
        // A short offset such as "+05" is taken only in the ISO form; after an ordinary time it is
        // left outside the expression.
        if (gluedOnly) return k + 2;
      }
    }
    return k;
  }

  // Meridiem at k: am, pm, a.m., p.m., or a p glued to the number.
  std::optional<std::size_t> meridiem(std::size_t k, bool& pm) const {
    const Word w = wordAt(k);
    if (w == Word::kAm || w == Word::kPm) {
      pm = w == Word::kPm;
      std::size_t j = k + 1;
      // Takes the dot that closes "pm." unless a number touches it.
      if (isPunct(j, u'.') && glued(j) && !(isNumber(j + 1) && glued(j + 1))) ++j;
      return j;
    }
    if ((w == Word::kA || w == Word::kP) && isPunct(k + 1, u'.') && glued(k + 1) && isWord(k + 2, Word::kM) &&
        glued(k + 2)) {
      pm = w == Word::kP;
      std::size_t j = k + 3;
      if (isPunct(j, u'.') && glued(j)) ++j;
      return j;
    }
    // glued(k) is tested first because it guarantees k > 0, which makes k - 1 a real index.
    if (w == Word::kP && glued(k) && isNumber(k - 1)) {
      pm = true;
      return k + 1;
    }
    return std::nullopt;
  }

  // H[:MM[:SS]] [meridiem] | H o'clock [meridiem] | H meridiem | bare H
  std::optional<Clock> clock(std::size_t i) const {
    const Token* h = tok(i);
    if (!h || h->kind != TokenKind::kNumber || h->digits > 2) return std::nullopt;
    Clock c;
    c.hour = h->value;
    std::size_t k = i + 1;
    if (isPunct(k, u':') && glued(k) && isNumber(k + 1) && glued(k + 1)) {
      const Token& m = tokens_[k + 1];
      // Malformed minutes reject the whole reading, so "10:75" does not fall back to the hour 10.
      if (m.digits != 2 || m.value > 59) return std::nullopt;
      c.minute = m.value;
      c.hasMinute = true;
      k += 2;
      if (isPunct(k, u':') && glued(k) && isNumber(k + 1) && glued(k + 1)) {
        const Token& s = tokens_[k + 1];
        if (s.digits != 2 || s.value > 59) return std::nullopt;
        c.second = s.value;
        c.hasSecond = true;
        k += 2;
      }
    }
    // "10.30am": a dot between hour and minute only before a meridiem.
    bool dotPm = false;
    // meridiem only looks ahead here and is read again below. Without one, "10.30" stays the hour
    // 10 with ".30" touching it, which cleanEnd refuses.
    if (!c.hasMinute && isPunct(k, u'.') && glued(k) && isNumber(k + 1) && glued(k + 1) &&
        tokens_[k + 1].digits == 2 && tokens_[k + 1].value <= 59 && meridiem(k + 2, dotPm)) {
      c.minute = tokens_[k + 1].value;
      c.hasMinute = true;
      k += 2;
    }
    bool oclock = false;
    if (!c.hasMinute && isWord(k, Word::kOclock)) {
      oclock = true;
      ++k;
    }
    bool pm = false;
    if (auto after = meridiem(k, pm)) {
      if (c.hour < 1 || c.hour > 12) return std::nullopt;
      c.meridiem = true;
      c.pm = pm;
      // "3pm" becomes 15 while "12pm" stays 12; on the next line "12am" becomes 0.
      if (pm && c.hour < 12) c.hour += 12;
      if (!pm && c.hour == 12) c.hour = 0;
      k = *after;
    } else if (oclock) {
      if (c.hour < 1 || c.hour > 12) return std::nullopt;
    } else {
      if (c.hour > 23) return std::nullopt;
      // Neither "3 o'clock" nor "3pm" is bare, so they need no "at" before them.
      if (!c.hasMinute) c.bare = true;
    }
    if (!cleanEnd(k)) return std::nullopt;
    c.end = k;
    return c;
  }

  std::u16string_view text_;
  // Held by reference: the vector must outlive this object and stay unchanged while run is
  // working.
  const std::vector<Token>& tokens_;
  CivilDateTime ref_;
  CivilDateTime today_;
  int refWeekday_ = 1;
  CasualDateOptions options_;
};

}  // namespace

Json DateComponents::toJson() const {
  auto one = [](const DateComponent& c) { return Json{{"value", c.value}, {"certain", c.certain}}; };
  Json j = Json::object();
  j["year"] = one(year);
  j["month"] = one(month);
  j["day"] = one(day);
  j["weekday"] = one(weekday);
  j["hour"] = one(hour);
  j["minute"] = one(minute);
  j["second"] = one(second);
  return j;
}

Json DateExpression::toJson() const {
  Json j = Json::object();
  j["text"] = toUtf8(text);
  // "text" is written as UTF-8, but "index" still counts UTF-16 units, so it is not a byte
  // position in a UTF-8 string.
  j["index"] = index;
  j["start"] = start.toJson();
  // The key is present even without an end, with null as its value.
  j["end"] = end ? end->toJson() : Json(nullptr);
  return j;
}

Json casualDatesToJson(const std::vector<DateExpression>& expressions) {
  Json list = Json::array();
  for (const DateExpression& e : expressions) list.push_back(e.toJson());
  return list;
}

std::vector<DateExpression> parseCasualDates(std::u16string_view text, const CivilDateTime& reference,
                                             CasualDateOptions options) {
  // One buffer per thread, kept between calls to reuse its memory. tokenize clears it first, and
  // the results own their text, so nothing carries over.
  thread_local std::vector<Token> tokens;
  casual::tokenize(text, tokens);
  std::vector<DateExpression> out;
  // The Recogniser refers to both the text and the buffer, and lives only for this statement.
  Recogniser(text, tokens, reference, options).run(out);
  return out;
}

}  // namespace elvane::nl
