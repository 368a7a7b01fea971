/*
 * Cuts UTF-16 text into words, numbers, other runs and single punctuation marks, and tags the
 * words that belong to a fixed English date and time vocabulary. tokenize() makes one pass from
 * left to right, and each ASCII word goes through lookUp(), which searches only the part of the
 * sorted vocabulary that shares its first letter. The vocabulary and its letter index are built
 * once, on first use, and only read afterwards. Spaces yield no token but are remembered as a flag
 * on the token that follows.
 */
#include "client/nl/casual_date_tokens.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace elvane::nl::casual {

namespace {

// What value means depends on word: 1 (Monday) to 7 (Sunday) for weekdays, 1 to 12 for months, the
// number itself for number words, the unit for units, and 0 where nothing is given. Some unit
// words, such as "day", "week" and "m", have a Word of their own but still carry their unit in
// value. shortUnit marks the one-letter units.
struct Entry {
  std::string_view text;
  Word word;
  std::int32_t value = 0;
  bool shortUnit = false;
};

// The vocabulary, sorted by text once at first use.
const std::vector<Entry>& vocabulary() {
  // A function-local static is initialised once even when several threads arrive together. The
  // views in the entries point at string literals, so they stay valid through sorting and for the
  // whole run.
  static const std::vector<Entry> kSorted = [] {
    // An entry must be lower-case ASCII, start with a letter, appear once and be no longer than
    // the 12 characters lookUp() accepts; otherwise it cannot be found or breaks the letter index.
    std::vector<Entry> v = {
        {"today", Word::kToday},
        {"tomorrow", Word::kTomorrow},
        {"tmr", Word::kTomorrow},
        {"tmrw", Word::kTomorrow},
        {"tmw", Word::kTomorrow},
        {"overmorrow", Word::kOvermorrow},
        {"yesterday", Word::kYesterday},
        {"tonight", Word::kTonight},
        {"tonite", Word::kTonight},
        {"now", Word::kNow},
        {"monday", Word::kWeekday, 1},
        {"mon", Word::kWeekday, 1},
        {"tuesday", Word::kWeekday, 2},
        {"tue", Word::kWeekday, 2},
        {"tues", Word::kWeekday, 2},
        {"wednesday", Word::kWeekday, 3},
        {"wed", Word::kWeekday, 3},
        {"weds", Word::kWeekday, 3},
        {"thursday", Word::kWeekday, 4},
        {"thu", Word::kWeekday, 4},
        {"thur", Word::kWeekday, 4},
        {"thurs", Word::kWeekday, 4},
        {"friday", Word::kWeekday, 5},
        {"fri", Word::kWeekday, 5},
        {"saturday", Word::kWeekday, 6},
        {"sat", Word::kWeekday, 6},
        {"sunday", Word::kWeekday, 7},
        {"sun", Word::kWeekday, 7},
        {"january", Word::kMonth, 1},
        {"jan", Word::kMonth, 1},
        {"february", Word::kMonth, 2},
        {"feb", Word::kMonth, 2},
        {"march", Word::kMonth, 3},
        {"mar", Word::kMonth, 3},
        {"april", Word::kMonth, 4},
        {"apr", Word::kMonth, 4},
        {"may", Word::kMonth, 5},
        {"june", Word::kMonth, 6},
        {"jun", Word::kMonth, 6},
        {"july", Word::kMonth, 7},
        {"jul", Word::kMonth, 7},
        {"august", Word::kMonth, 8},
        {"aug", Word::kMonth, 8},
        {"september", Word::kMonth, 9},
        {"sep", Word::kMonth, 9},
        {"sept", Word::kMonth, 9},
        {"october", Word::kMonth, 10},
        {"oct", Word::kMonth, 10},
        {"november", Word::kMonth, 11},
        {"nov", Word::kMonth, 11},
        {"december", Word::kMonth, 12},
        {"dec", Word::kMonth, 12},
        {"one", Word::kNumber, 1},
        {"two", Word::kNumber, 2},
        {"three", Word::kNumber, 3},
        {"four", Word::kNumber, 4},
        {"five", Word::kNumber, 5},
        {"six", Word::kNumber, 6},
        {"seven", Word::kNumber, 7},
        {"eight", Word::kNumber, 8},
        {"nine", Word::kNumber, 9},
        {"ten", Word::kNumber, 10},
        {"eleven", Word::kNumber, 11},
        {"twelve", Word::kNumber, 12},
        {"a", Word::kA},
        {"an", Word::kAn},
        {"the", Word::kThe},
        {"half", Word::kHalf},
        {"few", Word::kFew},
        {"several", Word::kSeveral},
        {"couple", Word::kCouple},
        {"seconds", Word::kUnit, kSeconds},
        {"second", Word::kUnit, kSeconds},
        {"secs", Word::kUnit, kSeconds},
        {"sec", Word::kUnit, kSeconds},
        {"s", Word::kUnit, kSeconds, true},
        {"minutes", Word::kUnit, kMinutes},
        {"minute", Word::kUnit, kMinutes},
        {"mins", Word::kUnit, kMinutes},
        {"min", Word::kUnit, kMinutes},
        {"m", Word::kM, kMinutes, true},
        {"hours", Word::kUnit, kHours},
        {"hour", Word::kUnit, kHours},
        {"hrs", Word::kUnit, kHours},
        {"hr", Word::kUnit, kHours},
        {"h", Word::kUnit, kHours, true},
        {"days", Word::kUnit, kDays},
        {"day", Word::kDay, kDays},
        {"d", Word::kUnit, kDays, true},
        {"weeks", Word::kUnit, kWeeks},
        {"week", Word::kWeek, kWeeks},
        {"wks", Word::kUnit, kWeeks},
        {"wk", Word::kUnit, kWeeks},
        {"w", Word::kUnit, kWeeks, true},
        {"months", Word::kUnit, kMonths},
        {"month", Word::kMonthWord, kMonths},
        {"mos", Word::kUnit, kMonths},
        {"mo", Word::kUnit, kMonths},
        {"years", Word::kUnit, kYears},
        {"year", Word::kYear, kYears},
        {"yrs", Word::kUnit, kYears},
        {"yr", Word::kUnit, kYears},
        {"y", Word::kUnit, kYears, true},
        {"morning", Word::kMorning},
        {"afternoon", Word::kAfternoon},
        {"evening", Word::kEvening},
        {"night", Word::kNight},
        {"noon", Word::kNoon},
        {"midday", Word::kMidday},
        {"midnight", Word::kMidnight},
        {"am", Word::kAm},
        {"pm", Word::kPm},
        {"o'clock", Word::kOclock},
        {"oclock", Word::kOclock},
        {"p", Word::kP},
        {"t", Word::kT},
        {"z", Word::kZ},
        {"utc", Word::kZone},
        {"gmt", Word::kZone},
        {"est", Word::kZone},
        {"edt", Word::kZone},
        {"cst", Word::kZone},
        {"cdt", Word::kZone},
        {"mst", Word::kZone},
        {"mdt", Word::kZone},
        {"pst", Word::kZone},
        {"pdt", Word::kZone},
        {"akst", Word::kZone},
        {"akdt", Word::kZone},
        {"hst", Word::kZone},
        {"bst", Word::kZone},
        {"cet", Word::kZone},
        {"cest", Word::kZone},
        {"eet", Word::kZone},
        {"eest", Word::kZone},
        {"wet", Word::kZone},
        {"west", Word::kZone},
        {"jst", Word::kZone},
        {"aest", Word::kZone},
        {"aedt", Word::kZone},
        {"st", Word::kSuffix},
        {"nd", Word::kSuffix},
        {"rd", Word::kSuffix},
        {"th", Word::kSuffix},
        {"this", Word::kThis},
        {"next", Word::kNext},
        {"last", Word::kLast},
        {"past", Word::kPast},
        {"on", Word::kOn},
        {"at", Word::kAt},
        {"from", Word::kFrom},
        {"in", Word::kIn},
        {"within", Word::kWithin},
        {"of", Word::kOf},
        {"and", Word::kAnd},
        {"to", Word::kTo},
        {"until", Word::kUntil},
        {"till", Word::kTill},
        {"til", Word::kTill},
        {"through", Word::kThrough},
        {"thru", Word::kThrough},
        {"ago", Word::kAgo},
        {"later", Word::kLater},
        {"hence", Word::kHence},
        {"end", Word::kEnd},
        {"weekend", Word::kWeekend},
    };
    // Both the letter buckets and the binary search in lookUp() depend on this order.
    std::sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.text < b.text; });
    return v;
  }();
  return kSorted;
}

