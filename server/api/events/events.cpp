// Events, their recurring series, overlays and what depends on them.
#include <algorithm>
#include <set>

#include "server/api/events/events.h"
#include "server/api/tasks/time_blocks.h"
#include "server/calendars/recurrence.h"
#include "server/api/service_impl.h"

namespace elvane::server {

namespace {

// Fields a change to derived values leaves alone when deciding whether a record really changed.
Json withoutBookkeeping(Json record) {
  // The parameter is a copy, so the caller's record keeps both fields.
  record.erase("version");
  record.erase("updated_at");
  return record;
}

}  // namespace

// Shared helpers.

std::optional<ApiAnswer> refuseCalendarWrite(const std::optional<Json>& calendar) {
  if (!calendar)
    return errorAnswer(404, "not_found", "Calendar unknown", "The event's calendar is not known.");
  // A calendar without access_role counts as owned, but one without the writable field counts as
  // switched off, so a record that lacks both is refused below.
  std::string role = calendar->value("access_role", "owner");
  if (role == "reader" || role == "freebusy")
    return errorAnswer(422, "calendar_read_only", "Calendar is read-only",
                       "The calendar provider doesn't allow writing to this calendar.");
  if (!calendar->value("writable", false))
    return errorAnswer(422, "calendar_not_writable", "Calendar not writable",
                       "Writing to this calendar is switched off in Elvane.");
  return std::nullopt;
}

// An empty result means the calendar isn't stored; refuseCalendarWrite turns that into its 404.
std::optional<Json> Service::Impl::calendarOf(const Json& event) {
  return records.get("calendar", event.value("calendar_id", ""));
}

// Takes the first calendar that carries the flag; setDefaultWriteTarget leaves it on one calendar.
// The result is empty when none has it, and quickAdd then stores a null target.
std::optional<std::string> Service::Impl::defaultWriteTarget() {
  for (const Json& c : records.list("calendar"))
    if (c.value("is_default_write_target", false)) return c["id"].get<std::string>();
  return std::nullopt;
}

// A calendar that isn't stored, or has no read_enabled field, counts as not read.
bool Service::Impl::calendarIsRead(const std::string& calendarId) {
  std::optional<Json> calendar = records.get("calendar", calendarId);
  return calendar && calendar->value("read_enabled", false);
}

// Stores after as the successor of before, which must be the record as it is stored now. Equal
// content returns early, so the refresh methods can call this freely without raising versions. The
// version comes from before whatever after holds: 4 becomes 5, and a record without one gets 1.
void Service::Impl::putVersioned(const std::string& kind, const Json& before, Json after) {
  if (withoutBookkeeping(before) == withoutBookkeeping(after)) return;
  after["version"] = before.value("version", 0) + 1;
  after["updated_at"] = nowIso();
  records.put(kind, after["id"].get<std::string>(), after);
}

// Counts the lead time from the event's start, backwards unless the relation is "after". With a
// lead of P2D and a start on the 10th, the deadline is on the 8th, or on the 12th for "after". A
// lead time that can't be parsed gives the start itself.
Json Service::Impl::dependencyDeadline(const Json& dependency, const Json& event) {
  std::optional<Duration> lead = parseDuration(dependency.value("lead_time", "P0D"));
  Millis start = instantOf(event, "start_at");
  if (!lead) return formatInstant(start);
  if (dependency.value("relation", "before") == "after") return formatInstant(addDuration(start, *lead));
  return formatInstant(subtractDuration(start, *lead));
}

// Rebuilds the two event fields that are copies of other records, the dependency count and the
// overlay. It reads them from the store, so call it after the dependency or overlay has been
// written. Orphaned dependencies are counted, dismissed ones are not.
void Service::Impl::refreshEvent(const std::string& eventId) {
  std::optional<Json> event = records.get("event", eventId);
  if (!event) return;
  Json next = *event;
  int count = 0;
  for (const Json& d : records.listWhere("dependency", "$.anchor.event_id", eventId))
    if (d.value("state", "") != "dismissed") ++count;
  next["dependency_count"] = count;
  std::optional<Json> overlay = records.get("overlay", eventId);
  // Only the notes are copied, so a new updated_at on the overlay alone doesn't count as a change
  // of the event.
  next["overlay"] = overlay ? Json{{"notes", (*overlay)["notes"]}} : Json(nullptr);
  putVersioned("event", *event, next);
}

// Works out the fields that follow from the task's own due time and its dependencies, and returns
// the task without storing it. The deadline is the earliest of them: a task due on the 10th with
// an open dependency due on the 8th gets the 8th. With neither, it is null.
Json Service::Impl::withDerivedFields(Json task) {
  bool orphaned = false;
  std::optional<std::string> deadline;
  if (task["due_at"].is_string()) {
    deadline = task["due_at"].get<std::string>();
  } else if (task["due_date"].is_string()) {
    // A date without a time counts as noon in the user's zone; a date that can't be parsed gives
    // no deadline of its own.
    if (std::optional<CivilDate> day = parseDate(task["due_date"].get<std::string>()))
      deadline = formatInstant(zonedToInstant(*day, 12, 0, userZone()));
  }
  for (const Json& d : records.listWhere("dependency", "$.dependent_task_id", task.value("id", ""))) {
    std::string state = d.value("state", "");
    if (state == "orphaned") orphaned = true;
    // The orphaned flag is set before this check, so an orphaned dependency marks the task even
    // when it has no deadline. If it has one, that deadline still counts.
    if (state == "dismissed" || !d["deadline"].is_string()) continue;
    std::string due = d["deadline"].get<std::string>();
    // This compares text, which picks the earlier time when both are written in the same layout
    // and zone.
    if (!deadline || due < *deadline) deadline = due;
  }
  task["has_orphaned_dependency"] = orphaned;
  task["deadline"] = deadline ? Json(*deadline) : Json(nullptr);
  // Comes last so that the task handed over already has its new deadline.
  planNag(task, nagSettings());
  return task;
}

// Recomputes a stored task after one of its dependencies changed. A task that isn't stored is
// skipped, so callers can pass the id from a dependency without checking it.
void Service::Impl::refreshTask(const std::string& taskId) {
  std::optional<Json> task = records.get("task", taskId);
  if (!task) return;
  putVersioned("task", *task, withDerivedFields(*task));
}

Json Service::Impl::putNewTask(Json task) {
  // As storing it, then refreshing it: a derived field that differs from the given one makes
  // the stored task its second version.
  Json stored = withDerivedFields(task);
  // A task given as version 1 is stored as 2 if, say, a dependency gives it an earlier deadline,
  // and stays at 1 if the derived fields were already right.
  if (withoutBookkeeping(stored) != withoutBookkeeping(task)) {
    stored["version"] = task.value("version", 0) + 1;
    stored["updated_at"] = nowIso();
  }
  records.put("task", stored["id"].get<std::string>(), stored);
  return stored;
}

// Carries the start and title of the given event over to its dependencies, then to the tasks that
// hang on them. The values come from the argument, not from the store, so pass the event as
// changed.
void Service::Impl::refreshDependenciesOf(const Json& event) {
  std::string eventId = event["id"].get<std::string>();
  for (const Json& d : records.listWhere("dependency", "$.anchor.event_id", eventId)) {
    // An orphaned dependency has lost its event and keeps the deadline and title it had.
    if (d.value("state", "") == "orphaned") continue;
    Json next = d;
    next["deadline"] = dependencyDeadline(d, event);
    next["anchor"]["title"] = event["title"];
    putVersioned("dependency", d, next);
    // The task reads its dependencies back from the store, so the changed one has to be put there
    // first.
    refreshTask(d.value("dependent_task_id", ""));
  }
}

// Builds a single event as version 1 without storing it; createSeries adds the series fields and
// hands it to writeEvent. The times are written in the user's zone, and startDate is the day of an
// all-day event, empty for a timed one.
Json Service::Impl::makeEvent(const std::string& id, const std::string& calendarId, const std::string& title,
                              Millis start, Millis end, bool allDay,
                              const std::optional<CivilDate>& startDate) {
  std::string at = nowIso();
  std::string zone = userZone();
  return Json{{"id", id},
              {"calendar_id", calendarId},
              {"title", title},
              {"location", nullptr},
              {"start_at", formatInstantIn(start, zone)},
              {"end_at", formatInstantIn(end, zone)},
              {"all_day", allDay},
              {"start_date", startDate ? Json(formatDate(*startDate)) : Json(nullptr)},
              {"status", "confirmed"},
              {"transparency", "opaque"},
              {"series_id", nullptr},
              {"rrule", nullptr},
              {"recurrence", nullptr},
              {"dependency_count", 0},
              {"overlay", nullptr},
              {"push_state", nullptr},
              {"version", 1},
              {"created_at", at},
              {"updated_at", at}};
}

// Stores a new or edited event and then updates what depends on it. Without before the event is
// new and keeps the version it came with; with before, an edit that changes nothing returns before
// the store, the dependencies and the rules are touched.
void Service::Impl::writeEvent(const std::optional<Json>& before, Json event) {
  std::string id = event["id"].get<std::string>();
  if (before) {
    if (withoutBookkeeping(*before) == withoutBookkeeping(event)) return;
    event["version"] = before->value("version", 0) + 1;
    event["updated_at"] = nowIso();
  }
  records.put("event", id, event);
  // A change of the end alone doesn't count, because a dependency's deadline is measured from the
  // start and its anchor copies just the title. A new title does count, for the anchor's sake.
  bool timesMoved =
      !before || (*before)["start_at"] != event["start_at"] || (*before)["title"] != event["title"];
  if (timesMoved) refreshDependenciesOf(event);
  bool renamed = !before || (*before)["title"] != event["title"];
  if (renamed) applyRules(event);
}

// Stores the series record and then one event record for each occurrence near the present, so that
// lists and dependencies can work with plain events. The occurrences go through writeEvent as new
// events, which runs the rules on each of their titles.
std::string Service::Impl::createSeries(const std::string& calendarId, const std::string& title,
                                        const std::string& rrule, const CivilDateTime& localStart,
                                        Millis length, bool allDay) {
  std::string seriesId = newId();
  std::string zone = userZone();
  records.put("series", seriesId,
              Json{{"id", seriesId},
                   {"calendar_id", calendarId},
                   {"title", title},
                   {"location", nullptr},
                   {"rrule", rrule},
                   {"time_zone", zone},
                   {"start", formatDate(localStart.date())},
                   {"all_day", allDay},
                   {"exdates", Json::array()}});
  Millis current = now();
  // The window runs from 30 days ago to 365 days ahead; occurrences outside it exist in the rule
  // alone.
  auto occurrences = expandRule(rrule, localStart, allDay, zone, current - 30 * kMillisPerDay,
                                current + 365 * kMillisPerDay, 1000);
  // A rule that can't be expanded leaves the series stored with no events under it.
  if (!occurrences) return seriesId;
  for (const Occurrence& o : *occurrences) {
    std::string id = seriesId + "-" + formatDate(o.date);
    // An all-day occurrence ends at the next local midnight rather than 24 hours later, since a
    // day on which the clocks change has 23 or 25 hours. The length argument is used for timed
    // events.
    Millis end = allDay ? zonedToInstant(addDays(o.date, 1), 0, 0, zone) : o.start + length;
    Json event = makeEvent(id, calendarId, title, o.start, end, allDay,
                           allDay ? std::optional<CivilDate>(o.date) : std::nullopt);
    event["series_id"] = seriesId;
    event["rrule"] = rrule;
    writeEvent(std::nullopt, event);
  }
  return seriesId;
}

// Removes the event and its overlay but keeps its dependencies, marked as orphaned, so that their
// tasks can show the loss; dismissed ones stay dismissed. The event is loaded first because its
// title is still needed for the anchors. The series record is left to the caller.
void Service::Impl::deleteEventRecord(const std::string& eventId) {
  std::optional<Json> event = records.get("event", eventId);
  if (!event) return;
  records.remove("event", eventId);
  records.remove("overlay", eventId);
  for (const Json& d : records.listWhere("dependency", "$.anchor.event_id", eventId)) {
    Json next = d;
    if (d.value("state", "") != "dismissed") next["state"] = "orphaned";
    next["anchor"]["title"] = (*event)["title"];
    putVersioned("dependency", d, next);
    refreshTask(d.value("dependent_task_id", ""));
  }
  forgetTimeBlocksOn(*this, eventId);
}

// The API.

ApiAnswer Service::listEvents(const Query& query) {
  Millis now = impl_->now();
  Millis start = now;
  Millis end = 0;
  if (auto it = query.find("start"); it != query.end()) {
    std::optional<Millis> at = parseInstant(it->second);
    if (!at) return invalid("start must be an ISO 8601 instant.");
    start = *at;
  }
  // Set after start has been read, so a request with start alone gets the 14 days from there: a
  // start on 1 June gives an end on 15 June.
  end = start + 14 * kMillisPerDay;
  if (auto it = query.find("end"); it != query.end()) {
    std::optional<Millis> at = parseInstant(it->second);
    if (!at) return invalid("end must be an ISO 8601 instant.");
    end = *at;
  }
  // calendar_id may be given several times; an empty set means no filter by name.
  std::set<std::string> only;
  auto [from, to] = query.equal_range("calendar_id");
  for (auto it = from; it != to; ++it) only.insert(it->second);
  return impl_->reading([&](RecordStore& records) {
    std::set<std::string> readCalendars;
    for (const Json& c : records.list("calendar"))
      if (c.value("read_enabled", false)) readCalendars.insert(recordId(c));
    // Written out as text: the events are already JSON as stored.
    ApiAnswer answer;
    answer.text = R"({"items":[)";
    bool first = true;
    records.visitEventsBetween(start, end, [&](std::string_view data, std::string_view calendarId) {
      std::string calendar(calendarId);
      if (!only.empty() && only.count(calendar) == 0) return;
      // Naming a calendar in the query doesn't override its switch: events of calendars that
      // aren't read are left out either way.
      if (readCalendars.count(calendar) == 0) return;
      // The flag falls when an event is really written, not when one is visited, so events
      // filtered out above leave no stray comma.
      if (!first) answer.text += ',';
      answer.text += data;
      first = false;
    });
    answer.text += "]}";
    return answer;
  });
}

ApiAnswer Service::getEvent(const std::string& id) {
  return impl_->reading([&](RecordStore& records) {
    std::optional<Json> event = records.get("event", id);
    if (!event) return notFound("The event");
    return ApiAnswer{200, *event};
  });
}

namespace {

// A series edit or delete reaches "this" occurrence (the default), the "following" ones or "all".
std::optional<ApiAnswer> refuseScope(const std::string& scope) {
  if (scope == "this" || scope == "following" || scope == "all") return std::nullopt;
  return errorAnswer(422, "scope_not_supported", "Scope not supported",
                     "The scope must be \"this\", \"following\" or \"all\".");
}

// Checks the body and collects its changes in out; fields that weren't sent stay unset there and
// mean no change. After a refusal out may be partly filled, and the caller must not use it.
std::optional<ApiAnswer> readChanges(const Json& body, EventEdit& out) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  if (body.contains("title")) {
    if (!body["title"].is_string() || trim(body["title"].get<std::string>()).empty())
      return invalid("The title must not be empty.");
    out.title = trim(body["title"].get<std::string>());
  }
  if (body.contains("location")) {
    if (!body["location"].is_null() && !body["location"].is_string())
      return invalid("The location must be text.");
    // An empty location alone can't tell "clear it" from "not sent"; this flag does, so null in
    // the body clears the location.
    out.locationGiven = true;
    if (body["location"].is_string()) out.location = body["location"].get<std::string>();
  }
  for (const char* key : {"start_at", "end_at"}) {
    if (!hasField(body, key)) continue;
    std::optional<Millis> at =
        body[key].is_string() ? parseInstant(body[key].get<std::string>()) : std::nullopt;
    if (!at) return invalid(std::string(key) + " must be an ISO 8601 instant.");
    (std::string(key) == "start_at" ? out.start : out.end) = at;
  }
  // If just one of the two was sent, the other comes from the stored event, so patchEvent checks
  // the order again for the events it edits itself.
  if (out.start && out.end && *out.end < *out.start)
    return invalid("The event must not end before it starts.");
  return std::nullopt;
}

// The event with the changes applied; times move by the same amounts as the edited occurrence's
// and are written in the user's zone.
Json applyChanges(Json event, const EventEdit& c, Millis startShift, std::optional<Millis> newLength,
                  const std::string& zone) {
  if (c.title) event["title"] = *c.title;
  if (c.locationGiven) event["location"] = c.location ? Json(*c.location) : Json(nullptr);
  // All-day events take a new title or location but keep their times.
  if (event.value("all_day", false)) return event;
  // Without this, a change of title would rewrite the times in the user's zone, and the different
  // text would count as a moved start.
  if (startShift == 0 && !newLength) return event;
  Millis start = instantOf(event, "start_at") + startShift;
  // An event from 10:00 to 11:00 with a shift of 30 minutes and a new length of 45 becomes 10:30
  // to 11:15; with no new length it keeps its own hour and ends at 11:30.
  Millis length = newLength ? *newLength : instantOf(event, "end_at") - instantOf(event, "start_at");
  event["start_at"] = formatInstantIn(start, zone);
  event["end_at"] = formatInstantIn(start + length, zone);
  return event;
}

}  // namespace

