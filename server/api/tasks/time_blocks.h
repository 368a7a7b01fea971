// A task's time block: the event that holds the task's time on the calendar it is written to.
//
// An open task with `target_calendar_id` and a due time has a block there: its title the
// task's, its start the due time, 30 minutes long (a moved block keeps the length it has);
// a due day makes it an all-day block. A placed quick add ("gym after my last meeting")
// gets its due time from the placement (placement.h). The task's
// `time_block` says where it is: {"event_id", "start_at", "end_at"}, or
// {"event_id": null, "error": {"code", "message"}} when the calendar may not be written.
// The block follows the task: a new due or calendar moves it, completing the task keeps it
// with its title marked done, deleting the task deletes it; deleting the block's event clears
// `time_block` and leaves the task. The event carries `task_id`, the task it is the block of.
//
// All of these are called inside a batch (Service::Impl::inBatch).
#pragma once

#include <optional>
#include <string>

#include "client/core/json.h"
#include "server/api/service.h"
#include "server/calendars/time_values.h"

namespace elvane::server {

// The length of a block when nothing gives one.
inline constexpr Millis kDefaultBlockLength = 30 * kMillisPerMinute;

// What a block's title becomes when its task is completed.
std::string doneBlockTitle(const std::string& taskTitle);

// Makes the task's block what the task asks for now: made, moved, marked done or deleted,
// and the task's `time_block` stored to match.
void keepTimeBlock(Service::Impl& s, const std::string& taskId);

// The block of a task that is going away is deleted with it.
void dropTimeBlock(Service::Impl& s, const Json& task);

// The tasks whose block was the deleted event no longer have one.
void forgetTimeBlocksOn(Service::Impl& s, const std::string& eventId);

}  // namespace elvane::server
