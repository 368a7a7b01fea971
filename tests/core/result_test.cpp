/*
 * Checks a result type that holds either a value or an error with a code and a message. Small
 * functions are stacked on each other, so that an error from the innermost one has to travel out
 * unchanged.
 */
#include "client/core/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace elvane {
namespace {

Result<int> parsePositive(const std::string& text) {
  // The digits are checked before std::stoi, which would read "12x" as 12 and throw on "x".
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return fail("not-a-number", "\"" + text + "\" is not a whole number.");
  return std::stoi(text);
}

Result<int> sumOf(const std::string& a, const std::string& b) {
  // Declares x from the value, or returns the error from sumOf() at once.
  ELVANE_TRY(int x, parsePositive(a));
  ELVANE_TRY(int y, parsePositive(b));
  return x + y;
}

Result<void> checkSmall(int n) {
  if (n > 9) return fail("too-large", "Too large.");
  return {};
}

Result<int> smallSum(const std::string& a, const std::string& b) {
  ELVANE_TRY(int total, sumOf(a, b));
  ELVANE_CHECK(checkSmall(total));
  return total;
}

TEST(ResultTest, EarlyReturnsCarryTheFirstErrorThrough) {
  EXPECT_EQ(*smallSum("2", "3"), 5);
  Result<int> bad = smallSum("2", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), (Error{"not-a-number", "\"x\" is not a whole number."}));
  EXPECT_EQ(smallSum("7", "8").error().code, "too-large");
  // Both texts are bad, but "a" is parsed first and its error ends the sum.
  EXPECT_EQ(smallSum("a", "x").error().message, "\"a\" is not a whole number.");
}

TEST(ResultTest, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>> made = std::make_unique<int>(4);
  ASSERT_TRUE(made.has_value());
  std::unique_ptr<int> taken = std::move(made).value();
  EXPECT_EQ(*taken, 4);
  EXPECT_EQ(Result<std::string>(fail("x", "y")).value_or("fallback"), "fallback");
}

}  // namespace
}  // namespace elvane
