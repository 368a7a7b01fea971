// The title index of a transaction of several writes is written once, before the commit: a
// search meanwhile still finds what the transaction wrote, a write taken back takes its titles
// with it, and renames and deletes come out in their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/store/database.h"
#include "server/store/record_store.h"
#include "tests/support/temp_dir.h"

namespace elvane::server {
namespace {

Json task(const std::string& id, const std::string& title) {
  return Json{{"id", id}, {"title", title}, {"status", "open"}};
}

std::vector<std::string> idsFound(RecordStore& records, const std::string& text) {
  std::vector<std::string> ids;
  for (const Json& t : records.searchTasks(text, 50)) ids.push_back(t.value("id", ""));
  return ids;
}

class HeldTitlesTest : public ::testing::Test {
 protected:
  HeldTitlesTest() : db(Database::open(dir.path() + "/held.db")), records((db.migrate(), db)) {}

  // One write in a savepoint of its own, kept or taken back, as a group of writes runs them.
  template <typename Write>
  void inSavepoint(bool keep, Write&& write) {
    RecordStore::Mark start = records.mark();
    db.execute("SAVEPOINT one");
    write();
    if (!keep) {
      db.execute("ROLLBACK TO one");
      records.rollBackTo(start);
    }
    db.execute("RELEASE one");
  }

  // What a search on another connection finds: only what was committed.
  std::vector<std::string> committed(const std::string& text) {
    Database other = Database::open(dir.path() + "/held.db");
    RecordStore store(other);
    return idsFound(store, text);
  }

  elvane::testing::TempDir dir;
  Database db;
  RecordStore records;
};

TEST_F(HeldTitlesTest, TitlesHeldThroughATransactionAreWrittenBeforeItsCommit) {
  records.put("task", "t-old", task("t-old", "Renew the passport"));
  {
    Transaction tx(db);
    records.holdTitles();
    inSavepoint(true, [&] { records.put("task", "t1", task("t1", "Pack the passport")); });
    inSavepoint(false, [&] { records.put("task", "t2", task("t2", "Passport photos")); });
    inSavepoint(true, [&] {
      records.put("task", "t3", task("t3", "Call the embassy"));
      // A search inside the transaction sees the held titles of the writes kept so far.
      EXPECT_EQ(idsFound(records, "passport"), (std::vector<std::string>{"t-old", "t1"}));
    });
    inSavepoint(false, [&] {
      records.put("task", "t4", task("t4", "Passport again"));
      // Written by that search and then taken back with its write: neither stays.
      EXPECT_EQ(idsFound(records, "passport"), (std::vector<std::string>{"t-old", "t1", "t4"}));
    });
    inSavepoint(true, [&] {
      records.put("task", "t-old", task("t-old", "Renew the visa"));
      records.put("task", "t3", task("t3", "Call the embassy about the passport"));
      records.remove("task", "t1");
    });
    // Nothing of the held titles is on disk yet.
    EXPECT_EQ(committed("passport"), (std::vector<std::string>{"t-old"}));
    records.releaseTitles();
    tx.commit();
  }
  EXPECT_EQ(committed("passport"), (std::vector<std::string>{"t3"}));
  EXPECT_EQ(committed("visa"), (std::vector<std::string>{"t-old"}));
  EXPECT_EQ(committed("photos"), std::vector<std::string>{});
  EXPECT_FALSE(records.get("task", "t2"));

  // Outside a hold, titles are written as they come.
  records.put("task", "t5", task("t5", "Passport renewed"));
  EXPECT_EQ(committed("passport"), (std::vector<std::string>{"t3", "t5"}));
}

TEST_F(HeldTitlesTest, ATransactionThatFailsLeavesNoHeldTitleBehind) {
  {
    Transaction tx(db);
    records.holdTitles();
    records.put("task", "t1", task("t1", "Lost with the transaction"));
    records.dropHeldTitles();
  }  // rolled back
  records.put("task", "t2", task("t2", "Written after it"));
  EXPECT_EQ(committed("transaction"), std::vector<std::string>{});
  EXPECT_EQ(committed("written"), (std::vector<std::string>{"t2"}));
  EXPECT_EQ(idsFound(records, "lost"), std::vector<std::string>{});
}

}  // namespace
}  // namespace elvane::server
