// The change log stays cheap at any length, and a delete expires only cursors older than the
// retention window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/server/server_fixture.h"

namespace elvane::server::testing {
namespace {

// Records that cannot be merged with one another: this many tasks, each with its entry in the log,
// written straight into the database next to the running server.
void addLoggedTasks(const std::string& dbPath) {
  Database db = Database::open(dbPath);
  Transaction tx(db);
  db.execute(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)
    INSERT INTO entities (kind, id, data)
      SELECT 'task', 'bulk-' || i, json_object('id', 'bulk-' || i, 'title', 'Bulk ' || i, 'status', 'open')
      FROM n;
    INSERT INTO changes (entity_type, entity_id, op, data, at_ms)
      SELECT kind, id, 'upsert', data, 0 FROM entities WHERE kind = 'task' AND id LIKE 'bulk-%';
  )sql");
  tx.commit();
}

Json rule(const std::string& keyword) {
  return Json{{"match", Json{{"keywords", Json::array({keyword})}}},
              {"tasks", Json::array({Json{{"title", "Prepare " + keyword}}})}};
}

// The cursor at the end of the log, read page by page from the start.
std::string caughtUpCursor(ServerFixture& server) {
  std::string cursor;
  for (;;) {
    Reply r = server.get("/v1/sync?limit=1000" + (cursor.empty() ? std::string() : "&since=" + encode(cursor)));
    EXPECT_EQ(r.status, 200) << r.text;
    if (r.status != 200) return cursor;
    cursor = r.body["next_cursor"].get<std::string>();
    if (!r.body["has_more"].get<bool>()) return cursor;
  }
}

// The work of ten task writes, in SQLite steps.
std::int64_t workOfTenWrites(ServerFixture& server, const std::string& prefix) {
  std::int64_t before = server.service().databaseWork();
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(server.post("/v1/tasks", Json{{"id", prefix + std::to_string(i)}, {"title", "Write"}}).status, 201);
  return server.service().databaseWork() - before;
}

TEST(ChangeLogTest, WritesCostTheSameWithSixtyThousandUnmergeableEntries) {
  ServerFixture server;
  ASSERT_TRUE(server.service().seedStarter());
  std::int64_t fresh = workOfTenWrites(server, "fresh-");
  addLoggedTasks(server.dbPath());
  std::int64_t loaded = workOfTenWrites(server, "loaded-");
  // A write that counted or scanned the log would cost 60,000 steps and more.
  EXPECT_LT(loaded, 2 * fresh + 10'000) << "fresh " << fresh << ", with the log full " << loaded;
}

TEST(ChangeLogTest, ACursorCaughtUpBeforeABurstOfDeletesStaysGood) {
  ServerFixture server;
  ASSERT_TRUE(server.service().seedStarter());
  addLoggedTasks(server.dbPath());
  std::vector<std::string> rules;
  for (int i = 0; i < 20; ++i) {
    Reply made = server.post("/v1/trigger-rules", rule("word" + std::to_string(i)));
    ASSERT_EQ(made.status, 201) << made.text;
    rules.push_back(made.body["id"].get<std::string>());
  }
  std::string cursor = caughtUpCursor(server);
  for (const std::string& id : rules) ASSERT_EQ(server.del("/v1/trigger-rules/" + id).status, 204);
  server.clock = server.clock.load() + 29 * kMillisPerDay;
  ASSERT_EQ(server.post("/v1/tasks", Json{{"id", "later"}, {"title", "Later"}}).status, 201);

  Reply page = server.get("/v1/sync?limit=1000&since=" + encode(cursor));
  ASSERT_EQ(page.status, 200) << page.text;
  int deletes = 0;
  for (const Json& c : page.body["changes"]) deletes += c["op"] == "delete";
  EXPECT_EQ(deletes, 20);
  EXPECT_EQ(page.body["changes"].size(), 21u);  // the deletes and the later task: nothing else again
}

TEST(ChangeLogTest, OnlyACursorFromBeforeADeleteOlderThanTheWindowExpires) {
  ServiceOptions options;
  options.tombstoneRetention = 30 * kMillisPerDay;
  ServerFixture server(options);
  ASSERT_TRUE(server.service().seedStarter());
  Reply made = server.post("/v1/trigger-rules", rule("dentist"));
  ASSERT_EQ(made.status, 201);
  std::string beforeDelete = caughtUpCursor(server);
  ASSERT_EQ(server.del("/v1/trigger-rules/" + made.body["id"].get<std::string>()).status, 204);
  std::string afterDelete = caughtUpCursor(server);

  // Inside the window the delete is kept for the older cursor.
  server.clock = server.clock.load() + 30 * kMillisPerDay - 1;
  ASSERT_EQ(server.post("/v1/tasks", Json{{"id", "in-window"}, {"title", "Still kept"}}).status, 201);
  Reply kept = server.get("/v1/sync?since=" + encode(beforeDelete));
  ASSERT_EQ(kept.status, 200);
  EXPECT_EQ(kept.body["changes"][0]["op"], "delete");

  // Past it the delete is dropped: the cursor from before it expires, the one after it does not.
  server.clock = server.clock.load() + 2;
  ASSERT_EQ(server.post("/v1/tasks", Json{{"id", "past-window"}, {"title", "Later"}}).status, 201);
  EXPECT_EQ(server.get("/v1/sync?since=" + encode(beforeDelete)).status, 410);
  Reply after = server.get("/v1/sync?since=" + encode(afterDelete));
  ASSERT_EQ(after.status, 200);
  EXPECT_EQ(after.body["changes"].size(), 2u);
}

TEST(ChangeLogTest, ARecordChangedAgainKeepsOneEntryAndNoCursorExpires) {
  ServerFixture server;
  ASSERT_TRUE(server.service().seedStarter());
  std::string start = caughtUpCursor(server);
  ASSERT_EQ(server.post("/v1/tasks", Json{{"id", "t-m"}, {"title", "Merge me"}}).status, 201);
  std::string middle = caughtUpCursor(server);
  ASSERT_EQ(server.postEmpty("/v1/tasks/t-m/complete").status, 200);
  for (const std::string& cursor : {start, middle}) {
    Reply page = server.get("/v1/sync?since=" + encode(cursor));
    ASSERT_EQ(page.status, 200);
    ASSERT_EQ(page.body["changes"].size(), 1u);
    EXPECT_EQ(page.body["changes"][0]["data"]["status"], "completed");
  }
  int entries = 0;
  for (const Json& c : server.allChanges()) entries += c["id"] == "t-m";
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace elvane::server::testing
