/*
 * Checks that Pattern reports positions in UTF-16 units, ignores case unless given kNone, and
 * still matches around a lone surrogate, and that the UTF conversions round-trip or substitute
 * U+FFFD.
 */
#include "client/nl/pattern.h"

#include <gtest/gtest.h>

#include "client/nl/utf16.h"

namespace elvane::nl {
namespace {

TEST(PatternTest, PositionsCountUtf16UnitsAndClassesAreUnicode) {
  Pattern word(R"([\p{L}\p{N}_]+)");
  std::u16string text = toUtf16("😀 Café");
  auto m = word.find(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start, 3u);  // the emoji is two units, then a space
  EXPECT_EQ(toUtf8(m->group(text, 0)), "Café");
}

TEST(PatternTest, CaselessByDefaultWithGroupsAndLookBehind) {
  Pattern p(R"((?<![A-Za-z0-9_])p([1-4])(?![A-Za-z0-9_]))");
  std::u16string text = u"xp1 P3";
  auto m = p.find(text);
  ASSERT_TRUE(m);
  // The "x" makes the look-behind reject "p1", so the match is "P3" at offset 4.
  EXPECT_EQ(m->start, 4u);
  EXPECT_EQ(toUtf8(m->group(text, 1)), "3");
  // "p9" is outside [1-4], which leaves two matches.
  EXPECT_EQ(p.findAll(u"p1 p2 p9").size(), 2u);
  EXPECT_FALSE(Pattern("abc", Pattern::kNone).test(u"ABC"));
}

TEST(PatternTest, InvalidUtf16DoesNotBreakMatching) {
  Pattern p("b");
  std::u16string text = u"a";
  text.push_back(0xD800);  // a lone surrogate
  text += u"b";
  EXPECT_TRUE(p.test(text));
}

TEST(Utf16Test, RoundTripsAndReplacesMalformedInput) {
  EXPECT_EQ(toUtf8(toUtf16("naïve 😀")), "naïve 😀");
  // The byte 0xFF cannot occur in valid UTF-8.
  EXPECT_EQ(toUtf16("\xff"), u"\uFFFD");
}

}  // namespace
}  // namespace elvane::nl
