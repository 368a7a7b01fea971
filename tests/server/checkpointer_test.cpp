// The write-ahead log is copied back into the database by the Checkpointer's own thread: a writer
// watching its log no longer copies it itself, and with a Checkpointer the copy happens anyway.
#include "server/store/checkpointer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace elvane::server {
namespace {

// Commits rows of 4 KiB one by one, 3,000 of them: three times the log's threshold in pages.
void writeRows(Database& db) {
  db.execute("CREATE TABLE t (body BLOB)");
  for (int i = 0; i < 3000; ++i) db.prepare("INSERT INTO t (body) VALUES (zeroblob(4096))").run();
}

std::uintmax_t fileSize(const std::string& path) { return std::filesystem::file_size(path); }

TEST(CheckpointerTest, TheLogIsCopiedBackOffTheWritersPath) {
  elvane::testing::TempDir dir;
  const std::uintmax_t rows = 3000 * 4096;
  {
    // Watching its log, the writer leaves it all there.
    std::string path = dir.path() + "/watched.db";
    Database db = Database::open(path);
    int largest = 0;
    db.onLogWritten([&](int pages) { largest = std::max(largest, pages); });
    writeRows(db);
    EXPECT_GT(largest, 3000);
    EXPECT_LT(fileSize(path), rows / 10);
  }
  std::string path = dir.path() + "/copied.db";
  Database db = Database::open(path);
  Checkpointer checkpoints(db);
  writeRows(db);
  // The thread copies the log into the file as commits pass the threshold.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fileSize(path) < rows && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(fileSize(path), rows);
}

}  // namespace
}  // namespace elvane::server