// Works in two stages. The scope and the body are checked before the batch, and what needs stored
// records inside it, ahead of the first write here. Events of a calendar server are handed to
// planCalendarEdit, which can fill pushed; others are written here directly.
StagedAnswer patchEvent(Service::Impl& s, const std::string& id, const Query& query, const Json& body) {
  std::string scope = queryParam(query, "scope").value_or("this");
  if (std::optional<ApiAnswer> refused = refuseScope(scope)) return {*refused};
  EventEdit changes;
  if (std::optional<ApiAnswer> refused = readChanges(body, changes)) return {*refused};
  std::string pushed;
  ApiAnswer answer = s.inBatch([&]() -> ApiAnswer {
    std::optional<Json> event = s.records.get("event", id);
    if (!event) return notFound("The event");
    if (std::optional<ApiAnswer> refused = refuseCalendarWrite(s.calendarOf(*event))) return *refused;
    // The version is optional: a client that sends it is refused if the event has changed since,
    // one that doesn't overwrites the newer state.
    if (body.contains("version") && body["version"] != (*event)["version"])
      return errorAnswer(409, "version_mismatch", "Version mismatch", "The event changed since it was read.");
    if (isCalendarServerEvent(*event)) return s.planCalendarEdit(*event, scope, changes, pushed);
    Millis oldStart = instantOf(*event, "start_at");
    Millis oldEnd = instantOf(*event, "end_at");
    Millis newStart = changes.start.value_or(oldStart);
    // A new start alone moves the whole event: 10:00 to 11:00 moved to 14:00 ends at 15:00. A new
    // end alone leaves the start where it is.
    Millis newEnd = changes.end.value_or(changes.start ? newStart + (oldEnd - oldStart) : oldEnd);
    if (newEnd < newStart) return invalid("The event must not end before it starts.");
    Millis shift = newStart - oldStart;
    // Stays empty when no time was sent, so that a change of title across a series leaves each
    // occurrence its own length.
    std::optional<Millis> length;
    if (changes.start || changes.end) length = newEnd - newStart;

    std::string seriesId = (*event)["series_id"].is_string() ? (*event)["series_id"].get<std::string>() : "";
    // An event outside a series is edited alone, whatever the scope says.
    if (seriesId.empty() || scope == "this") {
      s.writeEvent(event, applyChanges(*event, changes, shift, length, s.userZone()));
      return ApiAnswer{200, *s.records.get("event", id)};
    }
    std::optional<Json> series = s.records.get("series", seriesId);
    if (!series)
      return errorAnswer(409, "series_not_synced", "Series not synced",
                         "This recurring series is not known to the server yet.");
    // Read before the writes below, which move starts and series ids; the loop needs the old
    // starts to tell which occurrences follow.
    std::vector<Json> occurrences = s.records.listWhere("event", "$.series_id", seriesId);
    std::string targetSeries = seriesId;
    if (scope == "following") {
      // Split the series: the old one ends before this occurrence, a new one carries it on.
      targetSeries = s.newId();
      // The tail starts at this occurrence and keeps the series' end (what is left of a COUNT).
      const std::string seriesZone = series->value("time_zone", s.userZone());
      const CivilDateTime occurrence = instantToZoned(oldStart, seriesZone);
      // The rule is split counting from the first day of the series, at this occurrence's local
      // time of day. If the stored start can't be parsed, the occurrence's own day stands in.
      const CivilDate firstDay = parseDate(series->value("start", "")).value_or(occurrence.date());
      const SplitRule rules =
          splitRule(series->value("rrule", ""),
                    CivilDateTime::on(firstDay, occurrence.hour, occurrence.minute, occurrence.second),
                    series->value("all_day", false), seriesZone, oldStart);
      // Both halves begin as copies of the series, so the tail inherits its location, zone and
      // exdates.
      Json tail = *series;
      tail["id"] = targetSeries;
      tail["rrule"] = rules.tail;
      tail["start"] = formatDate(occurrence.date());
      Json head = *series;
      head["rrule"] = rules.head;
      s.records.put("series", seriesId, head);
      s.records.put("series", targetSeries, tail);
    }
    // Read back after the split, so the new title and location go to the tail while the head keeps
    // the old ones.
    Json edited = s.records.get("series", targetSeries).value_or(*series);
    if (changes.title) edited["title"] = *changes.title;
    if (changes.locationGiven)
      edited["location"] = changes.location ? Json(*changes.location) : Json(nullptr);
    s.records.put("series", targetSeries, edited);
    std::string zone = s.userZone();
    for (const Json& occurrence : occurrences) {
      // For a weekly series on the 1st, 8th, 15th and 22nd, edited at the 15th, the first two stay
      // in the old series and the last two go on to the new one.
      if (scope == "following" && instantOf(occurrence, "start_at") < oldStart) continue;
      Json next = applyChanges(occurrence, changes, shift, length, zone);
      next["series_id"] = targetSeries;
      // The occurrences keep their ids when they change series, so dependencies and overlays stay
      // attached and the id of the request still finds its event below.
      s.writeEvent(occurrence, next);
    }
    return ApiAnswer{200, *s.records.get("event", id)};
  });
  // An empty pushed means there is nothing to send, and a refused edit must not be sent.
  if (pushed.empty() || answer.status >= 400) return {answer};
  // The change goes to the calendar server next; the answer tells how far it got.
  return {answer, [&s, pushed, answer] { return s.pushCalendarWrite(pushed, answer); }};
}

