// Changing and deleting a task.
#include "server/api/service_impl.h"
#include "server/api/tasks/tasks.h"
#include "server/api/tasks/time_blocks.h"

namespace elvane::server {

namespace {

// The body's changes made to the task, or why they can not be (the calendar is checked later).
std::optional<ApiAnswer> readTaskChanges(const Json& body, Json& task) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  if (body.contains("title")) {
    if (!body["title"].is_string() || trim(body["title"].get<std::string>()).empty())
      return invalid("The title must not be empty.");
    std::string title = trim(body["title"].get<std::string>());
    if (title.size() > 1000) return invalid("The title is too long.");
    task["title"] = title;
  }
  if (body.contains("due_at")) {
    const Json& due = body["due_at"];
    // Null and unreadable text both leave at empty; the next line refuses only the second, so null
    // clears the due time.
    std::optional<Millis> at = due.is_string() ? parseInstant(due.get<std::string>()) : std::nullopt;
    if (!due.is_null() && !at) return invalid("due_at must be an ISO 8601 instant.");
    task["due_at"] = at ? Json(formatInstant(*at)) : Json(nullptr);
    if (at) task["due_date"] = nullptr;
  }
  if (body.contains("due_date")) {
    const Json& due = body["due_date"];
    if (!due.is_null() && !(due.is_string() && parseDate(due.get<std::string>())))
      return invalid("due_date must be a date as YYYY-MM-DD.");
    // Only two real values clash. A null beside a value is fine: due_at null with a due_date moves
    // the task from a time to a whole day.
    if (body.contains("due_at") && !body["due_at"].is_null() && !due.is_null())
      return invalid("Give due_at or due_date, not both.");
    task["due_date"] = due;
    // Mirrors the due_at branch: setting one kind of due clears the other, while a null clears
    // only its own field.
    if (due.is_string()) task["due_at"] = nullptr;
  }
  if (body.contains("target_calendar_id")) {
    const Json& calendar = body["target_calendar_id"];
    if (!calendar.is_null() && !calendar.is_string()) return invalid("target_calendar_id names no calendar.");
    task["target_calendar_id"] = calendar;
  }
  return std::nullopt;
}

}  // namespace

ApiAnswer patchTask(Service::Impl& s, const std::string& id, const Json& body) {
  return s.inBatch([&]() -> ApiAnswer {
    std::optional<Json> task = s.records.get("task", id);
    if (!task) return notFound("The task");
    Json next = *task;
    // The changes go into the copy, so a refusal halfway through the body leaves the stored task
    // as it was.
    if (std::optional<ApiAnswer> refused = readTaskChanges(body, next)) return *refused;
    // This tests the merged task, so a calendar id kept from the stored record is checked as well
    // as a new one.
    if (next["target_calendar_id"].is_string() &&
        !s.records.has("calendar", next["target_calendar_id"].get<std::string>()))
      return invalid("target_calendar_id names no calendar.");
    s.putVersioned("task", *task, next);
    s.refreshTask(id);
    keepTimeBlock(s, id);
    // Read back from the store, so the answer holds whatever the write and the two calls after it
    // left there.
    return ApiAnswer{200, *s.records.get("task", id)};
  });
}

ApiAnswer deleteTask(Service::Impl& s, const std::string& id) {
  return s.inBatch([&]() -> ApiAnswer {
    std::optional<Json> task = s.records.get("task", id);
    if (!task) return notFound("The task");
    // The time block goes first, while the task record that leads to it is still at hand.
    dropTimeBlock(s, *task);
    for (const Json& d : s.records.listWhere("dependency", "$.dependent_task_id", id)) {
      s.records.remove("dependency", d["id"].get<std::string>());
      // Comes after the removal, so the event is refreshed from a store that no longer holds this
      // dependency.
      s.refreshEvent(d["anchor"].value("event_id", ""));
    }
    s.records.remove("task", id);
    return ApiAnswer{204, nullptr};
  });
}

}  // namespace elvane::server
