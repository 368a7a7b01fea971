// Events and search read through their indexes: a database written before them opens indexed, and
// a window or a search reads what it answers, not every record.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/server_fixture.h"

namespace elvane::server::testing {
namespace {

constexpr int kEvents = 60'000;

// Takes the database back to the schema before the time and title indexes, as an older server
// left it, and adds kEvents half-hour events every ten minutes from 200 days before kMonday10 to
// the first calendar; one in a thousand is a "Dentist check-up".
void addEventsToAnOlderDatabase(const std::string& dbPath) {
  Database db = Database::open(dbPath);
  db.execute(R"sql(
    DROP TABLE search_titles;
    DROP TABLE search_rows;
    DROP INDEX entities_events_in_time;
    DROP INDEX entities_events_by_length;
    DROP INDEX entities_events_of_calendar;
    ALTER TABLE entities DROP COLUMN calendar_id;
    ALTER TABLE entities DROP COLUMN start_ms;
    ALTER TABLE entities DROP COLUMN end_ms;
    PRAGMA user_version = 4;
  )sql");
  Transaction tx(db);
  db.execute(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59999)
    INSERT INTO entities (kind, id, data)
      SELECT 'event', 'bulk-' || i, json_object(
        'id', 'bulk-' || i,
        'calendar_id', (SELECT id FROM entities WHERE kind = 'calendar' LIMIT 1),
        'title', CASE WHEN i % 1000 = 7 THEN 'Dentist check-up ' || i ELSE 'Team standup ' || i END,
        'start_at', strftime('%Y-%m-%dT%H:%M:%SZ', 1772445600 - 17280000 + i * 600, 'unixepoch'),
        'end_at', strftime('%Y-%m-%dT%H:%M:%SZ', 1772445600 - 17280000 + i * 600 + 1800, 'unixepoch'),
        'all_day', json('false'), 'status', 'confirmed')
      FROM n;
  )sql");
  tx.commit();
}

class IndexedReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.service().seedStarter());
    addEventsToAnOlderDatabase(server.dbPath());
    server.restart();
  }
  // The answer and the database work it took.
  std::pair<Reply, std::int64_t> measured(const std::string& path) {
    std::int64_t before = server.service().databaseWork();
    Reply r = server.get(path);
    return {r, server.service().databaseWork() - before};
  }
  ServerFixture server;
};

TEST_F(IndexedReadsTest, TheWindowReadsOnlyItsEvents) {
  auto [window, work] = measured("/v1/events?start=" + encode(formatInstant(kMonday10)) +
                                 "&end=" + encode(formatInstant(kMonday10 + 14 * kMillisPerDay)));
  ASSERT_EQ(window.status, 200) << window.text;
  // Starts from 30 minutes before the window (ending inside it) to its end, every ten minutes.
  const Json& items = window.body["items"];
  ASSERT_EQ(items.size(), 2018u);
  EXPECT_EQ(items.front()["id"], "bulk-28798");
  EXPECT_EQ(items.back()["id"], "bulk-30815");
  // A read of every event costs more than ten steps for each of them.
  EXPECT_LT(work, 10 * kEvents) << "the window took " << work << " steps";
}

TEST_F(IndexedReadsTest, SearchFindsARareTitleInOrderWithoutReadingEveryEvent) {
  auto [found, work] = measured("/v1/search?q=dentist&limit=5");
  ASSERT_EQ(found.status, 200) << found.text;
  const Json& items = found.body["items"];
  ASSERT_EQ(items.size(), 5u);
  // Upcoming ones soonest first (kMonday10 falls between bulk-28800 and bulk-28801), then past ones.
  EXPECT_EQ(items[0]["id"], "bulk-29007");
  EXPECT_EQ(items[1]["id"], "bulk-30007");
  EXPECT_EQ(items[4]["id"], "bulk-33007");
  EXPECT_LT(work, 10 * kEvents) << "the search took " << work << " steps";

  auto [common, commonWork] = measured("/v1/search?q=standup&limit=3");
  ASSERT_EQ(common.status, 200);
  ASSERT_EQ(common.body["items"].size(), 3u);
  EXPECT_EQ(common.body["items"][0]["id"], "bulk-28797");  // ends as the search runs: not past yet
  EXPECT_LT(commonWork, 10 * kEvents) << "the search took " << commonWork << " steps";

  Reply past = server.get("/v1/search?q=" + encode("check-up 28007"));
  ASSERT_EQ(past.status, 200);
  ASSERT_EQ(past.body["items"].size(), 1u);
  EXPECT_EQ(past.body["items"][0]["id"], "bulk-28007");
}

TEST_F(IndexedReadsTest, ARenamedOrDeletedEventIsFoundByItsNewTitleOnly) {
  ASSERT_EQ(server.patch("/v1/events/bulk-29007", Json{{"title", "Orthodontist visit"}}).status, 200);
  ASSERT_EQ(server.del("/v1/events/bulk-30007").status, 204);
  Reply dentist = server.get("/v1/search?q=dentist&limit=1");
  ASSERT_EQ(dentist.body["items"].size(), 1u);
  EXPECT_EQ(dentist.body["items"][0]["id"], "bulk-31007");
  Reply renamed = server.get("/v1/search?q=orthodontist");
  ASSERT_EQ(renamed.body["items"].size(), 1u);
  EXPECT_EQ(renamed.body["items"][0]["id"], "bulk-29007");
}

}  // namespace
}  // namespace elvane::server::testing
