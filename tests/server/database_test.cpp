// Kept statements: the same SQL prepared again while its statement runs gets one of its own, and
// a kept statement lent again starts afresh.
#include "server/store/database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace elvane::server {
namespace {

TEST(DatabaseTest, TheSameSqlRunsNestedAndAgainFromTheStart) {
  elvane::testing::TempDir dir;
  Database db = Database::open(dir.path() + "/kept.db");
  db.execute("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3);");
  auto rowsFrom = [&](int from) {
    Statement s = db.prepare("SELECT n FROM t WHERE n >= ?1 ORDER BY n");
    s.bind(1, from);
    return s;
  };

  // Each pair read with the same SQL, the inner one while the outer is under way.
  std::vector<std::string> pairs;
  {
    Statement outer = rowsFrom(2);
    while (outer.step()) {
      Statement inner = rowsFrom(static_cast<int>(outer.integer(0)));
      while (inner.step())
        pairs.push_back(std::to_string(outer.integer(0)) + std::to_string(inner.integer(0)));
    }
  }
  EXPECT_EQ(pairs, (std::vector<std::string>{"22", "23", "33"}));

  // Left after one row, the kept statement is lent again reset, and a binding left out is null.
  {
    Statement first = rowsFrom(1);
    ASSERT_TRUE(first.step());
  }
  Statement all = db.prepare("SELECT count(*) FROM t WHERE n >= ?1 OR ?1 IS NULL");
  ASSERT_TRUE(all.step());
  EXPECT_EQ(all.integer(0), 3);
  Statement again = rowsFrom(3);
  ASSERT_TRUE(again.step());
  EXPECT_EQ(again.integer(0), 3);
  EXPECT_FALSE(again.step());
  Statement unbound = db.prepare("SELECT n FROM t WHERE n >= ?1 ORDER BY n");
  EXPECT_FALSE(unbound.step());  // n >= NULL holds for no row
}

}  // namespace
}  // namespace elvane::server
