/*
 * Turns the words of quick-add text into numbers, units, weekday codes, months and names, and
 * supplies the pattern fragments that find such words. Table lookups go through foldedKey first,
 * so case and spacing do not matter to them. The fragments in pieces are strings built on first
 * use, which lets one be composed from another without depending on initialization order.
 * Fragments and tables are separate lists: a word added to a fragment also needs a table entry, or
 * sumAmounts drops the amount it matched.
 */
#include "client/nl/vocabulary.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "client/nl/pattern.h"
#include "client/nl/utf16.h"

namespace elvane::nl {

namespace {

// The word folded to ASCII lower case (Unicode simple case folding first, so
// the Kelvin sign reads as "k"), with white-space runs made one space and
// trimmed. A unit that does not fold to ASCII becomes "\x01", which no table holds.
std::string foldedKey(std::u16string_view word) {
  std::string key;
  key.reserve(word.size());
  bool pendingSpace = false;
  for (char16_t c : word) {
    if (isWhiteSpace(c)) {
      // A space is written only once another character follows, so white space at either end
      // disappears: "  A   Couple " becomes "a couple".
      pendingSpace = !key.empty();
      continue;
    }
    if (pendingSpace) key.push_back(' ');
    pendingSpace = false;
    UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    key.push_back(folded < 0x80 ? static_cast<char>(folded) : '\x01');
  }
  return key;
}

struct WordValue {
  std::string_view word;
  long long value;
};

}  // namespace

// Takes single UTF-16 units, which suffices because the listed characters each fit in one. A
// non-ASCII space that a pattern's \s accepts but this list lacks would become "\x01" in foldedKey
// and make the lookup fail.
bool isWhiteSpace(char16_t c) {
  switch (c) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x180E:  // the pattern engine's Unicode tables still count the Mongolian vowel separator
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Units keep the order of their first mention and appear once: adding 2 days, 1 week and 3 days
// leaves days 5, then weeks 1.
void LeadMap::add(std::string_view unit, long long n) {
  for (auto& [name, total] : entries) {
    if (name == unit) {
      total += n;
      return;
    }
  }
  entries.emplace_back(std::string(unit), n);
}

// Nothing means the unit was not mentioned, which differs from a stored total of 0.
std::optional<long long> LeadMap::get(std::string_view unit) const {
  for (const auto& [name, total] : entries) {
    if (name == unit) return total;
  }
  return std::nullopt;
}

Json toJson(const LeadMap& lead) {
  Json out = Json::object();
  for (const auto& [unit, n] : lead.entries) out[unit] = n;
  return out;
}

// The ASCII branch and the ICU branch must give names the same treatment, since names from both
// may be compared: white-space runs become one space, the ends are trimmed and letters lowered. "
// Kids   Soccer " gives "kids soccer".
std::string normalizeName(std::string_view text) {
  // ASCII text is already NFC and lower-cases byte by byte: the common case skips ICU.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (char c : text) {
      if (isWhiteSpace(static_cast<char16_t>(c))) {
        pendingSpace = !out.empty();
        continue;
      }
      if (pendingSpace) out.push_back(' ');
      pendingSpace = false;
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  // If ICU cannot normalize, the text goes on as it was decoded and is still collapsed and
  // lowered, so the caller gets a usable name rather than an error.
  icu::UnicodeString normal = U_SUCCESS(status) ? nfc->normalize(source, status) : source;
  if (U_FAILURE(status)) normal = source;
  icu::UnicodeString collapsed;
  bool pendingSpace = false;
  for (int32_t i = 0; i < normal.length(); ++i) {
    char16_t c = normal.charAt(i);
    if (isWhiteSpace(c)) {
      pendingSpace = !collapsed.isEmpty();
      continue;
    }
    if (pendingSpace) collapsed.append(u' ');
    pendingSpace = false;
    collapsed.append(c);
  }
  // The root locale keeps the result the same whatever the user's language, for instance for the
  // Turkish dotless i.
  collapsed.toLower(icu::Locale::getRoot());
  std::string out;
  collapsed.toUTF8String(out);
  return out;
}

// Matches the whole folded text, so each "couple" phrase needs an entry of its own. The table is
// wider than pieces::number(), which has no fourteen or thirty.
std::optional<long long> numberWordValue(std::u16string_view word) {
  static constexpr std::array<WordValue, 20> kWords{{
      {"a", 1},
      {"an", 1},
      {"one", 1},
      {"two", 2},
      {"three", 3},
      {"four", 4},
      {"five", 5},
      {"six", 6},
      {"seven", 7},
      {"eight", 8},
      {"nine", 9},
      {"ten", 10},
      {"eleven", 11},
      {"twelve", 12},
      {"fourteen", 14},
      {"thirty", 30},
      {"couple", 2},
      {"couple of", 2},
      {"a couple", 2},
      {"a couple of", 2},
  }};
  std::string key = foldedKey(word);
  for (const auto& w : kWords) {
    if (w.word == key) return w.value;
  }
  return std::nullopt;
}

std::optional<long long> parseNumberWord(std::u16string_view text) {
  std::string key = foldedKey(text);
  if (key.empty()) return std::nullopt;
  if (std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Fifteen digits fit in a long long with room to spare. Without the limit, stoll would throw
    // on a very long number.
    if (key.size() > 15) return std::nullopt;
    return std::stoll(key);
  }
  return numberWordValue(text);
}

// The result points to a string literal, so it outlives the word passed in. Years are known here
// but are not in pieces::unit(), so sumAmounts does not collect them.
std::optional<std::string_view> unitOf(std::u16string_view word) {
  struct UnitWord {
    std::string_view word;
    std::string_view unit;
  };
  static constexpr std::array<UnitWord, 27> kUnits{{
      {"minutes", "minutes"}, {"minute", "minutes"}, {"mins", "minutes"},  {"min", "minutes"},
      {"m", "minutes"},       {"hours", "hours"},    {"hour", "hours"},    {"hrs", "hours"},
      {"hr", "hours"},        {"h", "hours"},        {"days", "days"},     {"day", "days"},
      {"d", "days"},          {"weeks", "weeks"},    {"week", "weeks"},    {"wks", "weeks"},
      {"wk", "weeks"},        {"w", "weeks"},        {"months", "months"}, {"month", "months"},
      {"mos", "months"},      {"mo", "months"},      {"years", "years"},   {"year", "years"},
      {"yrs", "years"},       {"yr", "years"},       {"y", "years"},
  }};
  std::string key = foldedKey(word);
  if (key.empty()) return std::nullopt;
  for (const auto& u : kUnits) {
    if (u.word == key) return u.unit;
  }
  return std::nullopt;
}

// Digits may touch their unit ("2h"), while a number word needs white space before it ("two
// hours"). The boundaries at both ends stop a match inside a longer word or number: "2 mondays" is
// not 2 months, and "12345 days" gives nothing. "1 week, 2 days and 3 days" sums to weeks 1 and
// days 5.
LeadMap sumAmounts(std::u16string_view leadText) {
  static const Pattern kAmount(pieces::wordStart() + "(?:([0-9]{1,4})\\s*|(" + pieces::number() + ")\\s+)(" +
                               pieces::unit() + ")" + pieces::wordEnd());
  LeadMap lead;
  for (const auto& m : kAmount.findAll(leadText)) {
    std::u16string_view numberText = m.has(1) ? m.group(leadText, 1) : m.group(leadText, 2);
    auto n = parseNumberWord(numberText);
    auto unit = unitOf(m.group(leadText, 3));
    if (!n || !unit) continue;
    lead.add(*unit, *n);
  }
  return lead;
}

// Compares the first three letters alone, so "tues" and "Tuesdays" both give TU, but "money" would
// give MO. The caller must pass a word already recognised as a weekday.
std::optional<std::string_view> weekdayCode(std::u16string_view word) {
  struct Code {
    std::string_view prefix;
    std::string_view code;
  };
  static constexpr std::array<Code, 7> kCodes{{
      {"mon", "MO"},
      {"tue", "TU"},
      {"wed", "WE"},
      {"thu", "TH"},
      {"fri", "FR"},
      {"sat", "SA"},
      {"sun", "SU"},
  }};
  std::string key = foldedKey(word);
  if (key.size() < 3) return std::nullopt;
  for (const auto& c : kCodes) {
    if (key.compare(0, 3, c.prefix) == 0) return c.code;
  }
  return std::nullopt;
}

// Marking days by position removes duplicates and puts the codes in Monday-first order: "fri, mon
// and Friday" gives MO, FR. The pattern has no word boundaries, so the text should already be
// known to be a weekday list.
std::vector<std::string> weekdayCodes(std::u16string_view text) {
  static constexpr std::array<std::string_view, 7> kOrder{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  static const Pattern kWeekday(pieces::weekday());
  std::array<bool, 7> seen{};
  for (const auto& m : kWeekday.findAll(text)) {
    auto code = weekdayCode(m.group(text, 0));
    if (!code) continue;
    for (std::size_t i = 0; i < kOrder.size(); ++i) {
      if (kOrder[i] == *code) seen[i] = true;
    }
  }
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    if (seen[i]) codes.emplace_back(kOrder[i]);
  }
  return codes;
}

std::optional<int> ordinalValue(std::u16string_view word) {
  static constexpr std::array<std::pair<std::string_view, int>, 6> kWords{{
      {"first", 1},
      {"second", 2},
      {"third", 3},
      {"fourth", 4},
      {"fifth", 5},
      {"last", -1},
  }};
  std::string key = foldedKey(word);
  for (const auto& [w, n] : kWords) {
    if (w == key) return n;
  }
  // Accepts the digits 1 to 5 with one of the four endings, without pairing them, so "2nd" and
  // "2th" both give 2. "6th" gives nothing.
  if (key.size() == 3 && key[0] >= '1' && key[0] <= '5') {
    std::string_view suffix(key.data() + 1, 2);
    if (suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") return key[0] - '0';
  }
  return std::nullopt;
}

// The three-letter prefix decides, so "Sept" matches "sep" at index 8 and gives 9. As with
// weekdayCode, the word must already be known to be a month.
std::optional<int> monthNumber(std::u16string_view word) {
  static constexpr std::array<std::string_view, 12> kPrefixes{"jan", "feb", "mar", "apr", "may", "jun",
                                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string key = foldedKey(word);
  if (key.size() < 3) return std::nullopt;
  for (std::size_t i = 0; i < kPrefixes.size(); ++i) {
    if (key.compare(0, 3, kPrefixes[i]) == 0) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

namespace {

std::u16string_view trimmed(std::u16string_view s) {
  while (!s.empty() && isWhiteSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isWhiteSpace(s.back())) s.remove_suffix(1);
  return s;
}

void addName(std::vector<std::string>& names, const std::u16string& current) {
  std::u16string_view name = trimmed(current);
  // Empty names are dropped, so "Family++Work" gives two names.
  if (!name.empty()) names.push_back(toUtf8(name));
}

}  // namespace

// Quote marks are removed, and a "+" between them belongs to the name: Family+"A+B" gives "Family"
// and "A+B". A quote left open runs to the end of the text.
std::vector<std::string> splitMentionNames(std::u16string_view body) {
  std::vector<std::string> names;
  std::u16string current;
  char16_t closing = 0;  // the quote that ends the current quoted stretch, or 0 outside quotes
  for (char16_t c : body) {
    if (closing != 0) {
      if (c == closing) {
        closing = 0;
      } else {
        current.push_back(c);
      }
      continue;
    }
    if (c == u'"') {
      closing = u'"';
    } else if (c == u'\u201C') {
      // A curly opening quote is ended by its curly partner, so a straight quote inside it is kept
      // as text.
      closing = u'\u201D';
    } else if (c == u'+') {
      addName(names, current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // The last name has no "+" after it to trigger the add in the loop.
  addName(names, current);
  return names;
}

// Gives the length to keep, not a new text. mentionName() accepts these characters inside a name,
// so a sentence's full stop is matched along with it: "Work." gives 4.
std::size_t stripTrailingNamePunctuation(std::u16string_view text) {
  std::size_t n = text.size();
  while (n > 0 && (text[n - 1] == u'.' || text[n - 1] == u'-' || text[n - 1] == u'/' || text[n - 1] == u'\''))
    --n;
  return n;
}

// Stripping comes before splitting, so it touches the end of the mention and not the names within.
// A closing quote at the end stops it, which keeps the full stop in @"St.".
std::vector<std::string> mentionNames(std::u16string_view mention) {
  if (!mention.empty() && mention.front() == u'@') mention.remove_prefix(1);
  return splitMentionNames(mention.substr(0, stripTrailingNamePunctuation(mention)));
}

namespace pieces {

// Looks behind without consuming, so it can be placed before another fragment. Only ASCII letters,
// digits and the underscore count as word characters.
const std::string& wordStart() {
  static const std::string s = "(?<![A-Za-z0-9_])";
  return s;
}

const std::string& wordEnd() {
  static const std::string s = "(?![A-Za-z0-9_])";
  return s;
}

// The first alternative that fits is tried first, so the longer phrases with "couple" and "an"
// stand before "a".
const std::string& number() {
  static const std::string s =
      "(?:[0-9]{1,4}|a\\s++couple(?:\\s++of)?|couple(?:\\s++of)?|an|a|one|two|three|four|five|six|seven|"
      "eight|"
      "nine|"
      "ten|eleven|twelve)";
  return s;
}

// Here "m" stands before "months", so unit() alone matches just the "m" of "months". Following it
// with wordEnd(), as sumAmounts does, forces the longer form.
const std::string& unit() {
  static const std::string s =
      "(?:minutes|minute|mins|min|m|hours|hour|hrs|hr|h|days|day|d|weeks|week|wks|wk|w|months|month|mos|mo)";
  return s;
}

const std::string& amount() {
  static const std::string s = number() + "\\s*+" + unit();
  return s;
}

const std::string& amounts() {
  // At most nine amounts in a row, and white space taken whole (what follows it
  // never starts with white space): every match attempt stays short, so a long
  // run of amount-like words costs linear time, not quadratic.
  static const std::string s = amount() + "(?:\\s*+(?:(?:,|and|\\+)\\s*+)?" + amount() + "){0,8}";
  return s;
}

// Full names precede their short forms. With "mon" first, "Monday" would match as its first three
// letters when no boundary follows.
const std::string& weekday() {
  static const std::string s =
      "(?:monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tues|tue|weds|wed|thurs|thur|thu|fri|"
      "sat|"
      "sun)s?";
  return s;
}

// The boundaries around "and" refuse "monandfri", and the optional second "and" admits "mon, wed,
// and fri".
const std::string& weekdayList() {
  static const std::string s = weekday() + "(?:\\s*(?:,|&|/|" + wordStart() + "and" + wordEnd() +
                               ")\\s*(?:and\\s+)?" + weekday() + ")*";
  return s;
}

// "tues" and "thurs" count as plurals here although they are also short forms, while "mons" is not
// accepted.
const std::string& pluralWeekday() {
  static const std::string s =
      "(?:mondays|tuesdays|tues|wednesdays|thursdays|thurs|fridays|saturdays|sundays)";
  return s;
}

// Must stay in step with ordinalValue, which turns these same words into numbers.
const std::string& ordinal() {
  static const std::string s = "(?:first|second|third|fourth|fifth|last|[1-5](?:st|nd|rd|th))";
  return s;
}

// Covers 1 to 31. It needs wordStart() in front, or "32nd" would match from its second digit as
// "2nd".
const std::string& dayOrdinal() {
  static const std::string s = "(?:3[01]|[12][0-9]|[1-9])(?:st|nd|rd|th)";
  return s;
}

const std::string& month() {
  static const std::string s =
      "(?:january|february|march|april|may|june|july|august|september|october|november|december|jan|feb|mar|"
      "apr|jun|jul|aug|sept|sep|oct|nov|dec)";
  return s;
}

// Quoted text must be non-empty and closed by the mark that pairs with its opening one. An id
// needs a word start before its type, so "subtask:7" does not match as "task:7".
const std::string& anchor() {
  static const std::string s = "(?:\"[^\"]+\"|\u201C[^\u201D]+\u201D|'[^']+'|\u2018[^\u2019]+\u2019|" +
                               wordStart() + "(?:event|evt|task):[A-Za-z0-9_.@\\-]+)";
  return s;
}

// An unquoted name starts with a letter, digit or underscore and contains no spaces; a name with
// spaces or a "+" has to be quoted.
const std::string& mentionName() {
  static const std::string s = "(?:\"[^\"]+\"|\u201C[^\u201D]+\u201D|[\\p{L}\\p{N}_][\\p{L}\\p{N}_\\-./']*)";
  return s;
}

const std::string& mention() {
  static const std::string s = "@" + mentionName() + "(?:\\+" + mentionName() + ")*";
  return s;
}

}  // namespace pieces

}  // namespace elvane::nl
