// Quick add: the typed line parsed in the user's time zone, and the items it describes created.
#include <algorithm>
#include <limits>
#include <vector>

#include "server/api/quick_add/quick_add_line.h"
#include "server/api/service_impl.h"
#include "server/api/tasks/placement.h"
#include "server/api/tasks/time_blocks.h"
#include "server/calendars/recurrence.h"

namespace elvane::server {

namespace {

// The start the placement finds for a block of the default length (placement.h), on the
// line's day in the line's zone.
std::optional<Millis> placedStart(Service::Impl& s, const QuickAddPlacement& placement, const std::string& zone) {
  std::optional<CivilDate> day = parseDate(placement.day);
  if (!day) return std::nullopt;
  // The window covers the line's day and a full day on each side: for the 10th it runs from the
  // 9th at 0:00 to the 12th at 0:00. Events that cross midnight into or out of the day are thus
  // included.
  Millis from = zonedToInstant(addDays(*day, -1), 0, 0, zone);
  Millis to = zonedToInstant(addDays(*day, 2), 0, 0, zone);
  std::vector<BusySpan> busy;
  for (const Json& e : s.records.eventsBetween(from, to)) {
    std::string calendarId = e.value("calendar_id", "");
    // Calendars named in the placement replace the usual choice, so a named one counts even if it
    // isn't read; otherwise the read ones count.
    bool counted = placement.calendarsNamed ? std::find(placement.calendarIds.begin(), placement.calendarIds.end(),
                                                        calendarId) != placement.calendarIds.end()
                                            : s.calendarIsRead(calendarId);
    // All-day and cancelled events don't block any time.
    if (!counted || e.value("all_day", false) || e.value("status", "") == "cancelled") continue;
    busy.push_back({instantOf(e, "start_at"), instantOf(e, "end_at")});
  }
  return placeBlock({placement.relation, placement.which, *day, kDefaultBlockLength, zone}, busy);
}

}  // namespace

// Parses the line and, without commit, returns just the reading, so a client can show it before
// anything is stored. With commit, one batch creates the task, its dependencies and its time
// block, in that order.
ApiAnswer Service::quickAdd(const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  std::optional<std::string> text = textField(body, "text");
  if (!text || trim(*text).empty()) return invalid("Type what to add.");
  if (text->size() > 2000) return invalid("The text is too long.");
  bool commit = boolOr(body, "commit", false);
  if (!impl_->options.parseQuickAdd)
    return errorAnswer(503, "quick_add_unavailable", "Quick add unavailable",
                       "This server was built without the quick-add parser.");

  // Both are declared outside the block because they are used after its locks are released.
  std::string zone;
  Result<QuickAddLine> read = fail("unreadable", "The text could not be read.");
  {
    // The parser shares the time-zone tables of the server's calendar library (icalLock).
    std::scoped_lock guard(impl_->lock);
    // Taken after impl_->lock; code that needs both has to keep this order, or two threads could
    // wait for each other.
    std::scoped_lock ical(impl_->icalLock);
    zone = textField(body, "timezone").value_or(impl_->userZone());
    if (!isKnownZone(zone)) return invalid("The time zone is not a known IANA zone name.");
    std::vector<QuickAddCalendar> calendars;
    for (const Json& c : impl_->records.list("calendar"))
      calendars.push_back({textOr(c, "id"), textOr(c, "name")});
    read = impl_->options.parseQuickAdd(trim(*text), impl_->nowIso(), zone, calendars);
  }
  if (!read) return invalid(read.error().message);
  const QuickAddLine& line = *read;
  if (!commit) return ApiAnswer{200, Json{{"parse", line.record}}};
  // Checked on commit alone, so a line without a title can still be previewed.
  if (trim(line.title).empty()) return emptyTitle();

  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::string taskId = s.newId();
    Json task = s.makeTask(taskId, trim(line.title));
    if (line.dueAt) {
      if (std::optional<Millis> at = parseInstant(*line.dueAt)) task["due_at"] = formatInstant(*at);
    } else if (line.dueDate && parseDate(*line.dueDate)) {
      task["due_date"] = *line.dueDate;
    }
    // A rule that isn't valid is passed over, and the repeat after completion is tried instead.
    if (line.rrule && isValidRule(*line.rrule)) {
      task["rrule"] = *line.rrule;
      task["recurrence_mode"] = "rrule";
    } else if (line.repeatAfterCompletion) {
      task["recurrence_mode"] = "after_completion";
      task["repeat_every"] = isoDuration(*line.repeatAfterCompletion);
    }
    if (line.priority) task["priority"] = *line.priority;
    if (line.project) task["project"] = *line.project;
    std::optional<std::string> target;
    // The locks were released after parsing, so the calendar is looked up again; if it is gone,
    // the default target is used, or null when there is none.
    if (line.calendarId && s.records.get("calendar", *line.calendarId)) target = line.calendarId;
    if (!target) target = s.defaultWriteTarget();
    task["target_calendar_id"] = target ? Json(*target) : Json(nullptr);
    std::string nag = line.nag.value_or("default");
    task["nag_policy"] = Json{{"preset", nag}};
    // A placed line is due when its block starts.
    if (line.placement) {
      // The block's start replaces a due time or date taken from the line; if no start is found,
      // those stay.
      if (std::optional<Millis> start = placedStart(s, *line.placement, zone)) {
        task["due_at"] = formatInstant(*start);
        task["due_date"] = nullptr;
      }
    }
    // Stored before the dependencies are made, because refreshTask below loads the task from the
    // store.
    s.records.put("task", taskId, task);

    // Dependencies whose anchor names an event: by id, or the next upcoming event of that title.
    Json created = Json::array();
    Json skipped = Json::array();
    for (const QuickAddDependency& dep : line.dependencies) {
      std::optional<Json> event;
      if (dep.anchorKind == "id" && dep.anchorType == "event") {
        event = s.records.get("event", dep.anchorId);
      } else if (dep.anchorKind == "title") {
        std::string wanted = lowerAscii(trim(dep.anchorText));
        for (const Json& e : s.records.eventsBetween(s.now(), std::numeric_limits<Millis>::max())) {
          // The range also returns events already under way, which are skipped here. Titles match
          // without regard to outer spaces or ASCII case, so "Standup " finds "standup".
          if (instantOf(e, "start_at") < s.now() || lowerAscii(trim(e.value("title", ""))) != wanted) continue;
          event = e;
          break;
        }
      }
      if (!event) {
        // An anchor without an event doesn't fail the request; it is returned under
        // unresolved_anchors.
        skipped.push_back(dep.anchor);
        continue;
      }
      Json d = s.makeDependency(s.newId(), taskId, *event, isoDuration(dep.lead),
                                nag == "daily-until-done" ? "daily-until-done" : "default");
      // Set before the deadline is computed, because dependencyDeadline reads the relation to
      // choose its direction.
      d["relation"] = dep.relation == "after" ? "after" : "before";
      d["deadline"] = s.dependencyDeadline(d, *event);
      s.records.put("dependency", d["id"].get<std::string>(), d);
      // The dependency is already stored here, so the event's count includes it.
      s.refreshEvent((*event)["id"].get<std::string>());
      created.push_back(d);
    }
    // Once, after the last dependency, so the deadline takes them all into account; keepTimeBlock
    // then works from the refreshed task, and the answer reads it again.
    s.refreshTask(taskId);
    keepTimeBlock(s, taskId);
    return ApiAnswer{201, Json{{"task", *s.records.get("task", taskId)},
                               {"dependencies", created},
                               {"unresolved_anchors", skipped},
                               {"warnings", line.warnings}}};
  });
}

}  // namespace elvane::server