// The stretch of the sorted vocabulary whose words start with one letter, so a
// lookup compares only a handful of words.
struct Bucket {
  // Half-open range of indexes into the vocabulary. Equal ends mean that no word starts with the
  // letter, as with "q".
  std::uint16_t begin = 0;
  std::uint16_t end = 0;
};

const std::array<Bucket, 26>& bucketsByFirstLetter() {
  static const std::array<Bucket, 26> kBuckets = [] {
    std::array<Bucket, 26> buckets{};
    const auto& words = vocabulary();
    for (std::size_t i = 0; i < words.size(); ++i) {
      // The subtraction is a valid index only because each vocabulary word starts with a letter
      // from a to z.
      Bucket& b = buckets[static_cast<std::size_t>(words[i].text[0] - 'a')];
      // The first word of a letter sets begin; later ones only push end forward. This works
      // because sorting has put words with the same first letter side by side.
      if (b.begin == b.end) b.begin = static_cast<std::uint16_t>(i);
      b.end = static_cast<std::uint16_t>(i + 1);
    }
    return buckets;
  }();
  return kBuckets;
}

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Accepts the typographic apostrophe as well as the plain one, so "o’clock" is read like
// "o'clock".
bool isApostrophe(char16_t c) { return c == u'\'' || c == u'\u2019'; }

