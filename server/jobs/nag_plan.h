// Nag planning: when the next reminder of a task, and the next morning digest,
// go out. Pure functions of the task, the user's settings and the time now;
// nothing here reads a clock, a database or the network.
//
// A task falls due at its deadline; a task with only a due date (no time)
// falls due at 09:00 in the user's zone on that day, or at its deadline when a
// dependency makes that earlier. Its pings are numbered from 0 (the slot):
//
//   "default"           slot 0 when it falls due, slot 1 24 hours later; no more.
//   "daily-until-done"  slot k on the k-th day after it falls due, at the same
//                       wall-clock time in the user's zone (across daylight
//                       saving changes too), for as long as it is open.
//   "off"               none.
//
// A slot that falls inside the quiet hours moves to their end.
//
// planNextPing picks the ping to send next:
//   1. A task that is not open, has no due instant or nags "off" has none.
//   2. Only the slots after the last one sent for this same due instant count
//      (a moved deadline starts again from slot 0).
//   3. A slot more than 12 hours late is stale and skipped.
//   4. Of the late slots that are not stale only the latest is kept, so a
//      server that was down sends one ping, not a burst.
//   5. The first slot left is the next ping.
//
//   NagSettings settings{"America/New_York", QuietHours{22 * 60, 7 * 60}};
//   NagSubject task{.deadline = due, .preset = NagPreset::DailyUntilDone};
//   std::optional<PlannedPing> next = planNextPing(task, settings, std::nullopt, now);
//   if (next) schedule(next->at);                   // next->overdue(): a late reminder
//
// The digest follows the same steps with a slot per local day at the time the
// user chose; quiet hours never move it.
#pragma once

#include <optional>
#include <string>

#include "server/calendars/time_values.h"

namespace elvane::server {

enum class NagPreset { Default, DailyUntilDone, Off };

// "default", "daily-until-done" or "off"; anything else reads as "default".
NagPreset nagPresetNamed(const std::string& name);

// Minutes after local midnight; a start after the end spans midnight (22:00-07:00).
// A start equal to the end holds no time at all.
struct QuietHours {
  int start = 0;
  int end = 0;
};

// "HH:MM" as minutes after midnight; nothing for any other text.
std::optional<int> minutesOfDay(const std::string& text);

struct NagSettings {
  std::string zone = "UTC";
  std::optional<QuietHours> quietHours;
};

// What planning reads of a task.
struct NagSubject {
  bool open = true;
  std::optional<Millis> deadline;
  // The due date of a task that has one without a due instant.
  std::optional<CivilDate> dueDate;
  NagPreset preset = NagPreset::Default;
};

// The last ping sent for a task: the due instant it was planned from and its slot.
struct SentPing {
  Millis due = 0;
  int slot = 0;
};

struct PlannedPing {
  Millis at = 0;
  Millis due = 0;
  int slot = 0;
  // A ping after the task fell due is a reminder of something overdue.
  bool overdue() const { return at > due; }
};

// How late a planned ping or digest may still go out.
inline constexpr Millis kStaleAfter = 12 * kMillisPerHour;

// When the task falls due in the user's zone, if it does.
std::optional<Millis> nagDueInstant(const NagSubject& task, const std::string& zone);

// The instant itself, or the end of the quiet hours it falls in.
Millis outsideQuietHours(Millis at, const NagSettings& settings);

std::optional<PlannedPing> planNextPing(const NagSubject& task, const NagSettings& settings,
                                        const std::optional<SentPing>& lastSent, Millis now);

struct PlannedDigest {
  CivilDate day;  // the user's day it reports on
  Millis at = 0;
};

// The next digest at minuteOfDay in the zone, after the day last sent (if any).
PlannedDigest planNextDigest(int minuteOfDay, const std::string& zone, const std::optional<CivilDate>& lastSent,
                             Millis now);

}  // namespace elvane::server
