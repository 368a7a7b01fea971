// Quick add through the server: committed lines become the items they describe.
#include <gtest/gtest.h>

#include "tests/server/server_fixture.h"

namespace elvane::server::testing {
namespace {

// Wednesday 4 March 2026, 10:00 in Berlin.
const Millis kWednesday10 = *parseInstant("2026-03-04T09:00:00Z");

// Every test starts on a demo database with the clock held at Wednesday 10:00 in Berlin, so words
// such as "tonight" or "tomorrow" have one right answer. Tests name calendars by their title and
// use the map to get the ids, which are known only once the demo is seeded.
class ServerQuickAddTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before seeding, so whatever reads the clock during the seed sees the same moment as the
    // lines committed later.
    server.clock = kWednesday10;
    ASSERT_TRUE(server.service().seedDemo());
    // Picks the calendar ids out of the change log. Should a name turn up twice, the later change
    // wins.
    for (const Json& c : server.allChanges())
      if (c["entity_type"] == "calendar")
        calendars[c["data"]["name"].get<std::string>()] = c["id"].get<std::string>();
  }

  // Always sends Berlin as the zone, so a clock time in a line is one hour ahead of the UTC text
  // expected for it in early March.
  Reply commit(const std::string& text) {
    return server.post("/v1/quick-add",
                       Json{{"text", text}, {"commit", true}, {"timezone", "Europe/Berlin"}});
  }

  ServerFixture server;
  std::map<std::string, std::string> calendars;
};

// One input line and the task it must become. The Json fields let a row expect either a value or
// null through the same comparison, and a row that leaves out the last two expects priority 4 and
// no recurrence mode.
struct Line {
  std::string text;
  std::string title;
  Json dueAt;    // instant text or null
  Json dueDate;  // date or null
  Json rrule;
  std::string calendar;  // target calendar by name
  Json priority = 4;
  Json mode = nullptr;
};

TEST_F(ServerQuickAddTest, LinesBecomeTheItemsTheyDescribe) {
  // At Wednesday 10:00, 9:30 today has passed, so the standup starts on Thursday at 08:30Z, and
  // the 1st of March has passed, so rent is due on 1 April. "End of week" is Friday 17:00 and
  // "tonight" is 22:00, both Berlin time. "@3pm" is read as a time, not a calendar. "@Gym" and
  // "@Family+Work" leave the title but select nothing beyond Family. A repeat with both a number
  // of times and an end date yields no rule, and a second date after "or" stays in the title.
  const std::vector<Line> lines = {
      {"dentist next Tue 3pm @Family", "dentist", "2026-03-10T14:00:00.000Z", nullptr, nullptr, "Family"},
      {"pay rent every month on the 1st", "pay rent", nullptr, "2026-04-01", "FREQ=MONTHLY;BYMONTHDAY=1",
       "Family", 4, "rrule"},
      {"standup every weekday at 9:30am", "standup", "2026-03-05T08:30:00.000Z", nullptr,
       "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "Family", 4, "rrule"},
      {"water plants every! 3 days", "water plants", nullptr, "2026-03-04", nullptr, "Family", 4,
       "after_completion"},
      {"report due end of week", "report", "2026-03-06T16:00:00.000Z", nullptr, nullptr, "Family"},
      {"call mom tonight", "call mom", "2026-03-04T21:00:00.000Z", nullptr, nullptr, "Family"},
      {"call @3pm", "call", "2026-03-04T14:00:00.000Z", nullptr, nullptr, "Family"},
      {"call in 15 minutes", "call", "2026-03-04T09:15:00.000Z", nullptr, nullptr, "Family"},
      {"pay bill tomorrow or the 15th", "pay bill or the 15th", nullptr, "2026-03-05", nullptr, "Family"},
      {"stretch every day for 3 times until friday", "stretch", nullptr, nullptr, nullptr, "Family"},
      {"lunch @Gym", "lunch", nullptr, nullptr, nullptr, "Family"},
      {"lunch @Family+Work", "lunch", nullptr, nullptr, nullptr, "Family"},
      {"budget review !2 @Work", "budget review", nullptr, nullptr, nullptr, "Work", 2},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.text);
    Reply r = commit(line.text);
    ASSERT_EQ(r.status, 201) << r.text;
    const Json& task = r.body["task"];
    EXPECT_EQ(task["title"], line.title);
    EXPECT_EQ(task["due_at"], line.dueAt);
    EXPECT_EQ(task["due_date"], line.dueDate);
    EXPECT_EQ(task["rrule"], line.rrule);
    EXPECT_EQ(task["recurrence_mode"], line.mode);
    EXPECT_EQ(task["priority"], line.priority);
    // A calendar name missing from the map would give an empty id here and so fail against a real
    // one.
    EXPECT_EQ(task["target_calendar_id"], calendars[line.calendar]);
    EXPECT_EQ(task["status"], "open");
  }
  // A repeat counted from completion has a null rrule, as its row above expects; its step is kept
  // in repeat_every instead, here three days as an ISO 8601 duration.
  Reply plants = commit("water plants every! 3 days");
  EXPECT_EQ(plants.body["task"]["repeat_every"], "P3D");
  Reply project = commit("buy milk #home");
  EXPECT_EQ(project.body["task"]["project"], "home");
}