bool isSpace(char16_t c) {
  switch (c) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\r':
    case u'\f':
    case u'\v':
    case u'\u0085':
    case u'\u00A0':
    case u'\u1680':
    case u'\u2028':
    case u'\u2029':
    case u'\u202F':
    case u'\u205F':
    case u'\u3000':
      return true;
    default:
      // The run of typographic spaces of various widths, from U+2000 to U+200A.
      return c >= u'\u2000' && c <= u'\u200A';
  }
}

// Characters that are neither ASCII nor spaces count as word characters unless
// they are common punctuation of their own.
bool isOtherWordChar(char16_t c) {
  if (c == u'_') return true;
  if (c < 0x80) return false;
  // Needed although tokenize() tests for spaces first: its run loop also asks about later
  // characters, and a no-break space would otherwise be swallowed into the run.
  if (isSpace(c)) return false;
  switch (c) {
    case u'\u2013':
    case u'\u2014':
    case u'\u2018':
    case u'\u2019':
    case u'\u201C':
    case u'\u201D':
    case u'\u2026':
    case u'\u00AB':
    case u'\u00BB':
      return false;
    default:
      // Both halves of a surrogate pair end up here, so an emoji is never split between two
      // tokens.
      return true;
  }
}

// Fills in word, value and shortUnit when the token's text is in the vocabulary, ignoring case;
// otherwise the token keeps its defaults. Expects a non-empty token made of ASCII letters and
// apostrophes, which is what tokenize() passes.
void lookUp(std::u16string_view text, Token& token) {
  const std::size_t length = token.end - token.start;
  // The longest entry, "overmorrow", has 10 letters, so a longer word cannot match, and the check
  // keeps the copy within the buffer.
  if (length > 12) return;
  char buffer[12];
  for (std::size_t i = 0; i < length; ++i) {
    char16_t c = text[token.start + i];
    // Folded before the narrowing below, since U+2019 does not fit in a char; letters and the
    // plain apostrophe do.
    if (isApostrophe(c)) c = u'\'';
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    buffer[i] = static_cast<char>(c);
  }
  const std::string_view key(buffer, length);
  if (key[0] < 'a' || key[0] > 'z') return;
  const auto& words = vocabulary();
  const Bucket bucket = bucketsByFirstLetter()[static_cast<std::size_t>(key[0] - 'a')];
  const auto first = words.begin() + bucket.begin;
  const auto last = words.begin() + bucket.end;
  auto it = std::lower_bound(first, last, key, [](const Entry& e, std::string_view k) { return e.text < k; });
  // lower_bound gives the first entry not less than the key, which may be a different word: "tod"
  // lands on "today" and is rejected here.
  if (it == last || it->text != key) return;
  token.word = it->word;
  token.value = it->value;
  token.shortUnit = it->shortUnit;
}

}  // namespace

