// Tasks, dependencies and trigger rules.
#include <algorithm>
#include <limits>

#include "client/core/task_record.h"
#include "server/calendars/recurrence.h"
#include "server/api/service_impl.h"
#include "server/api/tasks/time_blocks.h"

namespace elvane::server {

namespace {

// Bytes from 0x80 up belong to UTF-8 letters outside ASCII and count as word characters. So "caf"
// is not a whole word in "café", where the next byte is 0xC3.
bool isWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// Whether the keyword stands in the text as whole words.
bool containsWord(const std::string& text, const std::string& word) {
  if (word.empty()) return false;
  // A hit inside a longer word does not end the search, which goes on one byte later. For "gym" in
  // "gymnast gym" the hit at 0 fails on the "n" behind it and the one at 8 succeeds.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    bool startOk = at == 0 || !isWordChar(static_cast<unsigned char>(text[at - 1]));
    size_t after = at + word.size();
    bool endOk = after == text.size() || !isWordChar(static_cast<unsigned char>(text[after]));
    if (startOk && endOk) return true;
  }
  return false;
}

// The preset a nag policy asks for. Null, or an object without a preset, means "default"; an empty
// result means the policy is unusable, and the callers turn it into their own error text.
std::optional<std::string> nagPreset(const Json& nag) {
  if (nag.is_null()) return "default";
  if (!nag.is_object()) return std::nullopt;
  std::string preset = hasField(nag, "preset") ? textOr(nag, "preset") : "default";
  if (preset != "default" && preset != "daily-until-done" && preset != "off") return std::nullopt;
  return preset;
}

// Reads and checks the rule fields of a body; the error text when they are unusable.
std::optional<std::string> readRule(const Json& body, Json& rule) {
  if (!body.is_object()) return "The body must be a JSON object.";
  const Json& match = body.contains("match") ? body["match"] : Json(nullptr);
  if (!match.is_object() || !match.contains("keywords") || !match["keywords"].is_array())
    return "A rule needs match.keywords, a list of words.";
  Json keywords = Json::array();
  for (const Json& k : match["keywords"]) {
    if (!k.is_string()) return "Every keyword must be text.";
    std::string word = trim(k.get<std::string>());
    // Blank keywords are dropped without an error, as an empty one would be found in any title in
    // "contains" mode. A list of nothing but blanks is then refused below.
    if (!word.empty()) keywords.push_back(word);
  }
  if (keywords.empty()) return "A rule needs at least one keyword.";
  std::string mode = hasField(match, "mode") ? textOr(match, "mode") : "word";
  if (mode != "word" && mode != "contains") return "match.mode must be \"word\" or \"contains\".";
  if (!body.contains("tasks") || !body["tasks"].is_array() || body["tasks"].empty())
    return "A rule needs at least one task to create.";
  Json tasks = Json::array();
  for (const Json& t : body["tasks"]) {
    if (!t.is_object() || !t.contains("title") || !t["title"].is_string() ||
        trim(t["title"].get<std::string>()).empty())
      return "Every task of a rule needs a title.";
    // Without a lead time the deadline falls due with no lead, a duration of zero days.
    std::string lead = hasField(t, "lead_time") ? textOr(t, "lead_time") : "P0D";
    if (!parseDuration(lead)) return "lead_time must be an ISO 8601 duration such as P14D.";
    std::optional<std::string> preset = nagPreset(t.contains("nag_policy") ? t["nag_policy"] : Json(nullptr));
    if (!preset) return "nag_policy.preset must be \"default\" or \"daily-until-done\".";
    tasks.push_back(Json{{"title", trim(t["title"].get<std::string>())},
                         {"lead_time", lead},
                         {"nag_policy", Json{{"preset", *preset}}}});
  }
  // An empty list stays empty here and means no limit by calendar; ruleMatches then goes by
  // whether the event's calendar is read.
  Json calendars = Json::array();
  if (hasField(body, "calendar_ids")) {
    if (!body["calendar_ids"].is_array()) return "calendar_ids must be a list.";
    for (const Json& c : body["calendar_ids"]) {
      if (!c.is_string()) return "Every calendar id must be text.";
      calendars.push_back(c);
    }
  }
  std::string name = trim(textOr(body, "name"));
  // The first task's title stands in for a missing name; tasks is known to be non-empty since the
  // check above.
  if (name.empty()) name = tasks[0]["title"].get<std::string>();
  // The rule is filled only from here on, after the last check, so a refused body leaves it
  // untouched.
  rule["name"] = name;
  rule["match"] = Json{{"keywords", keywords},
                       {"mode", mode},
                       {"fields", Json::array({"title"})},
                       {"case_sensitive", boolOr(match, "case_sensitive", false)}};
  rule["active"] = boolOr(body, "active", true);
  rule["backfill_days"] = intOr(body, "backfill_days", 90);
  rule["calendar_ids"] = calendars;
  rule["tasks"] = tasks;
  rule["apply_to_existing"] = boolOr(body, "apply_to_existing", false);
  return std::nullopt;
}

// A new task's fields as a body gives them, read and checked before the write: what is left
// to the write needs the records (the id free, the calendar known) or stamps the id and times.
struct NewTaskFields {
  Json task;  // at its defaults with the body's fields; no id nor times yet
  std::optional<std::string> calendarId;
  // The first field refused, in the order the fields are read; a refusal of a field read
  // after the calendar comes only when the calendar is known.
  std::optional<ApiAnswer> refused;
  // Tells createTask on which side of its calendar check the refusal belongs, so that a body with
  // several faults gets the same error as if its fields were checked one by one in order.
  bool refusedAfterCalendar = false;
};

NewTaskFields readNewTask(const Json& body, const std::string& title) {
  NewTaskFields out{defaultTaskRecord("", title, ""), std::nullopt, std::nullopt, false};
  Json& task = out.task;
  // Returns a copy of out as it stands at the refusal, so refusedAfterCalendar has to be right
  // before a field is read, not after.
  auto refuse = [&](std::string detail) {
    out.refused = invalid(detail);
    return out;
  };
  if (hasField(body, "notes")) {
    if (!body["notes"].is_string()) return refuse("The notes must be text.");
    task["notes"] = body["notes"];
  }
  if (hasField(body, "project")) {
    if (!body["project"].is_string()) return refuse("The project must be text.");
    task["project"] = body["project"];
  }
  if (hasField(body, "priority")) {
    // The integer test comes first and also refuses 2.0, which JSON parsing keeps as a
    // floating-point number.
    if (!body["priority"].is_number_integer() || body["priority"] < 1 || body["priority"] > 4)
      return refuse("The priority must be 1, 2, 3 or 4.");
    task["priority"] = body["priority"];
  }
  if (hasField(body, "due_at")) {
    std::optional<Millis> due =
        body["due_at"].is_string() ? parseInstant(body["due_at"].get<std::string>()) : std::nullopt;
    if (!due) return refuse("due_at must be an ISO 8601 instant.");
    task["due_at"] = formatInstant(*due);
  }
  if (hasField(body, "due_date")) {
    if (!body["due_date"].is_string() || !parseDate(body["due_date"].get<std::string>()))
      return refuse("due_date must be a date as YYYY-MM-DD.");
    task["due_date"] = body["due_date"];
  }
  if (hasField(body, "rrule")) {
    if (!body["rrule"].is_string() || !isValidRule(body["rrule"].get<std::string>()))
      return refuse("rrule must be a valid recurrence rule.");
    task["rrule"] = body["rrule"];
    task["recurrence_mode"] = "rrule";
  }
  if (hasField(body, "target_calendar_id")) {
    if (!body["target_calendar_id"].is_string()) return refuse("target_calendar_id names no calendar.");
    // Only the type is checked here. Whether the calendar exists is asked in createTask, inside
    // the batch, where the records can be read.
    out.calendarId = body["target_calendar_id"].get<std::string>();
    task["target_calendar_id"] = *out.calendarId;
  }
  // Raised just for the nag policy, the one field read after the calendar, and lowered again when
  // that passes. A new field read below the calendar belongs between these two lines.
  out.refusedAfterCalendar = true;
  if (hasField(body, "nag_policy")) {
    std::optional<std::string> preset = nagPreset(body["nag_policy"]);
    if (!preset) return refuse("nag_policy.preset must be \"default\", \"daily-until-done\" or \"off\".");
    task["nag_policy"] = Json{{"preset", *preset}};
  }
  out.refusedAfterCalendar = false;
  return out;
}

}  // namespace

