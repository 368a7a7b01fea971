/*
 * Checks the id's bit layout with fixed time and random bytes, then the generated ids against the
 * real clock, and last the UTC text form of instants.
 */
#include "client/core/uuid7.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "client/core/instant.h"

namespace elvane {
namespace {

TEST(Uuid7Test, LaysTimeVersionAndVariantOverTheRandomBytes) {
  UuidBytes random;
  random.fill(0xff);
  UuidBytes bytes = uuid7Bytes(0x0123456789abULL, random);
  // All-ones input shows which bits are overwritten: the version turns the first f of ffff into 7,
  // and the variant sets the top two bits to 10, so ff becomes bf. With zeros below, the same byte
  // becomes 80.
  EXPECT_EQ(formatUuid(bytes), "01234567-89ab-7fff-bfff-ffffffffffff");

  random.fill(0x00);
  bytes = uuid7Bytes(0x0123456789abULL, random);
  EXPECT_EQ(formatUuid(bytes), "01234567-89ab-7000-8000-000000000000");
}

TEST(Uuid7Test, KeepsOnlySixBytesOfTheTime) {
  UuidBytes random{};
  // Bits above 48 are not part of the id.
  EXPECT_EQ(formatUuid(uuid7Bytes(0xffff000000000001ULL, random)).substr(0, 13), "00000000-0001");
}

TEST(Uuid7Test, TextFormIsLowerCaseVersionSevenWithTheVariantBits) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = newUuid7();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u) << "ids repeat";
}

TEST(Uuid7Test, CarriesTheCurrentTimeAndOrdersAcrossMilliseconds) {
  auto millisOf = [](const std::string& id) {
    // Skips the dash at index 8, leaving 12 hex digits, which are the 48 bits of the time.
    std::string hex = id.substr(0, 8) + id.substr(9, 4);
    return static_cast<std::int64_t>(std::stoull(hex, nullptr, 16));
  };
  std::int64_t before = unixMillisNow();
  std::string first = newUuid7();
  std::int64_t after = unixMillisNow();
  EXPECT_GE(millisOf(first), before);
  EXPECT_LE(millisOf(first), after);

  // Ids of one millisecond share their first 12 hex digits (the time).
  std::string a, b;
  bool sameMillisecond = false;
  // The clock may tick between the two calls, so a pair counts only if it reads the same before
  // and after them.
  for (int tries = 0; tries < 1000 && !sameMillisecond; ++tries) {
    std::int64_t at = unixMillisNow();
    a = newUuid7();
    b = newUuid7();
    sameMillisecond = unixMillisNow() == at;
  }
  ASSERT_TRUE(sameMillisecond) << "never made two ids within one millisecond";
  EXPECT_EQ(a.substr(0, 13), b.substr(0, 13));

  // An id of a later millisecond sorts after one of an earlier one, as text.
  std::string second;
  // Spins until the millisecond changes, because within one the order would rest on the bits after
  // the time.
  do {
    second = newUuid7();
  } while (millisOf(second) == millisOf(first));
  EXPECT_LT(first, second);
}

TEST(InstantTest, WritesUtcWithMillisecondsAndZ) {
  EXPECT_EQ(formatUtcInstant(std::int64_t{0}), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(formatUtcInstant(1772615700250), "2026-03-04T09:15:00.250Z");
  // Before the epoch the seconds must round down: -1 ms is second -1 plus 999 ms, not second 0
  // minus 1 ms.
  EXPECT_EQ(formatUtcInstant(-1), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace elvane
