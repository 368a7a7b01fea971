#include "client/core/sync_page.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace elvane {
namespace {

TEST(SyncPageTest, ReadsChangesInOrder) {
  Json body = Json::parse(R"({
    "changes": [
      {"entity_type": "task", "id": "t1", "op": "upsert", "data": {"id": "t1", "title": "Pack"}},
      {"entity_type": "event", "id": "e1", "op": "delete", "data": null},
      {"entity_type": "reminder", "id": "x1", "op": "replace", "data": {"id": "x1"}},
      {"id": "n1", "data": {"id": "n1"}}
    ],
    "next_cursor": "c7",
    "has_more": true
  })");
  auto read = readSyncPage(std::move(body));
  ASSERT_TRUE(std::holds_alternative<SyncPage>(read)) << std::get<std::string>(read);
  const SyncPage& page = std::get<SyncPage>(read);
  EXPECT_EQ(page.nextCursor, "c7");
  EXPECT_TRUE(page.hasMore);
  ASSERT_EQ(page.changes.size(), 4u);
  EXPECT_EQ(page.changes[0].entityType, "task");
  EXPECT_EQ(*page.changes[0].data, (Json{{"id", "t1"}, {"title", "Pack"}}));
  EXPECT_TRUE(page.changes[1].isDelete);
  EXPECT_FALSE(page.changes[2].isDelete) << "any op but delete is an upsert";
  EXPECT_EQ(page.changes[3].entityType, "") << "no entity type files under other";
}

TEST(SyncPageTest, BadPagesAndChanges) {
  struct Case {
    const char* name;
    const char* body;
    const char* error;        // nullptr: the page is read
    std::size_t changes = 0;  // changes kept when read
  };
  const Case cases[] = {
      {"not an object", R"([1,2])", "the sync answer is not an object"},
      {"no changes", R"({"next_cursor":"c","has_more":false})", "the sync answer has no changes list"},
      {"changes not a list", R"({"changes":{},"next_cursor":"c"})", "the sync answer has no changes list"},
      {"more without a cursor", R"({"changes":[],"has_more":true})",
       "the sync answer has more pages but no next cursor"},
      {"last page without a cursor", R"({"changes":[]})", nullptr, 0},
      {"changes that cannot be filed are skipped",
       R"({"changes":[{"entity_type":"task","id":7,"data":{}},{"entity_type":"task","id":"a","data":"text"},
                      {"entity_type":"task","id":"b","data":null},"junk",
                      {"entity_type":"task","id":"c","op":"delete"},{"entity_type":"task","id":"d","data":{"id":"d"}}],
           "next_cursor":"c","has_more":false})",
       nullptr, 2},
  };
  for (const Case& c : cases) {
    auto read = readSyncPage(Json::parse(c.body));
    if (c.error != nullptr) {
      ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.name;
      EXPECT_EQ(std::get<std::string>(read), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<SyncPage>(read)) << c.name;
    EXPECT_EQ(std::get<SyncPage>(read).changes.size(), c.changes) << c.name;
  }
}

}  // namespace
}  // namespace elvane
