// The words of what goes to ntfy: a task's ping, the morning digest and the
// test ping, in the user's zone.
//
//   NtfyMessage m = taskPing("t1", "Prepare slides", ping, "Europe/Berlin");
//   // Title "Prepare slides", body "Due today at 15:00", Priority 3, Click elvane://task/t1
//   // (overdue: "Overdue since Mon 2 Mar, 15:00", Priority 4)
//
//   DigestDay day{today, {{"e1", "Standup", nineThirty, false}}, {{"t1", "Pay rent", dueAt, true}}};
//   std::optional<NtfyMessage> d = digest(day, "Europe/Berlin", false);   // nothing on an empty day
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/jobs/nag_plan.h"
#include "server/jobs/ntfy_client.h"

namespace elvane::server {

NtfyMessage taskPing(const std::string& taskId, const std::string& title, const PlannedPing& ping,
                     const std::string& zone);

struct DigestDay {
  struct Event {
    std::string id;
    std::string title;
    Millis start = 0;
    bool allDay = false;
  };
  struct Task {
    std::string id;
    std::string title;
    Millis due = 0;
    bool overdue = false;
  };
  CivilDate day;
  std::vector<Event> events;  // in the order they start
  std::vector<Task> tasks;    // due that day or overdue
};

// The day's events (time and title) and the tasks due or overdue, one a line; a
// click opens the first event, or else the first task. Nothing on an empty day
// unless sendWhenEmpty.
std::optional<NtfyMessage> digest(const DigestDay& day, const std::string& zone, bool sendWhenEmpty);

NtfyMessage testPing();

}  // namespace elvane::server
