// Time blocks: a task with a calendar and a time holds that time on the calendar, and the
// block follows the task.
#include <gtest/gtest.h>

#include "server/api/tasks/placement.h"
#include "tests/server/server_fixture.h"

namespace elvane::server::testing {
namespace {

// Wednesday 4 March 2026, 10:00 in Berlin.
const Millis kWednesday10 = *parseInstant("2026-03-04T09:00:00Z");

// Gives each test its own server with a fixed clock, a user in Berlin and the demo data, plus a
// map from calendar names to ids. Tests make a task through makeTask() and follow its time_block
// to the event with eventOf().
class ServerTimeBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that the demo data is made at the fixed time too.
    server.clock = kWednesday10;
    // The expected instants below are written in the user's zone, so they depend on this setting.
    ASSERT_EQ(server.patch("/v1/me", Json{{"timezone", "Europe/Berlin"}}).status, 200);
    ASSERT_TRUE(server.service().seedDemo());
    // The ids are looked up by name in the feed. The tests use Family and Work, so the demo data
    // has to keep calendars with those names.
    for (const Json& c : server.allChanges())
      if (c["entity_type"] == "calendar") calendars[c["data"]["name"].get<std::string>()] = c["id"].get<std::string>();
  }

  // The title is set last and replaces one in fields; the expected event titles rely on "dentist".
  Json makeTask(const Json& fields) {
    Json body = fields;
    body["title"] = "dentist";
    Reply r = server.post("/v1/tasks", body);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(r.status, 201) << r.text;
    return r.body;
  }
  // Only for a task that has a block: get<std::string>() throws when event_id is null.
  Json eventOf(const Json& task) {
    Reply r = server.get("/v1/events/" + task["time_block"]["event_id"].get<std::string>());
    EXPECT_EQ(r.status, 200) << r.text;
    return r.body;
  }

  ServerFixture server;
  std::map<std::string, std::string> calendars;
};

// What the block of a task is expected to be after a step.
struct BlockStep {
  std::string what;
  std::string method;  // "PATCH" the task with body, or "complete" it
  Json body;
  std::string calendar;
  std::string title;
  std::string start;  // instants as the event gives them (the user's zone)
  std::string end;
  bool allDay = false;
};