// Token positions are half-open ranges of UTF-16 units in text. Clearing the caller's vector keeps
// its capacity, so one vector can serve many lines without allocating anew.
void tokenize(std::u16string_view text, std::vector<Token>& tokens) {
  tokens.clear();
  const std::size_t n = text.size();
  std::size_t i = 0;
  // The start of the text counts as a space, so the first token is never taken as attached to
  // something before it.
  bool space = true;
  while (i < n) {
    const char16_t c = text[i];
    if (isSpace(c)) {
      space = true;
      ++i;
      continue;
    }
    Token token;
    token.spaceBefore = space;
    token.start = static_cast<std::uint32_t>(i);
    space = false;
    if (isAsciiLetter(c)) {
      std::size_t j = i + 1;
      while (j < n) {
        if (isAsciiLetter(text[j])) {
          ++j;
          continue;
        }
        // An apostrophe joins a word only between two letters: "o'clock" is one token, while the
        // mark in "mon' " becomes punctuation. Both units are consumed at once because the
        // following letter has already been checked.
        if (isApostrophe(text[j]) && j + 1 < n && isAsciiLetter(text[j + 1])) {
          j += 2;
          continue;
        }
        break;
      }
      token.kind = TokenKind::kWord;
      token.end = static_cast<std::uint32_t>(j);
      lookUp(text, token);
      tokens.push_back(token);
      i = j;
      continue;
    }
    if (isDigit(c)) {
      std::size_t j = i;
      std::int32_t value = 0;
      while (j < n && isDigit(text[j])) {
        // Stops taking digits once value has nine significant ones, so it cannot overflow:
        // 99999999 can still grow to 999999999, which fits in 32 bits. "12345678901" gives
        // 123456789, while j still passes over all eleven digits.
        if (value < 100000000) value = value * 10 + (text[j] - u'0');
        ++j;
      }
      token.kind = TokenKind::kNumber;
      token.end = static_cast<std::uint32_t>(j);
      token.value = value;
      // The count keeps what value loses, such as leading zeros: "05" has value 5 and digits 2. It
      // is capped at 255 to fit its byte.
      token.digits = static_cast<std::uint8_t>(std::min<std::size_t>(j - i, 255));
      tokens.push_back(token);
      i = j;
      // Letters right after the digits start a new token, so "5pm" becomes the number 5 and the
      // word "pm" with spaceBefore false.
      continue;
    }
    // Once begun, such a run also takes in ASCII letters and digits, so "über9" is one token. A
    // run that starts with an ASCII letter ends at the first accented one instead: "café" gives
    // the word "caf" and an adjoining token for "é".
    if (isOtherWordChar(c)) {
      std::size_t j = i + 1;
      while (j < n && (isOtherWordChar(text[j]) || isDigit(text[j]) || isAsciiLetter(text[j]))) ++j;
      token.kind = TokenKind::kOther;
      token.end = static_cast<std::uint32_t>(j);
      tokens.push_back(token);
      i = j;
      continue;
    }
    // Whatever is left becomes a token of exactly one unit, so "10:30" gives three tokens and the
    // loop moves forward on every character.
    token.kind = TokenKind::kPunct;
    token.punct = c;
    token.end = static_cast<std::uint32_t>(i + 1);
    tokens.push_back(token);
    ++i;
  }
}

}  // namespace elvane::nl::casual
