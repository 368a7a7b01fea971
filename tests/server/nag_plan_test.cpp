/*
 * Runs the planning functions for pings and digests on fixed instants and compares the plans as
 * text. A case gives the subject, the zone, the last ping or digest sent and a pretended current
 * time, which the planner takes as an argument, so results don't depend on when the tests run.
 * Expected instants are in UTC while the rules work on local wall-clock time, so a new case needs
 * the zone's offset on that date, summer time included.
 */
#include "server/jobs/nag_plan.h"

#include <gtest/gtest.h>

namespace elvane::server {
namespace {

// The parse result is dereferenced unchecked, so the text must be a valid instant.
Millis at(const char* text) { return *parseInstant(text); }

// Fields are minutes after local midnight, here 1320 and 420. A start later than the end is what
// makes the span wrap past midnight.
constexpr QuietHours kNight{22 * 60, 7 * 60};  // 22:00-07:00, over midnight
constexpr const char* kNewYork = "America/New_York";
constexpr const char* kBerlin = "Europe/Berlin";

// Renders an absent plan as `none`, otherwise the instant, the slot counted from 0 and a mark when
// overdue. The mark belongs to pings planned after the deadline, whatever the current time: a
// first ping for 15:00 that is planned at 20:00 carries none.
std::string shown(const std::optional<PlannedPing>& ping) {
  if (!ping) return "none";
  return formatInstant(ping->at) + " #" + std::to_string(ping->slot) + (ping->overdue() ? " overdue" : "");
}

TEST(NagPlanTest, NextPing) {
  struct Case {
    const char* name;
    // Positional values: whether the task is still open, the deadline instant, the due date, the
    // preset. With neither instant nor date nothing is planned.
    NagSubject task;
    const char* zone;
    // A ping that falls inside the span moves to its end. 04:30Z on 3 March is 23:30 in New York,
    // so it waits until 07:00, which is 12:00Z; that is past the deadline, so it is marked
    // overdue.
    std::optional<QuietHours> quiet;
    // Holds the deadline that the last ping belonged to and its slot, not the time it went out. A
    // ping for 04:30Z that quiet hours held until 12:00Z is still recorded under 04:30Z. When this
    // instant differs from the task's deadline, counting restarts at slot 0.
    std::optional<SentPing> sent;
    // Decides what counts as missed. With a 15:00Z deadline, 20:00Z is five hours late and the
    // past instant itself is returned, while 04:00Z the next day is thirteen hours late, over the
    // limit of twelve, and gives slot 1.
    const char* now;
    const char* expected;
  } cases[] = {
      // "default": when it falls due, once more 24 hours later, then none.
      {"default, first ping at the deadline",
       {true, at("2026-03-02T15:00:00Z"), {}, NagPreset::Default}, kNewYork, {}, {},
       "2026-03-02T10:00:00Z", "2026-03-02T15:00:00.000Z #0"},
      {"default, the second a day later",
       {true, at("2026-03-02T15:00:00Z"), {}, NagPreset::Default}, kNewYork, {},
       SentPing{at("2026-03-02T15:00:00Z"), 0}, "2026-03-02T15:00:01Z", "2026-03-03T15:00:00.000Z #1 overdue"},
      {"default, nothing after the second",
       {true, at("2026-03-02T15:00:00Z"), {}, NagPreset::Default}, kNewYork, {},
       SentPing{at("2026-03-02T15:00:00Z"), 1}, "2026-03-03T15:00:01Z", "none"},
      // Quiet hours 22:00-07:00 in New York (UTC-5 in early March).
      {"default, due in the quiet evening moves to the morning",
       {true, at("2026-03-03T04:30:00Z"), {}, NagPreset::Default}, kNewYork, kNight, {},
       "2026-03-02T10:00:00Z", "2026-03-03T12:00:00.000Z #0 overdue"},
      {"default, due in the quiet small hours moves to 07:00 the same day",
       {true, at("2026-03-03T07:00:00Z"), {}, NagPreset::Default}, kNewYork, kNight, {},
       "2026-03-02T10:00:00Z", "2026-03-03T12:00:00.000Z #0 overdue"},
      {"default, the second ping moves too",
       {true, at("2026-03-03T04:30:00Z"), {}, NagPreset::Default}, kNewYork, kNight,
       SentPing{at("2026-03-03T04:30:00Z"), 0}, "2026-03-03T12:00:01Z", "2026-03-04T12:00:00.000Z #1 overdue"},
      {"default, just before quiet hours stays",
       {true, at("2026-03-03T02:59:00Z"), {}, NagPreset::Default}, kNewYork, kNight, {},
       "2026-03-02T10:00:00Z", "2026-03-03T02:59:00.000Z #0"},
      {"daily, across quiet hours every day",
       {true, at("2026-03-03T04:30:00Z"), {}, NagPreset::DailyUntilDone}, kNewYork, kNight,
       SentPing{at("2026-03-03T04:30:00Z"), 4}, "2026-03-07T12:00:01Z", "2026-03-08T11:00:00.000Z #5 overdue"},
      {"quiet hours within one day",
       {true, at("2026-03-02T17:30:00Z"), {}, NagPreset::Default}, kNewYork, QuietHours{12 * 60, 13 * 60}, {},
       "2026-03-02T10:00:00Z", "2026-03-02T18:00:00.000Z #0 overdue"},
      {"quiet hours of no length hold nothing",
       {true, at("2026-03-03T04:30:00Z"), {}, NagPreset::Default}, kNewYork, QuietHours{600, 600}, {},
       "2026-03-02T10:00:00Z", "2026-03-03T04:30:00.000Z #0"},
      // A due date without a time counts at 09:00 in the user's zone.
      {"due date at nine in the morning",
       {true, {}, CivilDate{2026, 3, 10}, NagPreset::Default}, kNewYork, kNight, {},
       "2026-03-02T10:00:00Z", "2026-03-10T13:00:00.000Z #0"},
      {"due date in another zone",
       {true, {}, CivilDate{2026, 3, 10}, NagPreset::Default}, kBerlin, kNight, {},
       "2026-03-02T10:00:00Z", "2026-03-10T08:00:00.000Z #0"},
      {"due date whose morning is quiet",
       {true, {}, CivilDate{2026, 3, 10}, NagPreset::Default}, kBerlin, QuietHours{22 * 60, 9 * 60 + 30}, {},
       "2026-03-02T10:00:00Z", "2026-03-10T08:30:00.000Z #0 overdue"},
      {"a dependency's earlier deadline wins over the due date",
       {true, at("2026-03-09T16:00:00Z"), CivilDate{2026, 3, 10}, NagPreset::Default}, kBerlin, {}, {},
       "2026-03-02T10:00:00Z", "2026-03-09T16:00:00.000Z #0"},
      // A moved deadline (its event moved) starts again from the first ping.
      {"moved deadline starts over",
       {true, at("2026-03-05T15:00:00Z"), {}, NagPreset::Default}, kNewYork, {},
       SentPing{at("2026-03-02T15:00:00Z"), 1}, "2026-03-03T16:00:00Z", "2026-03-05T15:00:00.000Z #0"},
      // Completion, no deadline, "off": no ping.
      {"completed", {false, at("2026-03-02T15:00:00Z"), {}, NagPreset::DailyUntilDone}, kNewYork, {}, {},
       "2026-03-02T10:00:00Z", "none"},
      {"no deadline", {true, {}, {}, NagPreset::DailyUntilDone}, kNewYork, {}, {}, "2026-03-02T10:00:00Z", "none"},
      {"off", {true, at("2026-03-02T15:00:00Z"), {}, NagPreset::Off}, kNewYork, {}, {}, "2026-03-02T10:00:00Z",
       "none"},
      // "daily-until-done" keeps the wall-clock time across New York's changes of offset.
      {"daily, the spring-forward day (09:00 EST, then 09:00 EDT)",
       {true, at("2026-03-07T14:00:00Z"), {}, NagPreset::DailyUntilDone}, kNewYork, {},
       SentPing{at("2026-03-07T14:00:00Z"), 0}, "2026-03-07T14:00:01Z", "2026-03-08T13:00:00.000Z #1 overdue"},
      {"daily, the fall-back day (09:00 EDT, then 09:00 EST)",
       {true, at("2026-10-31T13:00:00Z"), {}, NagPreset::DailyUntilDone}, kNewYork, {},
       SentPing{at("2026-10-31T13:00:00Z"), 0}, "2026-10-31T13:00:01Z", "2026-11-01T14:00:00.000Z #1 overdue"},
      {"daily, a week later across spring-forward",
       {true, at("2026-03-05T14:00:00Z"), {}, NagPreset::DailyUntilDone}, kNewYork, {},
       SentPing{at("2026-03-05T14:00:00Z"), 6}, "2026-03-11T13:00:01Z", "2026-03-12T13:00:00.000Z #7 overdue"},
      {"daily, the due instant's seconds are kept",
       {true, at("2026-03-02T15:00:30.250Z"), {}, NagPreset::DailyUntilDone}, kNewYork, {},
       SentPing{at("2026-03-02T15:00:30.250Z"), 0}, "2026-03-02T16:00:00Z", "2026-03-03T15:00:30.250Z #1 overdue"},
      // A ping missed while the server was down goes out once when at most 12 hours late.
      {"missed by five hours goes out now",
       {true, at("2026-03-02T15:00:00Z"), {}, NagPreset::Default}, kNewYork, {}, {},
       "2026-03-02T20:00:00Z", "2026-03-02T15:00:00.000Z #0"},
      {"missed by thirteen hours is skipped for the next",
       {true, at("2026-03-02T15:00:00Z"), {}, NagPreset::Default}, kNewYork, {}, {},
       "2026-03-03T04:00:00Z", "2026-03-03T15:00:00.000Z #1 overdue"},
      {"default, three days down: nothing stale",
       {true, at("2026-03-02T15:00:00Z"), {}, NagPreset::Default}, kNewYork, {}, {},
       "2026-03-05T16:00:00Z", "none"},
      {"daily, three days down: only the latest, one hour late",
       {true, at("2026-03-02T15:00:00Z"), {}, NagPreset::DailyUntilDone}, kNewYork, {},
       SentPing{at("2026-03-02T15:00:00Z"), 0}, "2026-03-05T16:00:00Z", "2026-03-05T15:00:00.000Z #3 overdue"},
      {"daily, a year down",
       {true, at("2025-03-02T15:00:00Z"), {}, NagPreset::DailyUntilDone}, kNewYork, {}, {},
       "2026-03-02T20:00:00Z", "2026-03-02T15:00:00.000Z #365 overdue"},
  };
  // The daily case that crosses quiet hours shows the order of steps: slot 5 is first placed at
  // 23:30 local on 7 March, then moved to 07:00 on 8 March. Summer time has begun by then, so it
  // comes out as 11:00Z and not 12:00Z.
  for (const auto& c : cases) {
    NagSettings settings{c.zone, c.quiet};
    EXPECT_EQ(shown(planNextPing(c.task, settings, c.sent, at(c.now))), c.expected) << c.name;
  }
}

TEST(NagPlanTest, AZoneChangeMovesTheLocalTimes) {
  // Daily at 09:00 local from a due date: Berlin's 09:00 and New York's 09:00.
  NagSubject task{true, {}, CivilDate{2026, 3, 10}, NagPreset::DailyUntilDone};
  Millis now = at("2026-03-02T10:00:00Z");
  // Berlin is still at UTC+1 on 10 March, so 09:00 is 08:00Z; New York has been at UTC-4 since 8
  // March, so its 09:00 is 13:00Z.
  EXPECT_EQ(shown(planNextPing(task, {kBerlin, {}}, std::nullopt, now)), "2026-03-10T08:00:00.000Z #0");
  EXPECT_EQ(shown(planNextPing(task, {kNewYork, {}}, std::nullopt, now)), "2026-03-10T13:00:00.000Z #0");
  // Quiet hours read in the zone too: 22:00-07:00 holds 04:30 UTC in New York, not in Berlin.
  NagSubject evening{true, at("2026-03-03T04:30:00Z"), {}, NagPreset::Default};
  // The span built here ends at 04:00. In Berlin 04:30Z is 05:30, past that end, so the ping
  // stays.
  EXPECT_EQ(shown(planNextPing(evening, {kBerlin, QuietHours{22 * 60, 4 * 60}}, std::nullopt, now)),
            "2026-03-03T04:30:00.000Z #0");
  // In New York the same instant is 23:30, inside the span, and moves to 04:00 local, or 09:00Z.
  EXPECT_EQ(shown(planNextPing(evening, {kNewYork, QuietHours{22 * 60, 4 * 60}}, std::nullopt, now)),
            "2026-03-03T09:00:00.000Z #0 overdue");
}

TEST(NagPlanTest, NextDigest) {
  struct Case {
    const char* name;
    const char* time;
    // Last day a digest went out. Without one, a time already past isn't caught up: at 09:00Z the
    // plan is tomorrow. With yesterday here, 09:30Z is three hours late and today's digest is
    // still returned; at 20:00Z, thirteen and a half hours late, a missed one isn't.
    std::optional<CivilDate> sent;
    const char* now;
    const char* expected;  // day and instant
  } cases[] = {
      {"first one today", "07:30", {}, "2026-03-02T05:00:00Z", "2026-03-02 2026-03-02T06:30:00.000Z"},
      {"first one after today's time: tomorrow", "07:30", {}, "2026-03-02T09:00:00Z",
       "2026-03-03 2026-03-03T06:30:00.000Z"},
      {"sent yesterday, today's is due", "07:30", CivilDate{2026, 3, 1}, "2026-03-02T06:30:00Z",
       "2026-03-02 2026-03-02T06:30:00.000Z"},
      {"sent today: tomorrow", "07:30", CivilDate{2026, 3, 2}, "2026-03-02T06:30:01Z",
       "2026-03-03 2026-03-03T06:30:00.000Z"},
      {"missed by three hours goes out now", "07:30", CivilDate{2026, 3, 1}, "2026-03-02T09:30:00Z",
       "2026-03-02 2026-03-02T06:30:00.000Z"},
      {"three days down: the next one", "07:30", CivilDate{2026, 2, 27}, "2026-03-02T20:00:00Z",
       "2026-03-03 2026-03-03T06:30:00.000Z"},
      {"across Berlin's spring-forward", "07:30", CivilDate{2026, 3, 28}, "2026-03-28T07:00:00Z",
       "2026-03-29 2026-03-29T05:30:00.000Z"},
  };
  for (const auto& c : cases) {
    PlannedDigest d = planNextDigest(*minutesOfDay(c.time), kBerlin, c.sent, at(c.now));
    EXPECT_EQ(formatDate(d.day) + " " + formatInstant(d.at), c.expected) << c.name;
  }
}

TEST(NagPlanTest, NamesAndTimes) {
  EXPECT_EQ(nagPresetNamed("daily-until-done"), NagPreset::DailyUntilDone);
  EXPECT_EQ(nagPresetNamed("off"), NagPreset::Off);
  EXPECT_EQ(nagPresetNamed("default"), NagPreset::Default);
  EXPECT_EQ(nagPresetNamed("weekly"), NagPreset::Default);
  // 7 * 60 + 30. The accepted range ends at 1439, one minute before midnight, and the hour needs
  // two digits.
  EXPECT_EQ(minutesOfDay("07:30"), 450);
  EXPECT_EQ(minutesOfDay("23:59"), 1439);
  EXPECT_EQ(minutesOfDay("24:00"), std::nullopt);
  EXPECT_EQ(minutesOfDay("7:30"), std::nullopt);
}

}  // namespace
}  // namespace elvane::server