// Tasks.

Json Service::Impl::makeTask(const std::string& id, const std::string& title) {
  return defaultTaskRecord(id, title, nowIso());
}

// Creates a task in two stages: the body is read and checked before the batch, and what depends on
// the records is checked inside it. The caller may choose the id; a taken one answers 409 and
// leaves the stored task alone.
ApiAnswer Service::createTask(const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  std::string id = textField(body, "id").value_or("");
  if (hasField(body, "id") && !isSafeId(id))
    return invalid("The id must be text of letters, digits and -_.:@.");
  if (hasField(body, "title") && !body["title"].is_string()) return invalid("The title must be text.");
  std::string title = trim(textField(body, "title").value_or(""));
  if (title.empty()) return emptyTitle();
  if (title.size() > 1000) return invalid("The title is too long.");
  NewTaskFields fields = readNewTask(body, title);
  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::string taskId = id.empty() ? s.newId() : id;
    if (s.records.has("task", taskId))
      return errorAnswer(409, "already_exists", "Task exists", "A task with this id exists already.");
    // The order of these checks decides which error wins. A bad priority is reported before an
    // unknown calendar, and an unknown calendar before a bad nag policy; a taken id comes before
    // all three.
    if (fields.refused && !fields.refusedAfterCalendar) return *fields.refused;
    if (fields.calendarId && !s.records.has("calendar", *fields.calendarId))
      return invalid("target_calendar_id names no calendar.");
    if (fields.refused) return *fields.refused;
    std::string at = s.nowIso();
    Json& task = fields.task;
    task["id"] = taskId;
    task["created_at"] = at;
    task["updated_at"] = at;
    // The task is moved away here and must not be read afterwards, which is why the answer comes
    // from the store.
    s.putNewTask(std::move(task));
    keepTimeBlock(s, taskId);
    return ApiAnswer{201, *s.records.get("task", taskId)};
  });
}