// The quoted title must match without regard to case and pass over an event that is already over.
// Two events differ in just these points: "Doctor" yesterday and "doctor" in three days.
TEST_F(ServerQuickAddTest, ADependencyOnATitleAttachesToTheNextEventOfThatTitle) {
  std::string family = calendars["Family"];
  server.service().addEvent(family, "Doctor", kWednesday10 - kMillisPerDay,
                            kWednesday10 - kMillisPerDay + kMillisPerHour);
  std::string soon = server.service().addEvent(family, "doctor", kWednesday10 + 3 * kMillisPerDay,
                                               kWednesday10 + 3 * kMillisPerDay + kMillisPerHour);
  Reply r = commit("Request PTO 2 days before \"Doctor\"");
  ASSERT_EQ(r.status, 201) << r.text;
  EXPECT_EQ(r.body["task"]["title"], "Request PTO");
  ASSERT_EQ(r.body["dependencies"].size(), 1u);
  const Json& dep = r.body["dependencies"][0];
  EXPECT_EQ(dep["anchor"]["event_id"], soon);
  EXPECT_EQ(dep["lead_time"], "P2D");
  EXPECT_EQ(dep["dependent_task_id"], r.body["task"]["id"]);
  // The event starts on Saturday 7 March at 10:00, and two days of lead time bring the deadline to
  // Thursday 5 March at 10:00, one day after the clock.
  EXPECT_EQ(dep["deadline"], formatInstant(kWednesday10 + kMillisPerDay));
  EXPECT_EQ(r.body["task"]["deadline"], dep["deadline"]);
  // Read before the next commit, which ties a second task to the same event.
  Reply event = server.get("/v1/events/" + soon);
  EXPECT_EQ(event.body["dependency_count"], 1);

  // An id anchor names the event itself.
  Reply byId = commit("Pack bag before event:" + soon);
  ASSERT_EQ(byId.status, 201) << byId.text;
  ASSERT_EQ(byId.body["dependencies"].size(), 1u);
  EXPECT_EQ(byId.body["dependencies"][0]["anchor"]["event_id"], soon);
  // A title that names no event leaves the task without a dependency.
  Reply none = commit("Get flowers before \"Opera\"");
  ASSERT_EQ(none.status, 201);
  EXPECT_TRUE(none.body["dependencies"].empty());
  // The line still succeeds with 201; the anchor it could not place is reported back instead of
  // being dropped silently.
  EXPECT_EQ(none.body["unresolved_anchors"].size(), 1u);
}