TEST_F(ServerTimeBlocksTest, TheBlockFollowsTheTask) {
  // 14:00 UTC is 15:00 in Berlin, which is at +01:00 until the end of March. The block takes 30
  // minutes, so it runs from 15:00 to 15:30.
  Json task = makeTask({{"due_at", "2026-03-10T14:00:00Z"}, {"target_calendar_id", calendars["Family"]}});
  ASSERT_TRUE(task["time_block"].is_object()) << task.dump();
  const Json eventId = task["time_block"]["event_id"];
  const std::string path = "/v1/tasks/" + task["id"].get<std::string>();
  // The steps run on one task and build on each other, so their order matters: the calendar Work
  // and the new title, once set, are expected in all later rows. An all-day block ends at the next
  // midnight, so 12 March runs to 13 March 00:00. Going back to a due time gives 30 minutes again,
  // 17:00 to 17:30.
  const std::vector<BlockStep> steps = {
      {"made", "", nullptr, "Family", "dentist", "2026-03-10T15:00:00.000+01:00", "2026-03-10T15:30:00.000+01:00"},
      {"moved by a due change", "PATCH", {{"due_at", "2026-03-11T08:00:00Z"}}, "Family", "dentist",
       "2026-03-11T09:00:00.000+01:00", "2026-03-11T09:30:00.000+01:00"},
      {"moved by a calendar change", "PATCH", {{"target_calendar_id", calendars["Work"]}}, "Work", "dentist",
       "2026-03-11T09:00:00.000+01:00", "2026-03-11T09:30:00.000+01:00"},
      {"renamed with the task", "PATCH", {{"title", "dentist (Dr Roe)"}}, "Work", "dentist (Dr Roe)",
       "2026-03-11T09:00:00.000+01:00", "2026-03-11T09:30:00.000+01:00"},
      {"all day for a due day", "PATCH", {{"due_date", "2026-03-12"}}, "Work", "dentist (Dr Roe)",
       "2026-03-12T00:00:00.000+01:00", "2026-03-13T00:00:00.000+01:00", true},
      {"timed again", "PATCH", {{"due_at", "2026-03-12T16:00:00Z"}}, "Work", "dentist (Dr Roe)",
       "2026-03-12T17:00:00.000+01:00", "2026-03-12T17:30:00.000+01:00"},
      {"kept and marked on completion", "complete", nullptr, "Work", "\xE2\x9C\x93 dentist (Dr Roe)",
       "2026-03-12T17:00:00.000+01:00", "2026-03-12T17:30:00.000+01:00"},
  };
  // The first row has no method, so it sends nothing and checks the task as it was made.
  for (const BlockStep& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.method == "PATCH") {
      Reply r = server.patch(path, step.body);
      ASSERT_EQ(r.status, 200) << r.text;
      task = r.body;
    } else if (step.method == "complete") {
      Reply r = server.postEmpty(path + "/complete");
      ASSERT_EQ(r.status, 200) << r.text;
      task = r.body;
    }
    // The id must stay the same through every step: the event is changed in place, not deleted and
    // made again.
    ASSERT_EQ(task["time_block"]["event_id"], eventId) << task.dump();
    // Read afresh from the server, so that the event itself and the copy of its times in the task
    // are both checked.
    Json event = eventOf(task);
    EXPECT_EQ(event["calendar_id"], calendars[step.calendar]);
    EXPECT_EQ(event["title"], step.title);
    EXPECT_EQ(event["start_at"], step.start);
    EXPECT_EQ(event["end_at"], step.end);
    EXPECT_EQ(event["all_day"], step.allDay);
    EXPECT_EQ(event["task_id"], task["id"]);
    EXPECT_EQ(task["time_block"]["start_at"], step.start);
    EXPECT_EQ(task["time_block"]["end_at"], step.end);
  }
}

TEST_F(ServerTimeBlocksTest, TheBlockGoesWithTheTaskAndTheTaskStaysWhenTheBlockGoes) {
  Json gone = makeTask({{"due_at", "2026-03-10T14:00:00Z"}, {"target_calendar_id", calendars["Family"]}});
  std::string goneEvent = gone["time_block"]["event_id"].get<std::string>();
  ASSERT_EQ(server.del("/v1/tasks/" + gone["id"].get<std::string>()).status, 204);
  EXPECT_EQ(server.get("/v1/events/" + goneEvent).status, 404);

  // The other direction: here the event is deleted and the task has to survive it.
  Json kept = makeTask({{"due_at", "2026-03-10T14:00:00Z"}, {"target_calendar_id", calendars["Family"]}});
  ASSERT_EQ(server.del("/v1/events/" + kept["time_block"]["event_id"].get<std::string>()).status, 204);
  // The task is taken from the feed, as the answer from makeTask() dates from before the deletion.
  Json task;
  for (const Json& c : server.allChanges())
    if (c["entity_type"] == "task" && c["id"] == kept["id"]) task = c["data"];
  EXPECT_EQ(task["status"], "open");
  EXPECT_EQ(task["time_block"], nullptr);
}