// Closes the task and, when it repeats, creates the next instance as a task of its own in the same
// batch. The answer is the completed task, not the new one.
ApiAnswer Service::completeTask(const std::string& id) {
  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::optional<Json> task = s.records.get("task", id);
    if (!task) return notFound("The task");
    // Completing twice is harmless: the second call answers with the stored task and stops before
    // the part that would create another next instance.
    if (task->value("status", "") == "completed") return ApiAnswer{200, *task};
    Millis now = s.now();
    Json done = *task;
    done["status"] = "completed";
    done["completed_at"] = formatInstant(now);
    // Planned on the copy already marked completed and before the write, so the stored record
    // holds the new status and its nag plan together.
    s.planNag(done, s.nagSettings());
    s.putVersioned("task", *task, done);
    keepTimeBlock(s, id);

    // A repeating task gets its next instance.
    std::optional<Json> nextDue;  // {"due_at": …} or {"due_date": …}
    std::string zone = s.userZone();
    // The mode is fetched as Json and tested, since asking value() for a string directly would
    // throw on a stored null.
    std::string mode = task->value("recurrence_mode", Json("")).is_string()
                           ? (*task)["recurrence_mode"].get<std::string>()
                           : "";
    // The task is not const, so operator[] on a missing key yields null and the is_string tests
    // simply fail. On a const Json a missing key would be undefined behavior.
    if ((*task)["rrule"].is_string()) {
      std::string rule = (*task)["rrule"].get<std::string>();
      if ((*task)["due_at"].is_string()) {
        Millis due = instantOf(*task, "due_at");
        CivilDateTime local = instantToZoned(due, zone);
        // The search runs from the old due time, not from the completion: a daily task due on
        // Monday and completed on Wednesday is searched from Monday. The lower bound of 3660 days,
        // about ten years, limits how far back a very old due time can reach.
        if (auto next = nextAfter(rule, local, false, zone, std::max(due, now - kMillisPerDay * 3660)))
          nextDue = Json{{"due_at", formatInstant(next->start)}};
      } else {
        // Without a usable due date the recurrence starts from today in the user's zone, not the
        // server's.
        CivilDate start = instantToZoned(now, zone).date();
        if ((*task)["due_date"].is_string())
          start = parseDate((*task)["due_date"].get<std::string>()).value_or(start);
        Millis after = zonedToInstant(start, 0, 0, zone);
        if (auto next = nextAfter(rule, CivilDateTime::on(start, 0, 0, 0), true, zone, after))
          nextDue = Json{{"due_date", formatDate(next->date)}};
      }
    } else if (mode == "after_completion" && (*task)["repeat_every"].is_string()) {
      if (std::optional<Duration> every = parseDuration((*task)["repeat_every"].get<std::string>())) {
        if ((*task)["due_at"].is_string()) {
          // Counts from the completion, not from the old due time: with P3D, a task completed on
          // Monday at 15:00 is next due on Thursday at 15:00 when no clock change lies between.
          nextDue = Json{{"due_at", formatInstant(addDuration(now, *every))}};
        } else {
          // Counting from noon keeps an hour's clock change from shifting the date. On a day of 25
          // hours, 24 hours after midnight is 23:00 of the same date, while 24 hours after noon is
          // 11:00 of the next.
          Millis base = zonedToInstant(instantToZoned(now, zone).date(), 12, 0, zone);
          nextDue = Json{{"due_date", formatDate(instantToZoned(addDuration(base, *every), zone).date())}};
        }
      }
    }
    if (nextDue) {
      // Copied from the task as it was before the completion, so title, recurrence and the like
      // carry over; what belongs to one instance is then reset below.
      Json next = *task;
      std::string nextId = s.newId();
      std::string at = s.nowIso();
      next["id"] = nextId;
      next["status"] = "open";
      next["completed_at"] = nullptr;
      // nextDue holds just one of the two keys, so the other field becomes null and the new task
      // never has both kinds of due.
      next["due_at"] = nextDue->value("due_at", Json(nullptr));
      next["due_date"] = nextDue->value("due_date", Json(nullptr));
      next["has_orphaned_dependency"] = false;
      next["version"] = 1;
      next["created_at"] = at;
      next["updated_at"] = at;
      // Links the new instance back to the one just completed.
      next["previous_task_id"] = id;
      next["time_block"] = nullptr;  // the next occurrence gets a block of its own
      s.records.put("task", nextId, next);
      s.refreshTask(nextId);
      keepTimeBlock(s, nextId);
    }
    return ApiAnswer{200, *s.records.get("task", id)};
  });
}

