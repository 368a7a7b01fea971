/*
 * Checks the exact strings clipText and isolateText return, where a byte limit must not split a
 * UTF-8 character.
 */
#include "client/core/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace elvane {
namespace {

TEST(OutsideTextTest, ClipCutsAtACharacterBoundary) {
  struct Case {
    const char* name;
    std::string text;
    // Counts bytes of text, not characters, and the ellipsis comes on top. In "inside a two-byte
    // letter" the é fills the third and fourth bytes, so a limit of 3 backs up to "ab".
    std::size_t max;
    std::string clipped;
  } cases[] = {
      {"short enough", "access_denied", 200, "access_denied"},
      {"exactly the limit", "abcd", 4, "abcd"},
      {"one over", "abcde", 4, "abcd\u2026"},
      {"inside a two-byte letter", "ab\u00e9cd", 3, "ab\u2026"},
      {"inside a four-byte emoji", "a\U0001F600b", 3, "a\u2026"},
      {"nothing kept", "\u00e9\u00e9", 1, "\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(clipText(c.text, c.max), c.clipped) << c.name;
}

TEST(OutsideTextTest, IsolateWrapsInFirstStrongIsolateAndPop) {
  EXPECT_EQ(isolateText("\u202Eevil"), "\u2068\u202Eevil\u2069");
  EXPECT_EQ(isolateText(""), "\u2068\u2069");
}

}  // namespace
}  // namespace elvane