// Follows patchEvent's two stages: checks, then one batch, then the push for an event of a
// calendar server. Other events are removed here together with the part of the series that the
// scope reaches.
StagedAnswer deleteEvent(Service::Impl& s, const std::string& id, const Query& query) {
  std::string scope = queryParam(query, "scope").value_or("this");
  if (std::optional<ApiAnswer> refused = refuseScope(scope)) return {*refused};
  std::string pushed;
  ApiAnswer answer = s.inBatch([&]() -> ApiAnswer {
    std::optional<Json> event = s.records.get("event", id);
    if (!event) return notFound("The event");
    if (std::optional<ApiAnswer> refused = refuseCalendarWrite(s.calendarOf(*event))) return *refused;
    if (isCalendarServerEvent(*event)) return s.planCalendarDelete(*event, scope, pushed);
    std::string seriesId = (*event)["series_id"].is_string() ? (*event)["series_id"].get<std::string>() : "";
    if (seriesId.empty() || scope == "this") {
      if (!seriesId.empty()) {
        // The series notes the start of the deleted occurrence in exdates, so that it still knows
        // which one was taken out.
        if (std::optional<Json> series = s.records.get("series", seriesId)) {
          (*series)["exdates"].push_back((*event)["start_at"]);
          s.records.put("series", seriesId, *series);
        }
      }
      s.deleteEventRecord(id);
      return ApiAnswer{204, nullptr};
    }
    Millis from = instantOf(*event, "start_at");
    for (const Json& occurrence : s.records.listWhere("event", "$.series_id", seriesId)) {
      if (scope == "following" && instantOf(occurrence, "start_at") < from) continue;
      s.deleteEventRecord(occurrence["id"].get<std::string>());
    }
    if (std::optional<Json> series = s.records.get("series", seriesId)) {
      // Asked after the deletions: a series with no occurrences left goes too, even for
      // "following". Otherwise its rule is ended 1000 ms before the first deleted start, so a cut
      // at 09:00:00 ends it at 08:59:59.
      if (scope == "all" || s.records.listWhere("event", "$.series_id", seriesId).empty()) {
        s.records.remove("series", seriesId);
      } else {
        (*series)["rrule"] = ruleEndingAt(series->value("rrule", ""), from - 1000);
        s.records.put("series", seriesId, *series);
      }
    }
    return ApiAnswer{204, nullptr};
  });
  if (pushed.empty() || answer.status >= 400) return {answer};
  // The result of the push is dropped and the batch's answer returned. The lambda runs after this
  // function has returned, so it copies pushed and answer, while s is a reference and has to
  // outlive it.
  return {answer, [&s, pushed, answer] {
            s.pushCalendarWrite(pushed, answer);
            return answer;
          }};
}