TEST_F(ServerTimeBlocksTest, OnlyATaskWithACalendarAndATimeHasABlock) {
  struct Case {
    std::string what;
    Json fields;
  };
  // The first two rows each lack one of the two things a block needs. The third starts with both,
  // and loses its calendar inside the loop.
  const std::vector<Case> cases = {
      {"no calendar", {{"due_at", "2026-03-10T14:00:00Z"}}},
      {"no due", {{"target_calendar_id", calendars["Family"]}}},
      {"calendar taken away", {{"due_at", "2026-03-10T14:00:00Z"}, {"target_calendar_id", calendars["Family"]}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json task = makeTask(c.fields);
    if (c.what == "calendar taken away") {
      // Noted before the patch, since task is then replaced by an answer without a block.
      std::string eventId = task["time_block"]["event_id"].get<std::string>();
      Reply r = server.patch("/v1/tasks/" + task["id"].get<std::string>(), Json{{"target_calendar_id", nullptr}});
      ASSERT_EQ(r.status, 200) << r.text;
      task = r.body;
      EXPECT_EQ(server.get("/v1/events/" + eventId).status, 404);
    }
    EXPECT_EQ(task["time_block"], nullptr);
  }
}

TEST_F(ServerTimeBlocksTest, ACalendarThatMayNotBeWrittenGetsNoBlockAndTheTaskSaysSo) {
  ASSERT_EQ(server.patch("/v1/calendars/" + calendars["Work"], Json{{"writable", false}}).status, 200);
  // Counts the March events beforehand and compares later, so the test holds whatever events the
  // demo data has. The task's due day, 10 March, lies in this range.
  size_t eventsBefore = server.get("/v1/events?start=2026-03-01T00:00:00Z&end=2026-04-01T00:00:00Z").body["items"].size();
  Json task = makeTask({{"due_at", "2026-03-10T14:00:00Z"}, {"target_calendar_id", calendars["Work"]}});
  // Unlike a task without a calendar, whose time_block is null, this one has a time_block object
  // with no event and an error that gives the reason.
  EXPECT_EQ(task["time_block"]["event_id"], nullptr);
  EXPECT_EQ(task["time_block"]["error"]["code"], "calendar_not_writable");
  EXPECT_EQ(server.get("/v1/events?start=2026-03-01T00:00:00Z&end=2026-04-01T00:00:00Z").body["items"].size(),
            eventsBefore);
}

TEST_F(ServerTimeBlocksTest, ARepeatingTaskBlocksItsNextOccurrenceOnly) {
  Json task = makeTask({{"due_at", "2026-03-10T14:00:00Z"},
                        {"rrule", "FREQ=WEEKLY"},
                        {"target_calendar_id", calendars["Family"]}});
  // Completing a repeating task makes a new task for the next occurrence, found below by its
  // previous_task_id.
  Reply done = server.postEmpty("/v1/tasks/" + task["id"].get<std::string>() + "/complete");
  ASSERT_EQ(done.status, 200) << done.text;
  Json next;
  for (const Json& c : server.allChanges())
    if (c["entity_type"] == "task" && c["data"].value("previous_task_id", Json()) == task["id"]) next = c["data"];
  ASSERT_TRUE(next.is_object());
  ASSERT_TRUE(next["time_block"]["event_id"].is_string()) << next.dump();
  EXPECT_NE(next["time_block"]["event_id"], task["time_block"]["event_id"]);
  // One week after 10 March at the same local time, still at +01:00.
  EXPECT_EQ(eventOf(next)["start_at"], "2026-03-17T15:00:00.000+01:00");
  // The finished occurrence keeps its own event, marked as done.
  EXPECT_EQ(eventOf(done.body)["title"], "\xE2\x9C\x93 dentist");
}

// Placement on a fixed day, in Berlin: Thursday 5 March 2026.
Millis berlin(int day, int hour, int minute) {
  return zonedToInstant({2026, 3, day}, hour, minute, "Europe/Berlin");
}

TEST(PlacementTest, EachFormAgainstDaysOfNoneOneAndSeveralEvents) {
  const std::vector<BusySpan> none;
  const std::vector<BusySpan> one = {{berlin(5, 11, 0), berlin(5, 12, 0)}};
  // Over midnight into the day (belongs to the day before), two in the day, one over midnight out of it.
  const std::vector<BusySpan> several = {{berlin(4, 23, 0), berlin(5, 1, 0)},
                                         {berlin(5, 10, 0), berlin(5, 11, 0)},
                                         {berlin(5, 14, 0), berlin(5, 15, 30)},
                                         {berlin(5, 23, 30), berlin(6, 0, 30)}};
  struct Case {
    std::string relation, which;
    // A pointer, because the rows share the three lists above; the size of the list tells them
    // apart in the trace.
    const std::vector<BusySpan>* busy;
    Millis start;
  };
  // The block is 30 minutes long. On an empty day "after" gives 17:00 and "before" 9:00. Before an
  // event the start is its start less 30 minutes: 11:00 becomes 10:30. With several events, the
  // one from 23:00 the evening before is not the day's first, so "after first" is 11:00 and not
  // 1:00. The one that starts at 23:30 is the last, so "after last" falls on the next day at 0:30
  // and "before last" at 23:00.
  const std::vector<Case> cases = {
      {"after", "last", &none, berlin(5, 17, 0)},     {"after", "first", &none, berlin(5, 17, 0)},
      {"before", "first", &none, berlin(5, 9, 0)},    {"before", "last", &none, berlin(5, 9, 0)},
      {"after", "last", &one, berlin(5, 12, 0)},      {"after", "first", &one, berlin(5, 12, 0)},
      {"before", "first", &one, berlin(5, 10, 30)},   {"before", "last", &one, berlin(5, 10, 30)},
      {"after", "last", &several, berlin(6, 0, 30)},  {"after", "first", &several, berlin(5, 11, 0)},
      {"before", "first", &several, berlin(5, 9, 30)}, {"before", "last", &several, berlin(5, 23, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relation + " " + c.which + " of " + std::to_string(c.busy->size()));
    EXPECT_EQ(placeBlock({c.relation, c.which, {2026, 3, 5}, 30 * kMillisPerMinute, "Europe/Berlin"}, *c.busy),
              c.start);
  }
}

TEST(PlacementTest, ABlockTakesTheNearestFreeGapWithinTwoHoursElseTheEdge) {
  struct Case {
    std::string what, relation, which;
    std::vector<BusySpan> busy;
    Millis start;
  };
  // Each row starts at the edge of the chosen event and moves away from it to a gap of 30 minutes.
  // The gap from 11:00 to 11:15 is too short, so the block goes to 12:00. An event until 13:30
  // would push it 2.5 hours from 11:00, past the two-hour reach, so it stays at 11:00 and
  // overlaps. Backwards it is the same: 10:00 to 11:00 is taken, so the block ends at 10:00 and
  // starts at 9:30, but with 8:00 to 11:00 taken it stays at 10:30.
  const std::vector<Case> cases = {
      {"after the first, the next starts at once: after the next", "after", "first",
       {{berlin(5, 10, 0), berlin(5, 11, 0)}, {berlin(5, 11, 0), berlin(5, 12, 0)}}, berlin(5, 12, 0)},
      {"a gap too short is passed over", "after", "first",
       {{berlin(5, 10, 0), berlin(5, 11, 0)}, {berlin(5, 11, 15), berlin(5, 12, 0)}}, berlin(5, 12, 0)},
      {"busy for more than two hours: at the edge", "after", "first",
       {{berlin(5, 10, 0), berlin(5, 11, 0)}, {berlin(5, 11, 0), berlin(5, 13, 30)}}, berlin(5, 11, 0)},
      {"an event overlapping the last one's end", "after", "last",
       {{berlin(5, 10, 0), berlin(5, 13, 0)}, {berlin(5, 11, 0), berlin(5, 12, 0)}}, berlin(5, 13, 0)},
      {"before the last, the one before ends at its start", "before", "last",
       {{berlin(5, 10, 0), berlin(5, 11, 0)}, {berlin(5, 11, 0), berlin(5, 12, 0)}}, berlin(5, 9, 30)},
      {"before, busy for more than two hours: at the edge", "before", "last",
       {{berlin(5, 8, 0), berlin(5, 11, 0)}, {berlin(5, 11, 0), berlin(5, 12, 0)}}, berlin(5, 10, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(placeBlock({c.relation, c.which, {2026, 3, 5}, 30 * kMillisPerMinute, "Europe/Berlin"}, c.busy),
              c.start);
  }
}

}  // namespace
}  // namespace elvane::server::testing
