// Requests the server refuses with a clear answer instead of a generic one: a full disk, a limit
// that is not a whole number in range, a task without a title, a NUL character in a text, a
// calendar server's answer past the size the server reads; a body with several faults gets the
// refusal of the first one read.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/server/server_fixture.h"

namespace elvane::server::testing {
namespace {

// Sends the server requests it has to turn down and checks the status, the code and the exact
// wording. Tests that care about leftovers also read the change feed and make sure the refused
// request added nothing to it. Two tests open a database in a temporary directory and call a
// Service directly; the others send paths and bodies through a ServerFixture. Each test builds its
// own server, so they share no state and can run in any order. The last one also needs a remote
// calendar server, played by a raw socket on loopback.
TEST(RefusalsTest, AFullDiskAnswers507AndKeepsWhatWasWritten) {
  // Declared before the database and the service, so it is destroyed after them and the files
  // outlast their users.
  TempDir dir;
  Database db = Database::open(dir.path() + "/elvane.db");
  // The database may not grow past 100 pages of 4 KiB: a small disk that fills up.
  db.execute("PRAGMA max_page_count = 100");
  // The page limit was set on this very Database object, so it is moved in instead of opening the
  // file a second time.
  Service service(std::move(db), ServiceOptions{});
  // 100 pages of 4 KiB are 409,600 bytes, which is room for at most 20 such notes stored as plain
  // text. The 100 rounds below are therefore far more than the disk can take.
  std::string notes(20'000, 'n');
  int kept = 0;
  ApiAnswer refused;
  for (int i = 0; i < 100; ++i) {
    ApiAnswer made = service.createTask(Json{{"id", "t" + std::to_string(i)}, {"title", "Fill"}, {"notes", notes}});
    // The first answer other than 201 ends the filling. If none came, refused would keep its
    // default status and the check for 507 would fail.
    if (made.status != 201) {
      refused = made;
      break;
    }
    ++kept;
  }
  // With no task accepted, the count at the end could compare 0 with 0 and prove nothing about
  // what was kept.
  ASSERT_GT(kept, 0);
  ASSERT_EQ(refused.status, 507) << refused.body.dump();
  EXPECT_EQ(refused.body["code"], "disk_full");
  EXPECT_EQ(refused.body["detail"], "The server's disk is full.");
  int logged = 0;
  // 1000 is the highest limit sync takes, and at most 100 tasks were made, so the task changes are
  // expected on one page.
  Json page = service.sync({{"limit", "1000"}}).json();
  // The comparison adds 0 or 1. A refused task that still left a change would push the sum above
  // kept, and an accepted one that got lost would leave it below.
  for (const Json& c : page["changes"]) logged += c["entity_type"] == "task";
  EXPECT_EQ(logged, kept);
}

TEST(RefusalsTest, ALimitMustBeAWholeNumberInRange) {
  ServerFixture server;
  struct Case {
    std::string path;
    int status;
  };
  // Both ends of the range are tried from inside and from just outside: 1 and 1000 pass, 0 and
  // 1001 do not. 5x and 1.5 start with a valid number, so they catch a parser that stops at the
  // first odd character, and 99999999999 does not fit in 32 bits. Search has its own upper end,
  // 100.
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
  // The line holds only a day and no words for a title. Its answer is the yardstick for all the
  // bodies below, so the wording is not spelled out here.
  Reply line = server.post("/v1/quick-add", Json{{"text", "tomorrow"}, {"commit", true}});
  ASSERT_EQ(line.status, 422) << line.text;
  // Four ways to have no title: empty, only blanks, no such key, and null.
  for (const Json& body : {Json{{"title", ""}}, Json{{"title", "   "}}, Json::object(), Json{{"title", nullptr}}}) {
    Reply r = server.post("/v1/tasks", body);
    EXPECT_EQ(r.status, line.status) << body.dump();
    EXPECT_EQ(r.body, line.body) << body.dump();
  }
  Json none = Json::array();
  // Collects the tasks instead of counting them, so that a failure prints what was kept. The
  // quick-add line asked to commit, so it is covered as well.
  for (const Json& c : server.allChanges())
    if (c["entity_type"] == "task") none.push_back(c);
  EXPECT_TRUE(none.empty()) << none.dump();
}

TEST(RefusalsTest, ATaskBodyWithSeveralFaultsGetsTheRefusalOfTheFirstOneRead) {
  TempDir dir;
  {
    // The calendar is put straight into the store, without the service. The inner block ends this
    // Database before the service opens the same file.
    Database db = Database::open(dir.path() + "/elvane.db");
    db.migrate();
    RecordStore(db).put("calendar", "cal-1", Json{{"id", "cal-1"}, {"name", "Home"}});
  }
  Service service(Database::open(dir.path() + "/elvane.db"), ServiceOptions{});
  // Takes the id for the two 409 cases, and is the one task counted after the loop.
  ASSERT_EQ(service.createTask(Json{{"id", "t-taken"}, {"title", "First"}}).status, 201);
  Json badNag = Json{{"preset", "sometimes"}};
  struct Case {
    Json body;
    int status;
    std::string detail;  // "" for the id taken
  };
  // Apart from the row with cal-1, each case has two faults and expects the one read first.
  // Together they fix an order: a taken id before the priority and the calendar, the priority
  // before due_at, the rrule before the calendar, the calendar before nag_policy. The cal-1 row
  // has a good calendar, which lets the nag_policy fault show. A calendar id of the wrong type, 5,
  // gets the same words as an unknown one.
  const Case cases[] = {
      {Json{{"id", "t-taken"}, {"title", "Again"}, {"priority", 9}}, 409, ""},
      {Json{{"id", "t-taken"}, {"title", "Again"}, {"target_calendar_id", "nope"}}, 409, ""},
      {Json{{"title", "x"}, {"priority", 9}, {"due_at", "soon"}}, 422, "The priority must be 1, 2, 3 or 4."},
      {Json{{"title", "x"}, {"target_calendar_id", "nope"}, {"nag_policy", badNag}}, 422,
       "target_calendar_id names no calendar."},
      {Json{{"title", "x"}, {"target_calendar_id", 5}, {"nag_policy", badNag}}, 422,
       "target_calendar_id names no calendar."},
      {Json{{"title", "x"}, {"target_calendar_id", "cal-1"}, {"nag_policy", badNag}}, 422,
       "nag_policy.preset must be \"default\", \"daily-until-done\" or \"off\"."},
      {Json{{"title", "x"}, {"rrule", "FREQ=SOMETIMES"}, {"target_calendar_id", "nope"}}, 422,
       "rrule must be a valid recurrence rule."},
  };
  for (const Case& c : cases) {
    ApiAnswer a = service.createTask(c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump();
    if (c.status == 409) {
      EXPECT_EQ(a.body["code"], "already_exists") << c.body.dump();
    } else {
      EXPECT_EQ(a.body["detail"], c.detail) << c.body.dump();
    }
  }
  // Seven requests were refused, so only t-taken may be in the feed.
  int tasks = 0;
  Json page = service.sync({{"limit", "1000"}}).json();
  for (const Json& change : page["changes"]) tasks += change["entity_type"] == "task";
  EXPECT_EQ(tasks, 1);
  // The same fields without their faults make a task on the known calendar.
  ApiAnswer made = service.createTask(Json{{"title", "x"}, {"target_calendar_id", "cal-1"}, {"priority", 2}});
  ASSERT_EQ(made.status, 201);
  EXPECT_EQ(made.body["target_calendar_id"], "cal-1");
  EXPECT_EQ(made.body["priority"], 2);
  // A task with a due time: its answer is the record as kept, derived fields and all.
  ApiAnswer due = service.createTask(Json{{"title", "Due"}, {"due_at", "2030-03-04T17:00:00Z"}});
  ASSERT_EQ(due.status, 201);
  EXPECT_EQ(due.body["deadline"], "2030-03-04T17:00:00.000Z");
  EXPECT_TRUE(due.body["next_nag_at"].is_string()) << due.body.dump();
  Json kept;
  page = service.sync({{"limit", "1000"}}).json();
  // The loop goes on after a match, so the last entry for the id is compared. If there is none,
  // kept stays null and the comparison fails.
  for (const Json& change : page["changes"])
    if (change["id"] == due.body["id"]) kept = change["data"];
  EXPECT_EQ(kept, due.body);
}

// A calendar server on loopback whose one answer, to whatever is asked, is 33 MB long.
class HugeAnswerServer {
 public:
  // The socket already listens when the constructor returns, so a client can connect even before
  // the thread reaches accept().
  HugeAnswerServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves the port at 0, which lets the system pick a free one; getsockname() below
    // reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener_, 4);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Serves a single connection and then ends; a second client would get no answer.
    thread_ = std::thread([this] {
      int client = accept(listener_, nullptr, nullptr);
      // This is the way out when no client ever came and the destructor shut the listener down.
      if (client < 0) return;
      char request[4096];
      [[maybe_unused]] ssize_t got = read(client, request, sizeof request);
      // 33 * 1024 * 1024 is 34,603,008 bytes, 1 MiB more than 32 MiB. The Content-Length is true,
      // so the answer is too large both by its header and by its bytes.
      std::string body(33 * 1024 * 1024, ' ');
      std::string answer = "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
      for (size_t sent = 0; sent < answer.size();) {
        // send() may take only part of the data, so the loop goes on from sent. The reader may
        // hang up midway; MSG_NOSIGNAL turns that into an error return, where SIGPIPE would end
        // the whole test process.
        ssize_t n = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(client);
    });
  }
  ~HugeAnswerServer() {
    // On Linux shutdown() wakes a thread blocked in accept(), which close() alone does not.
    // Without it join() could wait for ever.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(RefusalsTest, ANulInAnyTextIsRefusedAndNothingIsKept) {
  ServerFixture server;
  // The length is given because a string built from the bare literal would stop at the NUL and
  // hold only "a".
  const std::string nul("a\0b", 3);
  Json rule{{"match", Json{{"keywords", Json::array({"dentist"})}}},
            {"tasks", Json::array({Json{{"title", "Book"}}, Json{{"title", nul}}})}};
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    Json body;
    std::string field;  // what the refusal names
  };
  // field is the start of the expected detail. Inside a body it is the path to the text, with list
  // positions counted from 0, so the second task's title is tasks[1].title. A faulty name is shown
  // with its NUL escaped. In URLs the NUL is written %00.
  const Case cases[] = {
      {"a title", "POST", "/v1/tasks", Json{{"title", nul}}, "title"},
      {"a deeper text", "POST", "/v1/trigger-rules", rule, "tasks[1].title"},
      {"a name", "POST", "/v1/tasks", Json{{"title", "Buy milk"}, {nul, "x"}}, "a\\u0000b"},
      {"a text in a list", "POST", "/v1/trigger-rules", Json{{"match", Json{{"keywords", Json::array({nul})}}}},
       "match.keywords[0]"},
      {"the quick-add line", "POST", "/v1/quick-add", Json{{"text", nul}, {"commit", true}}, "text"},
      {"the user's settings", "PATCH", "/v1/me", Json{{"display_name", nul}}, "display_name"},
      {"the body itself", "POST", "/v1/tasks", Json(nul), "The body"},
      {"a query parameter", "GET", "/v1/search?q=a%00b", nullptr, "The query parameter q"},
      {"the path of a change", "PATCH", "/v1/events/a%00b", Json{{"title", "Dentist"}}, "The path"},
      {"the path of a read", "GET", "/v1/events/a%00b", nullptr, "The path"},
  };
  Json before = server.allChanges();
  for (const Case& c : cases) {
    // A null body in the table stands for a request without one.
    Reply r = server.request(c.method, c.path, c.body.is_null() ? nullptr : &c.body);
    ASSERT_EQ(r.status, 422) << c.name << ": " << r.text;
    EXPECT_EQ(r.body["code"], "invalid_request") << c.name;
    EXPECT_EQ(r.body["detail"], c.field + " must not contain a NUL character (U+0000).") << c.name;
    EXPECT_EQ(r.body["errors"][0]["message"], r.body["detail"]) << c.name;
  }
  // Compares the whole feed, so a change of any entity type left by a refused request would show,
  // not only a task.
  EXPECT_EQ(server.allChanges(), before);
  // The same requests without the NUL go through.
  EXPECT_EQ(server.post("/v1/tasks", Json{{"title", "a b"}}).status, 201);
  // %01 is a control character too, but not a NUL, and it passes. The 404 below shows that the
  // path got as far as the lookup.
  EXPECT_EQ(server.get("/v1/search?q=a%01b").status, 200);
  EXPECT_EQ(server.get("/v1/events/a%01b").status, 404);
}

TEST(RefusalsTest, ACalendarServerAnswerPastTheCapSaysHowLargeItMayBe) {
  ServerFixture server;
  HugeAnswerServer calendar;
  Reply r = server.post("/v1/accounts/connect", Json{{"provider", "caldav"},
                                                     {"server_url", calendar.url()},
                                                     {"username", "alice"},
                                                     {"password", "wonderland"}});
  EXPECT_EQ(r.status, 422) << r.text;
  // Only the end of the sentence is fixed here; what comes before it is left open.
  EXPECT_NE(r.body.value("detail", "").find("is larger than 32 MB."), std::string::npos) << r.text;
}

}  // namespace
}  // namespace elvane::server::testing
