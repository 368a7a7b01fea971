/*
 * Checks that the file-backed key-value store keeps values across instances and goes on serving
 * them when the disk refuses writes, and that its in-memory counterparts behave predictably. The
 * file tests share a fixture giving each test its own path, and a second store on that path shows
 * what really reached the disk. The credential tests pass callbacks to the store and then turn a
 * TestLoop by hand, since results arrive only when the loop runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "client/core/uuid7.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/memory_key_value_store.h"
#include "tests/support/test_loop.h"

namespace elvane {
namespace {

namespace fs = std::filesystem;

class KeyValueFileTest : public ::testing::Test {
 protected:
  // Only the paths are made here, not the directories, so a test that writes also proves that the
  // store creates the missing parents.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("elvane-kv-" + newUuid7());
    path_ = dir_ / "state" / "storage.json";
  }
  void TearDown() override {
    std::error_code ec;
    // With an error_code this does not throw, and a directory that was never created is no error.
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  fs::path path_;
};

TEST_F(KeyValueFileTest, AbsentFileReadsEmptyAndIsCreatedOnFirstWrite) {
  FileKeyValueStore store(path_);
  EXPECT_EQ(store.get("elvane.url"), std::nullopt);
  EXPECT_TRUE(store.set("elvane.url", "https://elvane.example.com"));
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(store.get("elvane.url"), "https://elvane.example.com");
}

TEST_F(KeyValueFileTest, ValuesSurviveANewStoreAndRemovalsToo) {
  {
    // The first store goes out of scope before the second is built, so the later reads can only
    // come from the file.
    FileKeyValueStore store(path_);
    ASSERT_TRUE(store.set("elvane.url", "http://127.0.0.1:8787"));
    ASSERT_TRUE(store.set("elvane.cursor", "c-42"));
    ASSERT_TRUE(store.remove("elvane.cursor"));
    // Removing an absent key counts as success.
    ASSERT_TRUE(store.remove("never.there"));
  }
  FileKeyValueStore again(path_);
  EXPECT_EQ(again.get("elvane.url"), "http://127.0.0.1:8787");
  EXPECT_EQ(again.get("elvane.cursor"), std::nullopt);
}

TEST_F(KeyValueFileTest, LeavesNoTemporaryFilesAndKeepsTheFilePrivate) {
  FileKeyValueStore store(path_);
  ASSERT_TRUE(store.set("a", "1"));
  ASSERT_TRUE(store.set("b", "2"));
  // Counting as well as comparing names makes an empty directory fail too.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "storage.json");
  }
  EXPECT_EQ(files, 1);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KeyValueFileTest, CorruptFileReadsEmptyAndIsReplacedWhole) {
  fs::create_directories(path_.parent_path());
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the store opens it.
  std::ofstream(path_) << "{not json";
  FileKeyValueStore store(path_);
  EXPECT_EQ(store.get("elvane.url"), std::nullopt);
  ASSERT_TRUE(store.set("elvane.url", "x"));
  EXPECT_EQ(FileKeyValueStore(path_).get("elvane.url"), "x");
}

TEST_F(KeyValueFileTest, UnwritablePlaceFailsWritesButKeepsTheRunGoing) {
  // A regular file where the directory should be: no one can write below it.
  fs::create_directories(dir_);
  std::ofstream(dir_ / "blocked") << "";
  struct Row {
    const char* name;
    fs::path path;
  };
  const Row rows[] = {
      {"a file where the directory should be", dir_ / "blocked" / "storage.json"},
      {"no place at all (no HOME)", fs::path()},
  };
  for (const Row& row : rows) {
    FileKeyValueStore store(row.path);
    EXPECT_EQ(store.get("elvane.url"), std::nullopt) << row.name;
    // False reports the failed write, yet the value is held in memory: the next get returns "x",
    // and a failed remove takes it away again.
    EXPECT_FALSE(store.set("elvane.url", "x")) << row.name;
    EXPECT_EQ(store.get("elvane.url"), "x") << row.name;
    EXPECT_FALSE(store.remove("elvane.url")) << row.name;
    EXPECT_EQ(store.get("elvane.url"), std::nullopt) << row.name;
  }
}

TEST(MemoryKeyValueStoreTest, CanRefuseWrites) {
  MemoryKeyValueStore store;
  EXPECT_TRUE(store.set("elvane.cursor", "1"));
  store.setRefuseWrites(true);
  // Unlike the file store on a blocked path, a refused write here leaves the old value in place.
  EXPECT_FALSE(store.set("elvane.cursor", "2"));
  EXPECT_FALSE(store.remove("elvane.cursor"));
  EXPECT_EQ(store.get("elvane.cursor"), "1");
}

TEST(MemoryCredentialStoreTest, CompletesInALaterLoopTurn) {
  TestLoop loop;
  MemoryCredentialStore store(loop);
  std::optional<bool> stored;
  // The outer optional tells whether the callback has run, the inner one whether a secret was
  // found.
  std::optional<std::optional<std::string>> read;
  store.write("elvane.token", "elvane_abc", [&](bool ok) { stored = ok; });
  store.read("elvane.token", [&](std::optional<std::string> s) { read = s; });
  EXPECT_FALSE(stored.has_value());
  loop.runPending();
  EXPECT_EQ(stored, true);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, "elvane_abc");

  std::optional<bool> removed;
  store.remove("elvane.token", [&](bool ok) { removed = ok; });
  // read still holds "elvane_abc" from before, so finding nullopt below proves that this second
  // callback ran after the removal.
  store.read("elvane.token", [&](std::optional<std::string> s) { read = s; });
  loop.runPending();
  EXPECT_EQ(removed, true);
  EXPECT_EQ(*read, std::nullopt);
}

TEST(MemoryCredentialStoreTest, UnavailableKeyringReadsNothingAndStoresNothing) {
  TestLoop loop;
  MemoryCredentialStore store(loop);
  // Filled directly, past the availability switch, so there is a secret that the failed write
  // could have overwritten.
  store.secrets()["elvane.token"] = "kept";
  store.setAvailable(false);
  std::optional<bool> stored;
  std::optional<std::optional<std::string>> read;
  store.write("elvane.token", "new", [&](bool ok) { stored = ok; });
  store.read("elvane.token", [&](std::optional<std::string> s) { read = s; });
  loop.runPending();
  EXPECT_EQ(stored, false);
  EXPECT_EQ(*read, std::nullopt);
  EXPECT_EQ(store.secrets()["elvane.token"], "kept");
}

}  // namespace
}  // namespace elvane
