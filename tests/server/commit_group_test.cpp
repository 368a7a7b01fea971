// Writes brought together share one commit; each is kept or taken back on its own, and a
// transaction that fails keeps none of them.
#include "server/store/commit_group.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace elvane::server {
namespace {

class CommitGroupTest : public ::testing::Test {
 protected:
  CommitGroupTest() : db(Database::open(dir.path() + "/group.db")) {
    db.execute("CREATE TABLE t (name TEXT PRIMARY KEY)");
  }

  std::vector<std::string> names() {
    std::vector<std::string> out;
    Statement s = db.prepare("SELECT name FROM t ORDER BY name");
    while (s.step()) out.push_back(s.text(0));
    return out;
  }

  // What each write does: "keep" and "back" insert their name and keep it or take it back,
  // "throw" inserts and throws.
  CommitGroup<std::mutex>::Write write(const std::string& name, const std::string& how) {
    return [this, name, how] {
      db.prepare("INSERT INTO t (name) VALUES (?1)").bind(1, name).run();
      if (how == "throw") throw std::runtime_error(name + " failed");
      return how == "keep";
    };
  }

  // Runs the writes from threads of their own while the lock is held, so that all of them are
  // queued before the first takes it: one group. What each thread got ("" or its exception).
  std::vector<std::string> runAsOneGroup(CommitGroup<std::mutex>& group,
                                         const std::vector<CommitGroup<std::mutex>::Write>& writes) {
    std::vector<std::string> got(writes.size());
    std::vector<std::thread> threads;
    {
      std::unique_lock held(lock);
      for (std::size_t i = 0; i < writes.size(); ++i) {
        threads.emplace_back([&, i] {
          try {
            group.run(writes[i]);
          } catch (const std::exception& e) {
            got[i] = e.what();
          }
        });
      }
      while (group.queued() < writes.size()) std::this_thread::yield();
    }
    for (std::thread& t : threads) t.join();
    return got;
  }

  elvane::testing::TempDir dir;
  Database db;
  std::mutex lock;
  int commits = 0;
  int abandoned = 0;
};

TEST_F(CommitGroupTest, WritesQueuedTogetherCommitOnceAndFailOneByOne) {
  CommitGroup<std::mutex> group(db, lock,
                                {.began = nullptr,
                                 .beforeCommit = nullptr,
                                 .afterCommit = [&] { ++commits; },
                                 .abandoned = [&] { ++abandoned; }});
  std::vector<std::string> got =
      runAsOneGroup(group, {write("a", "keep"), write("b", "back"), write("c", "throw"), write("d", "keep")});
  EXPECT_EQ(got, (std::vector<std::string>{"", "", "c failed", ""}));
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(abandoned, 0);

  // Alone, a write is its own group.
  group.run(write("e", "keep"));
  EXPECT_EQ(commits, 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "d", "e"}));
}

TEST_F(CommitGroupTest, ATransactionThatFailsKeepsNoWriteOfItsGroup) {
  bool failCommit = true;
  CommitGroup<std::mutex> group(db, lock,
                                {.began = nullptr,
                                 .beforeCommit =
                                     [&] {
                                       if (failCommit) throw DatabaseError("database or disk is full", 13);
                                     },
                                 .afterCommit = [&] { ++commits; },
                                 .abandoned = [&] { ++abandoned; }});
  std::vector<std::string> got =
      runAsOneGroup(group, {write("a", "keep"), write("b", "throw"), write("c", "keep")});
  EXPECT_EQ(got,
            (std::vector<std::string>{"database or disk is full", "b failed", "database or disk is full"}));
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(commits, 0);
  EXPECT_EQ(abandoned, 1);
  EXPECT_FALSE(db.inTransaction());

  failCommit = false;
  group.run(write("a", "keep"));
  EXPECT_EQ(names(), (std::vector<std::string>{"a"}));
}

TEST_F(CommitGroupTest, AGroupThatKeepsNothingCommitsNothing) {
  CommitGroup<std::mutex> group(db, lock,
                                {.began = nullptr,
                                 .beforeCommit = nullptr,
                                 .afterCommit = [&] { ++commits; },
                                 .abandoned = [&] { ++abandoned; }});
  group.run(write("kept", "keep"));
  struct Case {
    std::vector<std::string> hows;
    std::vector<std::string> got;
  };
  // Alone (no savepoint of its own) and in a group.
  for (const Case& c : std::vector<Case>{{{"back"}, {""}},
                                         {{"throw"}, {"w0 failed"}},
                                         {{"back", "throw", "back"}, {"", "w1 failed", ""}}}) {
    std::vector<CommitGroup<std::mutex>::Write> writes;
    for (std::size_t i = 0; i < c.hows.size(); ++i)
      writes.push_back(write("w" + std::to_string(i), c.hows[i]));
    EXPECT_EQ(runAsOneGroup(group, writes), c.got) << c.hows.size() << " writes";
    EXPECT_EQ(names(), (std::vector<std::string>{"kept"}));
    EXPECT_FALSE(db.inTransaction());
  }
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(abandoned, 3);

  // The next write goes on as usual.
  group.run(write("after", "keep"));
  EXPECT_EQ(names(), (std::vector<std::string>{"after", "kept"}));
  EXPECT_EQ(commits, 2);
}

}  // namespace
}  // namespace elvane::server
