/*
 * Checks the building blocks of quick-add parsing from the bottom up: words for numbers, units and
 * days, then the pattern pieces, then calendar lookup, and last the scanner that records which
 * text has been read. The scanner keeps the source and marks stretches of it as consumed or
 * protected; firstFreeMatch looks for a pattern in what is still free, and the caller then
 * consumes the match. Text that was not consumed becomes the title. Scanner positions are
 * half-open ranges of UTF-16 units, while names and titles come out as UTF-8.
 */
#include "client/nl/vocabulary.h"

#include <gtest/gtest.h>

#include "client/nl/calendar_refs.h"
#include "client/nl/pattern.h"
#include "client/nl/quick_add_scanner.h"
#include "client/nl/utf16.h"

namespace elvane::nl {
namespace {

LeadMap lead(std::initializer_list<std::pair<std::string, long long>> entries) {
  LeadMap m;
  for (const auto& [unit, n] : entries) m.add(unit, n);
  return m;
}

TEST(VocabularyTest, NumberWords) {
  struct Case {
    std::u16string text;
    std::optional<long long> value;
  };
  // Case, outer white space and runs of white space do not matter, so " A  Couple\tof " gives 2
  // just as "couple of" does. Digits are read as decimal even with leading zeros, which makes
  // "0042" equal 42. Fractions, empty text and words beyond the known ones give no value rather
  // than zero.
  const Case cases[] = {
      {u"7", 7},         {u"0042", 42},  {u"a", 1},         {u"An", 1},       {u"one", 1},
      {u"twelve", 12},   {u"couple", 2}, {u"couple of", 2}, {u"a couple", 2}, {u" A  Couple\tof ", 2},
      {u"thirteen", {}}, {u"", {}},      {u"1.5", {}},      {u"dozen", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseNumberWord(c.text), c.value) << toUtf8(c.text);
  }
}

// Unknown words give nullopt, so a caller can tell them from a real value. "Last" is -1, counting
// from the end as BYDAY=-1FR does in a recurrence rule. "ma" is refused because it could begin
// either March or May.
TEST(VocabularyTest, UnitsWeekdaysOrdinalsMonths) {
  EXPECT_EQ(unitOf(u"Mins"), "minutes");
  EXPECT_EQ(unitOf(u"h"), "hours");
  EXPECT_EQ(unitOf(u"wks"), "weeks");
  EXPECT_EQ(unitOf(u"mo"), "months");
  EXPECT_EQ(unitOf(u"yrs"), "years");
  EXPECT_EQ(unitOf(u"fortnight"), std::nullopt);
  EXPECT_EQ(weekdayCode(u"Thurs"), "TH");
  EXPECT_EQ(weekdayCode(u"weds"), "WE");
  EXPECT_EQ(weekdayCode(u"xx"), std::nullopt);
  EXPECT_EQ(ordinalValue(u"fifth"), 5);
  EXPECT_EQ(ordinalValue(u"Last"), -1);
  EXPECT_EQ(ordinalValue(u"2nd"), 2);
  EXPECT_EQ(ordinalValue(u"6th"), std::nullopt);
  EXPECT_EQ(monthNumber(u"May"), 5);
  EXPECT_EQ(monthNumber(u"sept"), 9);
  EXPECT_EQ(monthNumber(u"December"), 12);
  EXPECT_EQ(monthNumber(u"ma"), std::nullopt);
}

TEST(VocabularyTest, SumAmounts) {
  struct Case {
    std::u16string text;
    LeadMap expected;
  };
  // Amounts of the same unit add up, so "2d 2d" is four days, and the separators may be "and",
  // "+", a comma or just a space. An amount glued to the next one or to a letter before it yields
  // an empty map, not a partial sum: "1h30m" does not count as one hour.
  const Case cases[] = {
      {u"2 days and 3 hours", lead({{"days", 2}, {"hours", 3}})},
      {u"1 week + 2 days", lead({{"weeks", 1}, {"days", 2}})},
      {u"a couple of days", lead({{"days", 2}})},
      {u"an hour, 30 min", lead({{"hours", 1}, {"minutes", 30}})},
      {u"2d 2d", lead({{"days", 4}})},
      {u"1h30m", lead({})},
      {u"x2 days", lead({})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sumAmounts(c.text), c.expected) << toUtf8(c.text);
  }
  EXPECT_EQ(toJson(lead({{"weeks", 1}, {"days", 2}})).dump(), R"({"weeks":1,"days":2})");
}

TEST(VocabularyTest, WeekdayCodesAreDistinctAndOrdered) {
  // The result follows the week from Monday to Sunday, not the order in the text, and a day named
  // twice appears once. That gives equal lists for phrases that mean the same days.
  EXPECT_EQ(weekdayCodes(u"thu, mon and thursday"), (std::vector<std::string>{"MO", "TH"}));
  EXPECT_EQ(weekdayCodes(u"Sundays/Sat"), (std::vector<std::string>{"SA", "SU"}));
  EXPECT_TRUE(weekdayCodes(u"nothing here").empty());
}

TEST(VocabularyTest, MentionNames) {
  struct Case {
    std::u16string mention;
    std::vector<std::string> names;
  };
  // A plus sign separates names, but inside quotes it is part of the name. Empty pieces are
  // dropped, so "@a++b" has two names and a mention with just blanks in quotes has none.
  // Punctuation after an unquoted name, as in "@home.", belongs to the sentence and is cut off.
  const Case cases[] = {
      {u"@Family+Work", {"Family", "Work"}},
      {u"@\"Kids Soccer\"+Work", {"Kids Soccer", "Work"}},
      {u"@\u201CKids Soccer\u201D", {"Kids Soccer"}},
      {u"@home.", {"home"}},
      {u"@a++b", {"a", "b"}},
      {u"@\"  \"", {}},
      {u"@Caf\u00E9/'", {"Caf\u00E9"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mentionNames(c.mention), c.names) << toUtf8(c.mention);
  }
  EXPECT_EQ(splitMentionNames(u"\"a+b\"+c"), (std::vector<std::string>{"a+b", "c"}));
}

TEST(VocabularyTest, NormalizeName) {
  EXPECT_EQ(normalizeName("  Kids \t  Soccer "), "kids soccer");
  EXPECT_EQ(normalizeName("Cafe\xCC\x81"), "caf\xC3\xA9");  // e + combining acute composes to é
  EXPECT_EQ(normalizeName("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(normalizeName("   "), "");
  EXPECT_EQ(normalizeName("\tMY  Cal\v\f\r\n2 "), "my cal 2");
  // The first literal is split because a hex escape takes in all hex digits that follow it: \x9F
  // directly before E would be read as one longer escape. The sharp s must survive lower-casing as
  // it is, not turn into "ss".
  EXPECT_EQ(normalizeName("Stra\xC3\x9F"
                          "E  \xC2\xA0 X"),
            "stra\xC3\x9F"
            "e x");  // no-break space is white space
}

// The scanner's trimming and collapsing must see the same white space as the
// patterns' "\s", or a pattern could match across what the title keeps as text.
TEST(VocabularyTest, WhiteSpaceIsWhatPatternsCallWhiteSpace) {
  static const Pattern kSpace("^\\s$");
  for (char32_t c = 0; c < 0x10000; ++c) {
    // Surrogate units are skipped because one alone is not a character. The remaining 63,488
    // single-unit values are tried one by one.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::u16string one(1, static_cast<char16_t>(c));
    EXPECT_EQ(isWhiteSpace(static_cast<char16_t>(c)), kSpace.test(one))
        << "U+" << std::hex << static_cast<unsigned>(c);
  }
}

TEST(VocabularyTest, PiecesCompileAndMatch) {
  // The anchors force a piece to account for the whole text; without them a match on a part would
  // pass.
  Pattern amounts("^" + pieces::amounts() + "$");
  EXPECT_TRUE(amounts.test(u"2 weeks, 3 days and 1h"));
  Pattern day("^" + pieces::dayOrdinal() + "$");
  // The suffix is not checked against the number, so "23th" is accepted. The number itself is: it
  // may not have a leading zero or go past 31.
  EXPECT_TRUE(day.test(u"23th"));
  EXPECT_TRUE(day.test(u"31st"));
  EXPECT_FALSE(day.test(u"05th"));
  EXPECT_FALSE(day.test(u"32nd"));
  Pattern month("^" + pieces::month() + "$");
  EXPECT_TRUE(month.test(u"May"));
  EXPECT_FALSE(month.test(u"ma"));
  Pattern mention("^" + pieces::mention() + "$");
  EXPECT_TRUE(mention.test(u"@\u00C9cole+Work"));
}

std::vector<CalendarCandidate> calendars(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<CalendarCandidate> out;
  for (const auto& [id, name] : list) out.push_back({id, name});
  return out;
}

TEST(CalendarRefsTest, ResolveCalendarName) {
  struct Case {
    const char* name;
    std::vector<CalendarCandidate> cals;
    std::vector<std::string> ids;
    std::string how;
  };
  // An exact name beats a longer one it begins, so "work" finds Work and not Workout. Otherwise a
  // prefix may hit several calendars: "fa" returns both ids, in list order, and how still says
  // "prefix", so the number of ids tells whether the answer is unique. Blank names must find
  // nothing, although an empty text is a prefix of every name.
  const Case cases[] = {
      {"work", calendars({{"w", "Work"}, {"wo", "Workout"}}), {"w"}, "exact"},
      {"fa", calendars({{"f", "Family"}, {"fm", "Farm"}}), {"f", "fm"}, "prefix"},
      {"fam", calendars({{"f", "Family"}, {"fm", "Farm"}}), {"f"}, "prefix"},
      {"  ", calendars({{"f", "Family"}}), {}, "none"},
      {"", calendars({{"f", "Family"}}), {}, "none"},
      {"gym", calendars({{"f", "Family"}}), {}, "none"},
      {"Kids  Soccer", calendars({{"k", " kids soccer "}, {"k2", "Kids Soccer"}}), {"k", "k2"}, "exact"},
  };
  for (const auto& c : cases) {
    CalendarResolution r = resolveCalendarName(c.name, c.cals);
    EXPECT_EQ(r.ids, c.ids) << c.name;
    EXPECT_EQ(r.how, c.how) << c.name;
  }
}

TEST(CalendarRefsTest, ResolveCalendarNamesSortsIntoIdsUnresolvedAndAmbiguous) {
  auto cals = calendars({{"f", "Family"}, {"fm", "Farm"}, {"w", "Work"}});
  // Traced in order: "Work" gives w, "fa" fits two calendars and is ambiguous, "gym" fits none,
  // "work" gives w again and is not added twice, "fam" gives f, and the empty name is unresolved.
  // names still keeps the full input, duplicates included.
  CalendarRefs refs = resolveCalendarNames({"Work", "fa", "gym", "work", "fam", ""}, cals);
  EXPECT_EQ(refs.names, (std::vector<std::string>{"Work", "fa", "gym", "work", "fam", ""}));
  EXPECT_EQ(refs.ids, (std::vector<std::string>{"w", "f"}));
  EXPECT_EQ(refs.unresolved, (std::vector<std::string>{"gym", ""}));
  ASSERT_EQ(refs.ambiguous.size(), 1u);
  EXPECT_EQ(refs.ambiguous[0], (AmbiguousCalendar{"fa", {"f", "fm"}}));
  EXPECT_EQ(toJson(refs).dump(),
            R"({"names":["Work","fa","gym","work","fam",""],"ids":["w","f"],"unresolved":["gym",""],)"
            R"("ambiguous":[{"name":"fa","candidates":["f","fm"]}]})");
}

TEST(CalendarRefsTest, EmptyCalendarListLeavesEveryNameUnresolved) {
  CalendarRefs refs = resolveCalendarNames({"Work"}, {});
  EXPECT_EQ(refs.unresolved, (std::vector<std::string>{"Work"}));
  EXPECT_TRUE(refs.ids.empty());
}

TEST(QuickAddScannerTest, ConsumeProtectViewAndTokens) {
  QuickAddScanner s(u"call \"Bob\" !2 now");
  // Protected and consumed stretches are both blanked in the view, at unchanged length, so a
  // position found there is valid in the source. They differ in the title: the protected "Bob"
  // stays with its quotes, the consumed "!2" goes.
  s.protect(5, 10);
  s.consume("priority", 11, 13);
  EXPECT_EQ(s.view(),
            u"call       "
            u"   now");
  EXPECT_FALSE(s.free(4, 6));
  EXPECT_FALSE(s.free(12, 13));
  // Ranges are half-open, so a stretch may begin at 13, exactly where the consumed one ends.
  EXPECT_TRUE(s.free(13, 17));
  ASSERT_EQ(s.tokens().size(), 1u);
  EXPECT_EQ(toJson(s.tokens()[0]).dump(), R"({"kind":"priority","text":"!2","start":11,"end":13})");
  EXPECT_EQ(s.title(), "call \"Bob\" now");
}

TEST(QuickAddScannerTest, TitleCleanUp) {
  struct Case {
    std::u16string src;
    std::vector<std::pair<std::size_t, std::size_t>> consumed;
    std::string title;
  };
  // Removing "#home" leaves a space before the full stop, which the clean-up closes to give "buy
  // milk.". Dashes and commas are trimmed at the ends of a title, but the comma inside "lunch, ok"
  // stays.
  const Case cases[] = {
      {u" - , dentist , - ", {}, "dentist"},
      {u"buy milk #home.", {{9, 14}}, "buy milk."},
      {u"a  \t b ?", {}, "a b?"},
      {u"\u2014 x \u2013", {}, "x"},
      {u"!1", {{0, 2}}, ""},
      {u"lunch , ok", {}, "lunch, ok"},
  };
  for (const auto& c : cases) {
    QuickAddScanner s(c.src);
    for (const auto& [a, b] : c.consumed) s.consume("x", a, b);
    EXPECT_EQ(s.title(), c.title) << toUtf8(c.src);
  }
}

TEST(QuickAddScannerTest, PositionsCountUtf16Units) {
  QuickAddScanner s(u"\U0001F600 gym !1");
  Pattern bang("!([1-4])");
  auto m = firstFreeMatch(s, bang);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start, 7u);  // the emoji is two units
  s.consume("priority", m->start, m->end);
  EXPECT_EQ(s.title(), "\xF0\x9F\x98\x80 gym");
}

TEST(QuickAddScannerTest, FirstFreeMatchSkipsTakenAndBlankMatches) {
  QuickAddScanner s(u"p1 xx p2");
  Pattern p("p[1-4]");
  s.protect(0, 2);
  auto m = firstFreeMatch(s, p);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start, 6u);
  // A match that spans a blanked stretch is not free.
  QuickAddScanner t(u"ab cd");
  // The consumed unit was a space already, so the blanked view still reads "ab cd" and the pattern
  // fits. The match must be turned down because of the taken range, not because of the text.
  t.consume("x", 2, 3);
  EXPECT_FALSE(firstFreeMatch(t, Pattern("b\\s+c")));
  // A match made only of white space is rejected; the scan moves on.
  QuickAddScanner u(u"  x");
  auto w = firstFreeMatch(u, Pattern("\\s*x?"));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->end, 3u);
}

TEST(QuickAddScannerTest, ExtendOverLeadWord) {
  struct Case {
    std::u16string text;
    std::size_t position;
    std::size_t expected;
  };
  // The answer is where the lead word begins, or the given position when there is none. A lead
  // word needs white space after it and may not be the tail of another word, so "bland" does not
  // count as "and". For "x due on 5" the answer is 2, the start of "due on", and not 6, where the
  // shorter "on" starts.
  const Case cases[] = {
      {u"x and 1 day", 6, 2}, {u"x AND  1 day", 7, 2}, {u"xand 1 day", 5, 5},   {u"and 1 day", 4, 0},
      {u"x & 1 day", 4, 2},   {u"x due on 5", 9, 2},   {u"x due  on 5", 10, 2}, {u"x on 5", 5, 2},
      {u"x and1", 5, 5},      {u"x then 5", 7, 2},     {u"x bland 5", 8, 8},
  };
  for (const auto& c : cases) {
    QuickAddScanner s(c.text);
    EXPECT_EQ(extendOverLeadWord(s, c.position, {u"due on", u"on", u"and", u"&", u"then"}), c.expected)
        << toUtf8(c.text);
  }
}

}  // namespace
}  // namespace elvane::nl