// Dependencies.

Json Service::Impl::makeDependency(const std::string& id, const std::string& taskId, const Json& event,
                                   const std::string& leadTime, const std::string& preset) {
  // Builds the record without storing it; the callers put it, and applyRule first adds its rule
  // id.
  std::string at = nowIso();
  Json d{{"id", id},
         {"dependent_task_id", taskId},
         {"anchor", Json{{"type", "event"}, {"event_id", event["id"]}, {"title", event["title"]}}},
         {"lead_time", leadTime},
         {"nag_policy", Json{{"preset", preset}}},
         {"deadline", nullptr},
         {"state", "active"},
         {"relation", "before"},
         {"version", 1},
         {"created_at", at},
         {"updated_at", at}};
  // Worked out last, as it is computed from the record itself, with its lead time and relation
  // filled in, and from the event.
  d["deadline"] = dependencyDeadline(d, event);
  return d;
}

ApiAnswer Service::createDependency(const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  std::string id = textField(body, "id").value_or("");
  if (hasField(body, "id") && !isSafeId(id))
    return invalid("The id must be text of letters, digits and -_.:@.");
  std::optional<std::string> taskId = textField(body, "dependent_task_id");
  if (!taskId) return invalid("dependent_task_id is missing.");
  const Json anchor = body.contains("anchor") ? body["anchor"] : Json(nullptr);
  // The type may be left out, but when given it has to be "event".
  if (!anchor.is_object() || (hasField(anchor, "type") && textOr(anchor, "type") != "event") ||
      !textField(anchor, "event_id"))
    return invalid("The anchor must be {\"type\": \"event\", \"event_id\": …}.");
  std::string lead = hasField(body, "lead_time") ? textOr(body, "lead_time") : "P0D";
  if (!parseDuration(lead)) return invalid("lead_time must be an ISO 8601 duration such as P14D.");
  std::optional<std::string> preset =
      nagPreset(body.contains("nag_policy") ? body["nag_policy"] : Json(nullptr));
  if (!preset) return invalid("nag_policy.preset must be \"default\" or \"daily-until-done\".");
  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::string depId = id.empty() ? s.newId() : id;
    if (s.records.get("dependency", depId))
      return errorAnswer(409, "already_exists", "Dependency exists",
                         "A dependency with this id exists already.");
    // An id in the body that names nothing is an invalid request, while an unknown id in the path,
    // as in patchDependency, answers not found.
    if (!s.records.get("task", *taskId)) return invalid("dependent_task_id names no task.");
    std::optional<Json> event = s.records.get("event", anchor["event_id"].get<std::string>());
    if (!event) return invalid("The anchor names no event.");
    Json d = s.makeDependency(depId, *taskId, *event, lead, *preset);
    s.records.put("dependency", depId, d);
    // Both ends are refreshed only after the dependency is stored, so that they are worked out
    // with it in place.
    s.refreshEvent((*event)["id"].get<std::string>());
    s.refreshTask(*taskId);
    return ApiAnswer{201, d};
  });
}