TEST_F(ServerQuickAddTest, APreviewCreatesNothingAndAnEmptyLineIsRefused) {
  // The length of the change log stands for "nothing was written": it must be the same after the
  // previews and after the refusals.
  size_t before = server.allChanges().size();
  Reply preview = server.post(
      "/v1/quick-add",
      Json{{"text", "dentist next Tue 3pm @Family"}, {"commit", false}, {"timezone", "Europe/Berlin"}});
  ASSERT_EQ(preview.status, 200) << preview.text;
  EXPECT_EQ(preview.body["parse"]["title"], "dentist");
  EXPECT_EQ(preview.body["parse"]["calendarId"], calendars["Family"]);
  EXPECT_EQ(server.allChanges().size(), before);
  // Without `commit` the line is only read, as with commit false.
  Reply bare = server.post("/v1/quick-add", Json{{"text", "dentist next Tue 3pm @Family"}});
  ASSERT_EQ(bare.status, 200) << bare.text;
  // This request leaves out the timezone as well, yet its whole parse must equal the one made with
  // Europe/Berlin.
  EXPECT_EQ(bare.body["parse"], preview.body["parse"]);
  EXPECT_EQ(server.allChanges().size(), before);
  // A line holding nothing but a priority has no title left, so it is refused just like a blank
  // one.
  EXPECT_EQ(commit("!1").status, 422);
  EXPECT_EQ(commit("   ").status, 422);
  EXPECT_EQ(server.post("/v1/quick-add", Json{{"text", "x"}, {"commit", true}, {"timezone", "Nowhere/Land"}})
                .status,
            422);
  EXPECT_EQ(server.allChanges().size(), before);
}

// A line with a calendar and a time lands on that calendar as the task's block; a placed line is
// due, and blocked, where its placement puts it among the demo's events (Berlin's wall clock).
TEST_F(ServerQuickAddTest, LinesWithACalendarAndATimeGetABlockWhereTheySay) {
  struct Case {
    std::string text;
    std::string calendar;
    std::string start, end;
  };
  // Each block lasts 30 minutes. "After" starts it where the event ends, 18:30 in Berlin or
  // 17:30Z; "before" ends it where the event starts, so a review at 14:00 gives 13:30 to 14:00, or
  // 12:30Z to 13:00Z. In the placed lines "@Work" only says which events to look among; the block
  // itself still goes to Family. The 09:00 fallback is used even though the clock already shows
  // 10:00.
  const std::vector<Case> cases = {
      {"dentist next Tue 3pm @Family", "Family", "2026-03-10T14:00:00.000Z", "2026-03-10T14:30:00.000Z"},
      // Tomorrow's last event: football practice until 18:30 in Berlin.
      {"gym after my last meeting tomorrow", "Family", "2026-03-05T17:30:00.000Z", "2026-03-05T18:00:00.000Z"},
      // Tomorrow's first event on Work: the design review from 14:00 in Berlin.
      {"prep before the first call on @Work tomorrow", "Family", "2026-03-05T12:30:00.000Z",
       "2026-03-05T13:00:00.000Z"},
      // No Work event today: 09:00 in the line's zone.
      {"prep before the first call on @Work", "Family", "2026-03-04T08:00:00.000Z", "2026-03-04T08:30:00.000Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reply r = commit(c.text);
    ASSERT_EQ(r.status, 201) << r.text;
    const Json& task = r.body["task"];
    // Stops here with the task printed if there is no block, because the next lines read the event
    // id out of it.
    ASSERT_TRUE(task["time_block"].is_object()) << task.dump();
    EXPECT_EQ(task["due_at"], c.start);
    Reply event = server.get("/v1/events/" + task["time_block"]["event_id"].get<std::string>());
    ASSERT_EQ(event.status, 200) << event.text;
    EXPECT_EQ(event.body["calendar_id"], calendars[c.calendar]);
    EXPECT_EQ(event.body["title"], task["title"]);
    // Compared as instants, so the event may write its times in another format than the table
    // does.
    EXPECT_EQ(*parseInstant(event.body["start_at"].get<std::string>()), *parseInstant(c.start));
    EXPECT_EQ(*parseInstant(event.body["end_at"].get<std::string>()), *parseInstant(c.end));
  }
}

}  // namespace
}  // namespace elvane::server::testing
