// Requests the server refuses with a clear answer instead of a generic one: a full disk, a limit
// that is not a whole number in range, a task without a title.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/server_fixture.h"

namespace elvane::server::testing {
namespace {

TEST(RefusalsTest, AFullDiskAnswers507AndKeepsWhatWasWritten) {
  TempDir dir;
  Database db = Database::open(dir.path() + "/elvane.db");
  // The database may not grow past 100 pages of 4 KiB: a small disk that fills up.
  db.execute("PRAGMA max_page_count = 100");
  Service service(std::move(db), ServiceOptions{});
  std::string notes(20'000, 'n');
  int kept = 0;
  ApiAnswer refused;
  for (int i = 0; i < 100; ++i) {
    ApiAnswer made = service.createTask(Json{{"id", "t" + std::to_string(i)}, {"title", "Fill"}, {"notes", notes}});
    if (made.status != 201) {
      refused = made;
      break;
    }
    ++kept;
  }
  ASSERT_GT(kept, 0);
  ASSERT_EQ(refused.status, 507) << refused.body.dump();
  EXPECT_EQ(refused.body["code"], "disk_full");
  EXPECT_EQ(refused.body["detail"], "The server's disk is full.");
  int logged = 0;
  Json page = service.sync({{"limit", "1000"}}).json();
  for (const Json& c : page["changes"]) logged += c["entity_type"] == "task";
  EXPECT_EQ(logged, kept);
}

TEST(RefusalsTest, ALimitMustBeAWholeNumberInRange) {
  ServerFixture server;
  struct Case {
    std::string path;
    int status;
  };
  const Case cases[] = {
      {"/v1/sync?limit=1", 200},      {"/v1/sync?limit=1000", 200},  {"/v1/sync?limit=0", 422},
      {"/v1/sync?limit=1001", 422},   {"/v1/sync?limit=-1", 422},    {"/v1/sync?limit=5x", 422},
      {"/v1/sync?limit=1.5", 422},    {"/v1/sync?limit=", 422},      {"/v1/sync?limit=99999999999", 422},
      {"/v1/search?q=a&limit=100", 200}, {"/v1/search?q=a&limit=101", 422}, {"/v1/search?q=a&limit=abc", 422},
  };
  for (const Case& c : cases) {
    Reply r = server.get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path << ": " << r.text;
    if (c.status == 422) {
      EXPECT_EQ(r.body.value("code", ""), "invalid_request") << c.path;
    }
  }
  EXPECT_EQ(server.get("/v1/sync?limit=0").body["detail"], "limit must be a whole number from 1 to 1000.");
}

TEST(RefusalsTest, ATaskWithoutATitleIsRefusedAsQuickAddRefusesIt) {
  ServerFixture server;
  Reply line = server.post("/v1/quick-add", Json{{"text", "tomorrow"}, {"commit", true}});
  ASSERT_EQ(line.status, 422) << line.text;
  for (const Json& body : {Json{{"title", ""}}, Json{{"title", "   "}}, Json::object(), Json{{"title", nullptr}}}) {
    Reply r = server.post("/v1/tasks", body);
    EXPECT_EQ(r.status, line.status) << body.dump();
    EXPECT_EQ(r.body, line.body) << body.dump();
  }
  Json none = Json::array();
  for (const Json& c : server.allChanges())
    if (c["entity_type"] == "task") none.push_back(c);
  EXPECT_TRUE(none.empty()) << none.dump();
}

}  // namespace
}  // namespace elvane::server::testing