ApiAnswer Service::patchDependency(const std::string& id, const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  std::optional<std::string> state = textField(body, "state");
  if (!state || *state != "dismissed") return invalid("A dependency can only be set to \"dismissed\".");
  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::optional<Json> d = s.records.get("dependency", id);
    if (!d) return notFound("The dependency");
    Json next = *d;
    // The record stays in the store with a new state. No value of state but "dismissed" is
    // accepted, so this endpoint can not make it active again.
    next["state"] = "dismissed";
    s.putVersioned("dependency", *d, next);
    s.refreshEvent((*d)["anchor"].value("event_id", ""));
    s.refreshTask(d->value("dependent_task_id", ""));
    return ApiAnswer{200, *s.records.get("dependency", id)};
  });
}

// Trigger rules.

bool Service::Impl::ruleMatches(const Json& rule, const Json& event) {
  // Whether the rule applies to the event, by the rule's state, the event's status, its calendar
  // and its title. It reads no id from the rule, so testRule can pass fields that were never
  // stored.
  if (!rule.value("active", false)) return false;
  if (event.value("status", "") == "cancelled") return false;
  std::string calendarId = event.value("calendar_id", "");
  const Json& only = rule["calendar_ids"];
  // An empty list lets each calendar through to the next check; a list with entries admits only
  // those it names.
  if (only.is_array() && !only.empty() && std::find(only.begin(), only.end(), Json(calendarId)) == only.end())
    return false;
  if (!calendarIsRead(calendarId)) return false;
  const Json& match = rule["match"];
  bool caseSensitive = match.value("case_sensitive", false);
  std::string title = event.value("title", "");
  if (!caseSensitive) title = lowerAscii(title);
  for (const Json& k : match["keywords"]) {
    std::string word = k.get<std::string>();
    if (!caseSensitive) word = lowerAscii(word);
    // One matching keyword is enough. "art" is found in "Party plan" in "contains" mode but not in
    // "word" mode, where the letters around it rule it out.
    bool found = match.value("mode", "word") == "contains" ? title.find(word) != std::string::npos
                                                           : containsWord(title, word);
    if (found) return true;
  }
  return false;
}

// Compares titles without regard to ASCII case among the tasks that depend on the event. testRule
// uses it to mark what exists already; applyRule does not ask it and goes by rule_applications.
bool Service::Impl::taskAlreadyHangsOff(const std::string& eventId, const std::string& title) {
  for (const Json& d : records.listWhere("dependency", "$.anchor.event_id", eventId)) {
    std::optional<Json> task = records.get("task", d.value("dependent_task_id", ""));
    if (task && lowerAscii(task->value("title", "")) == lowerAscii(title)) return true;
  }
  return false;
}

void Service::Impl::applyRule(const Json& rule, const Json& event) {
  std::string ruleId = rule["id"].get<std::string>();
  std::string eventId = event["id"].get<std::string>();
  // An event that has begun, even at this very instant, gets no tasks.
  if (instantOf(event, "start_at") <= now()) return;
  if (!ruleMatches(rule, event)) return;
  // One row for each pair of rule and event records that the rule was applied, so applying it
  // again to the same event creates nothing, whatever became of the tasks since.
  Statement seen = db.prepare("SELECT 1 FROM rule_applications WHERE rule_id = ?1 AND event_id = ?2");
  seen.bind(1, ruleId).bind(2, eventId);
  if (seen.step()) return;
  db.prepare("INSERT INTO rule_applications (rule_id, event_id, applied_ms) VALUES (?1, ?2, ?3)")
      .bind(1, ruleId)
      .bind(2, eventId)
      .bind(3, now())
      .run();
  // Each task is stored before the dependency that points to it, and refreshed once both are
  // there. The event is refreshed a single time after the loop, when all its new dependencies are
  // stored.
  for (const Json& ruleTask : rule["tasks"]) {
    std::string taskId = newId();
    Json task = makeTask(taskId, ruleTask.value("title", ""));
    task["nag_policy"] = ruleTask.value("nag_policy", Json{{"preset", "default"}});
    task["rule_id"] = ruleId;
    records.put("task", taskId, task);
    std::string preset = task["nag_policy"].value("preset", "default");
    Json d = makeDependency(newId(), taskId, event, ruleTask.value("lead_time", "P0D"), preset);
    d["rule_id"] = ruleId;
    records.put("dependency", d["id"].get<std::string>(), d);
    refreshTask(taskId);
  }
  refreshEvent(eventId);
}