ApiAnswer Service::patchEvent(const std::string& id, const Query& query, const Json& body) {
  // The namespace is spelled out because the plain name would find this member; finish() turns the
  // staged answer into a single one.
  return server::patchEvent(*impl_, id, query, body).finish();
}

ApiAnswer Service::deleteEvent(const std::string& id, const Query& query) {
  return server::deleteEvent(*impl_, id, query).finish();
}

ApiAnswer Service::patchOverlay(const std::string& eventId, const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  if (body.contains("notes") && !body["notes"].is_null() && !body["notes"].is_string())
    return invalid("The notes must be text.");
  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    if (!s.records.get("event", eventId)) return notFound("The event");
    std::string notes = textOr(body, "notes");
    // The limit counts bytes, so text with letters outside ASCII reaches it with fewer characters.
    if (notes.size() > 100'000) return invalid("The notes are too long.");
    Json overlay{{"id", eventId}, {"event_id", eventId}, {"notes", notes}, {"updated_at", s.nowIso()}};
    std::optional<Json> before = s.records.get("overlay", eventId);
    // Sending the same notes again writes nothing, which keeps the overlay's updated_at.
    if (!before || (*before)["notes"] != overlay["notes"]) s.records.put("overlay", eventId, overlay);
    // Comes after the overlay is stored, since it copies the notes from there into the event.
    s.refreshEvent(eventId);
    return ApiAnswer{200, *s.records.get("overlay", eventId)};
  });
}

}  // namespace elvane::server
