/*
 * Works out from a task's calendar and due where its block belongs, then writes, moves, retitles
 * or deletes the event and stores a matching `time_block` on the task. keepTimeBlock reads the
 * task by id, finds the present event through the stored event_id, and takes one of three ways:
 * completed, no block possible, or block wanted. The event is changed before the task, since the
 * stored start and end are copied from the event record as it stands after the write.
 */
#include "server/api/tasks/time_blocks.h"

#include "server/api/events/events.h"
#include "server/api/service_impl.h"

namespace elvane::server {

namespace {

const char kDoneMark[] = "\xE2\x9C\x93 ";  // "✓ "

// Where and when the task's block should be; nothing when it should have none.
struct WantedBlock {
  std::string calendarId;
  Millis start = 0;
  Millis end = 0;
  // Set for a due day only; start and end are then midnights in the user's zone.
  std::optional<CivilDate> allDay;
};

// Nothing also when the block holds only an error, its event_id being null.
std::optional<Json> blockEventOf(Service::Impl& s, const Json& task) {
  const Json& block = task["time_block"];
  if (!block.is_object() || !block["event_id"].is_string()) return std::nullopt;
  return s.records.get("event", block["event_id"].get<std::string>());
}

std::optional<WantedBlock> wantedBlock(Service::Impl& s, const Json& task, const std::optional<Json>& current) {
  if (!task["target_calendar_id"].is_string()) return std::nullopt;
  WantedBlock want;
  want.calendarId = task["target_calendar_id"].get<std::string>();
  // A timed block keeps its length: one of 10:00 to 10:45 whose task becomes due at 14:00 moves to
  // 14:00 to 14:45. An all-day block passes on no length, so the default applies.
  Millis length = kDefaultBlockLength;
  if (current && !current->value("all_day", false))
    length = instantOf(*current, "end_at") - instantOf(*current, "start_at");
  if (task["due_at"].is_string()) {
    want.start = instantOf(task, "due_at");
    want.end = want.start + length;
  } else if (task["due_date"].is_string()) {
    std::optional<CivilDate> day = parseDate(task["due_date"].get<std::string>());
    if (!day) return std::nullopt;
    std::string zone = s.userZone();
    want.allDay = day;
    want.start = zonedToInstant(*day, 0, 0, zone);
    // The next local midnight, not 24 hours later: a day on which the clocks change lasts 23 or 25
    // hours.
    want.end = zonedToInstant(addDays(*day, 1), 0, 0, zone);
  } else {
    return std::nullopt;
  }
  return want;
}

// Why no block may be written to the calendar, if none may. Only this server's own calendars
// take blocks: a feed is never written, and a calendar server's calendar is not written here.
std::optional<ApiAnswer> refuseBlockCalendar(Service::Impl& s, const std::string& calendarId) {
  std::optional<Json> calendar = s.records.get("calendar", calendarId);
  // Must come first: the account check below dereferences the calendar and relies on a missing one
  // having been refused here.
  if (std::optional<ApiAnswer> refused = refuseCalendarWrite(calendar)) return refused;
  if (calendar->value("account_id", "") != "local")
    return errorAnswer(422, "calendar_not_local", "Calendar not written",
                       "Blocks are written to this server's own calendars only.");
  return std::nullopt;
}

void storeBlock(Service::Impl& s, const Json& task, Json block) {
  Json next = task;
  next["time_block"] = std::move(block);
  s.putVersioned("task", task, next);
}

Json blockOf(const Json& event) {
  return Json{{"event_id", event["id"]}, {"start_at", event["start_at"]}, {"end_at", event["end_at"]}};
}

}  // namespace

std::string doneBlockTitle(const std::string& taskTitle) { return kDoneMark + taskTitle; }

void keepTimeBlock(Service::Impl& s, const std::string& taskId) {
  std::optional<Json> task = s.records.get("task", taskId);
  if (!task) return;
  std::optional<Json> current = blockEventOf(s, *task);
  std::string title = task->value("title", "");

  if (task->value("status", "") == "completed") {
    // It happened: the block stays, marked done.
    if (!current) return;
    Json next = *current;
    // Built from the task's title, not the event's, so running this again doesn't add a second
    // mark.
    next["title"] = doneBlockTitle(title);
    s.writeEvent(current, next);
    storeBlock(s, *task, blockOf(*s.records.get("event", (*current)["id"].get<std::string>())));
    return;
  }

  std::optional<WantedBlock> want = wantedBlock(s, *task, current);
  std::optional<ApiAnswer> refused;
  if (want) refused = refuseBlockCalendar(s, want->calendarId);
  // An existing event goes in both cases; only a refusal leaves an error on the task.
  if (!want || refused) {
    if (current) s.deleteEventRecord((*current)["id"].get<std::string>());
    Json block = nullptr;
    if (refused)
      block = Json{{"event_id", nullptr},
                   {"start_at", nullptr},
                   {"end_at", nullptr},
                   {"error", Json{{"code", refused->body["code"]}, {"message", refused->body["detail"]}}}};
    // Read again, in case deleting the event has itself rewritten the task, as forgetTimeBlocksOn
    // does.
    storeBlock(s, *s.records.get("task", taskId), block);
    return;
  }

  std::string eventId = current ? (*current)["id"].get<std::string>() : s.newId();
  Json event = s.makeEvent(eventId, want->calendarId, title, want->start, want->end, want->allDay.has_value(),
                           want->allDay);
  event["task_id"] = taskId;
  if (current) {
    // The event keeps what was made of it meanwhile (its overlay, its dependents, its version).
    Json next = *current;
    // Just the fields the task decides are copied; all_day and start_date go along so that a
    // change between due day and due time carries over whole.
    for (const char* key : {"calendar_id", "title", "start_at", "end_at", "all_day", "start_date"})
      next[key] = event[key];
    next["task_id"] = taskId;
    event = next;
  }
  s.writeEvent(current, event);
  storeBlock(s, *task, blockOf(*s.records.get("event", eventId)));
}

// Leaves the task record alone; removing it is up to the caller.
void dropTimeBlock(Service::Impl& s, const Json& task) {
  if (std::optional<Json> event = blockEventOf(s, task)) s.deleteEventRecord((*event)["id"].get<std::string>());
}

void forgetTimeBlocksOn(Service::Impl& s, const std::string& eventId) {
  for (const Json& task : s.records.listWhere("task", "$.time_block.event_id", eventId)) storeBlock(s, task, nullptr);
}

}  // namespace elvane::server