void Service::Impl::applyRules(const Json& event) {
  // Passes each stored rule on unfiltered; applyRule leaves out the inactive ones, those that do
  // not match and those applied before.
  for (const Json& rule : records.list("trigger_rule")) applyRule(rule, event);
}

ApiAnswer Service::createRule(const Json& body) {
  Json fields;
  if (std::optional<std::string> problem = readRule(body, fields)) return invalid(*problem);
  std::string id = textField(body, "id").value_or("");
  if (hasField(body, "id") && !isSafeId(id))
    return invalid("The id must be text of letters, digits and -_.:@.");
  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::string ruleId = id.empty() ? s.newId() : id;
    if (s.records.get("trigger_rule", ruleId))
      return errorAnswer(409, "already_exists", "Rule exists", "A trigger rule with this id exists already.");
    std::string at = s.nowIso();
    Json rule{{"id", ruleId}};
    // Lays the checked fields over the id. They come from readRule, which sets neither id, version
    // nor times, so nothing here is overwritten.
    for (auto& [key, value] : fields.items()) rule[key] = value;
    rule["version"] = 1;
    rule["created_at"] = at;
    rule["updated_at"] = at;
    s.records.put("trigger_rule", ruleId, rule);
    // Covers the events from now on without an upper limit. applyRule still checks each one, so a
    // rule created inactive creates no tasks here even with apply_to_existing set.
    if (rule["apply_to_existing"].get<bool>()) {
      for (const Json& event : s.records.eventsBetween(s.now(), std::numeric_limits<Millis>::max()))
        s.applyRule(rule, event);
    }
    return ApiAnswer{201, rule};
  });
}

ApiAnswer Service::patchRule(const std::string& id, const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  // Only the active flag and the name can be changed; keywords, calendars and tasks of the rule
  // are not read from the body.
  if (!boolField(body, "active") && !textField(body, "name"))
    return invalid("Send active (true or false) or a name.");
  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::optional<Json> rule = s.records.get("trigger_rule", id);
    if (!rule) return notFound("The trigger rule");
    Json next = *rule;
    if (std::optional<bool> active = boolField(body, "active")) next["active"] = *active;
    // A blank name is passed over and the stored one stays.
    if (std::optional<std::string> name = textField(body, "name"); name && !trim(*name).empty())
      next["name"] = trim(*name);
    s.putVersioned("trigger_rule", *rule, next);
    return ApiAnswer{200, *s.records.get("trigger_rule", id)};
  });
}

ApiAnswer Service::deleteRule(const std::string& id) {
  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    if (!s.records.remove("trigger_rule", id)) return notFound("The trigger rule");
    // The marks of where the rule was applied go with it, so a later rule given the same id starts
    // afresh. The tasks it created are not touched here.
    s.db.prepare("DELETE FROM rule_applications WHERE rule_id = ?1").bind(1, id).run();
    return ApiAnswer{204, nullptr};
  });
}

// A dry run of a rule over the events of the next 90 days: it shows which would match and which
// tasks would come of them, and stores nothing.
ApiAnswer Service::testRule(const Json& body) {
  Json fields;
  if (std::optional<std::string> problem = readRule(body, fields)) return invalid(*problem);
  // ruleMatches turns inactive rules away, so a rule sent as inactive is switched on for the test,
  // in this local copy only.
  fields["active"] = true;
  // Takes the lock itself instead of opening a batch, as there are only reads to keep consistent.
  std::scoped_lock guard(impl_->lock);
  Impl& s = *impl_;
  Millis now = s.now();
  Json matches = Json::array();
  for (const Json& event :
       s.records.eventsBetween(now, now + 90 * kMillisPerDay)) {
    if (!s.ruleMatches(fields, event)) continue;
    Json wouldCreate = Json::array();
    for (const Json& ruleTask : fields["tasks"]) {
      std::string title = ruleTask["title"].get<std::string>();
      wouldCreate.push_back(
          Json{{"title", title},
               {"lead_time", ruleTask["lead_time"]},
               {"already_exists", s.taskAlreadyHangsOff(event["id"].get<std::string>(), title)}});
    }
    matches.push_back(
        Json{{"event", Json{{"id", event["id"]}, {"title", event["title"]}, {"start_at", event["start_at"]}}},
             {"would_create", wouldCreate}});
  }
  return ApiAnswer{200, Json{{"matches", matches}}};
}

}  // namespace elvane::server
