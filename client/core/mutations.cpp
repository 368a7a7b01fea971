/*
 * Turns screen actions into API requests and keeps the entity store in step with their outcome. An
 * optimistic method describes itself as one Optimistic value and hands it to runOptimistic, which
 * changes the store, and then to sendOptimistic, which sends the request and handles the answer.
 * The other methods send first and touch the store, if at all, from the response callback. Those
 * callbacks share an order: test response.failed, apply the store change, stop if that destroyed
 * the object, and call done last. The free functions at the top trim typed text, build request
 * bodies and fill in missing ids and completions.
 */
#include "client/core/mutations.h"

#include <string_view>
#include <utility>

#include "client/core/instant.h"
#include "client/core/records.h"
#include "client/core/task_record.h"
#include "client/core/uuid7.h"

namespace elvane {

namespace {

// The length of the white space or line break that starts text (UTF-8), or 0:
// ASCII white space, no-break space, the Unicode space separators, the line and
// paragraph separators and the byte-order mark.
std::size_t spaceAt(std::string_view text) {
  // U+00A0 takes two bytes in UTF-8 and the other entries take three. spaceBefore relies on three
  // being the longest, so a longer entry here would need its loop bound raised too.
  static constexpr std::string_view kWide[] = {
      "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
      "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000", "\ufeff"};
  if (text.empty()) return 0;
  if (std::string_view(" \t\n\r\f\v").find(text.front()) != std::string_view::npos) return 1;
  for (std::string_view space : kWide) {
    // substr cuts off at the end of text, so a text shorter than space simply compares unequal.
    if (text.substr(0, space.size()) == space) return space.size();
  }
  return 0;
}

// The length of the white space that ends text, or 0.
std::size_t spaceBefore(std::string_view text) {
  // Tries tails of one, two and three bytes, and accepts one only if a single space fills it
  // exactly. For "a" followed by U+00A0 (bytes C2 A0), length 1 sees only A0 and fails, then
  // length 2 matches and gives 2.
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (spaceAt(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

// text without the white space at both ends (a typed field: a topic of only
// no-break spaces is blank).
std::string trimmed(const std::string& text) {
  // Both loops narrow a view into text and copy nothing until the end. They stop on an empty view,
  // because spaceAt and spaceBefore give 0 for it, so a text of spaces alone ends as an empty
  // string.
  std::string_view rest = text;
  while (std::size_t length = spaceAt(rest)) rest.remove_prefix(length);
  while (std::size_t length = spaceBefore(rest)) rest.remove_suffix(length);
  return std::string(rest);
}

// A local change that replaces one record with an edited copy, and its
// rollback that puts the old record back. A record that is not in the store is
// left alone, and its rollback does nothing.
LocalChange editRecord(RecordMap Entities::*map, std::string id, std::function<void(Json&)> edit) {
  // The member pointer picks the map, so one function serves tasks, calendars, dependencies and
  // rules. The old record is read when the change runs, not when it is built, so the rollback
  // restores what the store held at that moment.
  return [map, id = std::move(id), edit = std::move(edit)](Entities& maps) -> Rollback {
    Record old = (maps.*map).get(id);
    if (!old) return {};
    Json copy = old.toJson();
    edit(copy);
    (maps.*map).put(id, copy);
    // Restores the whole record instead of undoing single fields, so edit may change or add any
    // field without supplying an inverse.
    return [map, id, old](Entities& back) { (back.*map).put(id, old); };
  };
}

// The id the server gave its answer, or the id the request was about.
std::string answerId(const Json& record, const std::string& fallback) {
  // Used for records whose id the client proposed or already knew. With the fallback, an answer
  // that leaves out its id is still stored under the id the request carried.
  std::string id = recordId(record);
  return id.empty() ? fallback : id;
}

// A completion that may be called even when the caller passed none.
template <typename T>
MutationDone<T> orIgnore(MutationDone<T> done) {
  // Calling an empty std::function throws std::bad_function_call. The public methods pass done
  // through here first, so their callbacks can call it without a test.
  if (done) return done;
  return [](std::optional<T>) {};
}

// Looks at ok() alone, so callers must deal with response.failed first; otherwise a request with
// no answer would be reported as a refusal.
Result<void> resultOf(const ApiResponse& response) {
  if (response.ok()) return {};
  return fail(requestError(response));
}

}  // namespace

// Both lists start as Json::array(), so a form without keywords or calendars still sends an empty
// array. Match mode, active state and backfill days are fixed here and not taken from the form.
// The result has no id; createRule adds one.
Json ruleFields(const RuleForm& form) {
  Json keywords = Json::array();
  for (const std::string& keyword : form.keywords) keywords.push_back(keyword);
  Json calendarIds = Json::array();
  for (const std::string& id : form.calendarIds) calendarIds.push_back(id);
  return Json{
      {"name", form.name.empty() ? form.taskTitle : form.name},
      {"match",
       {{"keywords", std::move(keywords)},
        {"mode", "word"},
        {"fields", {"title"}},
        {"case_sensitive", false}}},
      {"active", true},
      {"backfill_days", 90},
      {"calendar_ids", std::move(calendarIds)},
      {"tasks", Json::array({Json{{"title", form.taskTitle},
                                  {"lead_time", form.leadTime},
                                  {"nag_policy", {{"preset", form.nag}}}}})},
      {"apply_to_existing", form.applyToExisting},
  };
}

// The trimmed topic decides whether ntfy is sent at all: with a topic of two spaces, ntfy is null
// and the typed base URL and token are left out with it. The token goes out exactly as typed,
// while topic and base URL are trimmed.
Json notificationFields(const NotificationForm& form) {
  Json ntfy = nullptr;
  std::string topic = trimmed(form.ntfyTopic);
  if (!topic.empty()) {
    ntfy = Json{{"base_url", trimmed(form.ntfyBaseUrl)}, {"topic", topic}};
    if (!form.ntfyToken.empty()) ntfy["token"] = form.ntfyToken;
  }
  return Json{
      {"ntfy", std::move(ntfy)},
      {"digest",
       {{"enabled", form.digestEnabled},
        {"time", form.digestTime},
        {"send_when_empty", form.digestWhenEmpty}}},
  };
}

// An "id" in fields is skipped, so the record always carries the id it is stored under. Fields
// that are not an object leave the defaults as they are.
Json newTaskRecord(const std::string& id, const Json& fields, const std::string& now) {
  Json task = defaultTaskRecord(id, "", now);
  if (fields.is_object()) {
    for (const auto& [key, value] : fields.items()) {
      if (key != "id") task[key] = value;
    }
  }
  // Must come after the loop: it picks up a due_at given in fields, and it replaces a "deadline"
  // given there.
  task["deadline"] = task["due_at"];
  return task;
}

// One optimistic operation: the local change, its request under the key, and
// what success means and applies.
struct Mutations::Optimistic {
  std::vector<std::string> ids;  // pending while the request is out
  LocalChange change;
  // A function and not a finished request, because an operation that waits for a connection is
  // sent again through it with the same key. Whatever it captures must therefore survive the first
  // call.
  std::function<RequestHandle(const std::string& key, ApiCallback)> send;
  bool needsRecord = false;          // success also needs a record in the answer
  const char* answerType = nullptr;  // entity type the answer is applied as; none applies nothing
  // The answer is stored under this id even if the record names another one; the record's own id
  // is not consulted.
  std::string answerId;
  // Runs after the upsert and before done, and only while the object is still alive.
  // createTaskWithId uses it to get hold of the server's record.
  std::function<void(const Json& record)> onRecord;  // sees the applied answer
  bool waitsForConnection = false;  // no answer keeps the change and waits for sendWaiting
};

Mutations::Mutations(ApiClient& api, EntityStore& store) : api_(api), store_(store) {}

// Completions still in waiting_ are discarded here without a call to their done.
Mutations::~Mutations() = default;

// The API callbacks created below all pass through this wrapper, which is why they can capture
// this without keeping the object alive.
ApiCallback Mutations::guarded(std::function<void(const ApiResponse&)> fn) { return guard_.wrap(std::move(fn)); }

// The watch is taken before the store call, because a listener may destroy this object during it
// and guard_ could not be read afterwards. On false the caller must return at once, without
// touching a member or calling done.
bool Mutations::applyUpsert(const char* entityType, const std::string& id, const Json& record) {
  auto watch = guard_.watch();
  store_.applyChanges({EntityChange::upsert(entityType, id, record)});
  return watch.alive();
}

// Same contract as applyUpsert: after false, nothing of this object may be used.
bool Mutations::applyDelete(const char* entityType, const std::string& id) {
  auto watch = guard_.watch();
  store_.applyChanges({EntityChange::remove(entityType, id)});
  return watch.alive();
}

// 1. a fresh key; 2. the local change, ids pending; 3. the request under that
// key; 4. settle (rollback on refusal or no answer), or for a change that
// waits for a connection, no answer keeps it waiting; 5. apply the answer.
void Mutations::runOptimistic(Optimistic op, MutationDone<bool> done) {
  // The key ties three things together: the store's local change, the request, and the later
  // settle. The local change goes in before the request, so the key is already known to the store
  // however soon the answer comes.
  std::string key = newUuid7();
  store_.optimistic(key, op.ids, op.change);
  // op is moved only now, after the store call above has used its ids and change. It is shared
  // because the response callback, and later a waiting_ entry, have to keep it alive after this
  // method returns.
  sendOptimistic(std::make_shared<const Optimistic>(std::move(op)), key, std::move(done));
}

// Also the entry point for sendWaiting, so it must not apply the local change: for a resent
// operation that change is still in the store under the same key.
void Mutations::sendOptimistic(std::shared_ptr<const Optimistic> op, const std::string& key,
                               MutationDone<bool> done) {
  op->send(key, guarded([this, key, op, done = std::move(done)](const ApiResponse& response) {
    // A listener may close the shell (and with it this object) while the
    // store notifies; nothing of the operation runs after that.
    auto watch = guard_.watch();
    // The key is deliberately not settled here, so the change stays and its ids stay pending. If
    // the resend gets no answer either, this branch queues it again. Neither case calls done.
    if (response.failed && op->waitsForConnection) {
      waiting_.push_back({op, key, done});
      return;
    }
    if (response.failed) {
      // The false makes the store roll the change back. A listener may react to that, hence the
      // alive test before done.
      store_.settle(key, op->ids, false);
      if (watch.alive() && done) done(std::nullopt);
      return;
    }
    const Json* record = response.record();
    // An ok answer without a record is a success for completeTask, but a failure for createTask
    // and patchCalendar, which set needsRecord; their local change is then rolled back and done
    // gets false.
    bool success = response.ok() && (record != nullptr || !op->needsRecord);
    store_.settle(key, op->ids, success);
    if (!watch.alive()) return;
    // Operations that set no answerType, such as setDefaultWriteTarget, keep their local change as
    // the final state and ignore a record in the answer.
    if (success && record != nullptr && op->answerType != nullptr) {
      if (!applyUpsert(op->answerType, op->answerId, *record)) return;
      if (op->onRecord) op->onRecord(*record);
    }
    if (done) done(success);
  }));
}

void Mutations::sendWaiting() {
  // The list is taken out before sending, because an operation that again gets no answer is
  // appended to waiting_. Looping over waiting_ itself could then invalidate the iteration or
  // resend the same entry.
  std::vector<Waiting> waiting = std::move(waiting_);
  waiting_.clear();
  for (Waiting& w : waiting) sendOptimistic(std::move(w.op), w.key, std::move(w.done));
}

void Mutations::createTask(Json fields, MutationDone<Record> done) {
  createTaskWithId(newUuid7(), std::move(fields), std::move(done));
}

// Takes the id from the caller so that attachDependency knows the task's id before the server has
// answered.
void Mutations::createTaskWithId(const std::string& id, Json fields, MutationDone<Record> done) {
  done = orIgnore(std::move(done));
  // Fields that are not an object become an empty object. The id is written last, so it overrides
  // one given in fields.
  Json body = fields.is_object() ? fields : Json::object();
  body["id"] = id;
  // Carries the record from onRecord to the completion below, since runOptimistic itself reports
  // only a bool. It stays an empty Record unless the server's answer was applied.
  auto answer = std::make_shared<Record>();

  Optimistic op;
  op.ids = {id};
  // The local record, including its timestamp, is built once here and not inside the change. The
  // rollback erases the task, because there was no earlier record to put back.
  op.change = [id, local = newTaskRecord(id, fields, nowUtcInstant())](Entities& maps) -> Rollback {
    maps.task.put(id, local);
    return [id](Entities& back) { back.task.erase(id); };
  };
  op.send = [this, body = std::move(body)](const std::string& key, ApiCallback cb) {
    return api_.createTask(body, std::move(cb), key);
  };
  op.needsRecord = true;
  op.answerType = "task";
  op.answerId = id;
  op.onRecord = [answer](const Json& record) { *answer = Record::fromJson(record); };
  runOptimistic(std::move(op), [answer, done = std::move(done)](std::optional<bool> success) {
    if (!done) return;
    // No answer gives no value at all. A refusal gives a value holding the empty Record, which
    // attachDependency tells apart from the first case.
    if (!success) return done(std::nullopt);
    done(*answer);
  });
}

void Mutations::completeTask(const std::string& taskId, MutationDone<bool> done) {
  done = orIgnore(std::move(done));
  Optimistic op;
  op.ids = {taskId};
  // The time is taken when the user acts, so a completion that waits for a connection shows that
  // moment in the store and not the time of the resend.
  op.change = editRecord(&Entities::task, taskId, [now = nowUtcInstant()](Json& task) {
    task["status"] = "completed";
    task["completed_at"] = now;
  });
  op.send = [this, taskId](const std::string& key, ApiCallback cb) {
    return api_.completeTask(taskId, std::move(cb), key);
  };
  op.answerType = "task";
  op.answerId = taskId;
  // The one operation that sets this, so waiting_ holds nothing but task completions.
  op.waitsForConnection = true;
  runOptimistic(std::move(op), std::move(done));
}

void Mutations::patchCalendar(const std::string& calendarId, Json patch, MutationDone<bool> done) {
  done = orIgnore(std::move(done));
  Optimistic op;
  op.ids = {calendarId};
  // Captures a copy of patch, because send below moves the original away. The same fields are thus
  // shown locally and sent. A patch that is not an object changes nothing in the store but is
  // still sent.
  op.change = editRecord(&Entities::calendar, calendarId, [patch](Json& calendar) {
    if (!patch.is_object()) return;
    for (const auto& [key, value] : patch.items()) calendar[key] = value;
  });
  op.send = [this, calendarId, patch = std::move(patch)](const std::string& key, ApiCallback cb) {
    return api_.patchCalendar(calendarId, patch, std::move(cb), key);
  };
  op.needsRecord = true;
  op.answerType = "calendar";
  op.answerId = calendarId;
  runOptimistic(std::move(op), std::move(done));
}

void Mutations::setDefaultWriteTarget(const std::string& calendarId, MutationDone<bool> done) {
  done = orIgnore(std::move(done));
  Optimistic op;
  // The change rewrites the flag on each calendar, so all of them are marked pending, not just the
  // chosen one.
  for (const RecordMap::Entry& entry : store_.getState().entities->calendar) op.ids.emplace_back(entry.id);
  op.change = [calendarId](Entities& maps) -> Rollback {
    // A copy of the entries, since the loop puts records into the same map it would otherwise be
    // walking. It also serves as the rollback's data.
    std::vector<RecordMap::Entry> old(maps.calendar.begin(), maps.calendar.end());
    for (const RecordMap::Entry& entry : old) {
      Json copy = entry.record.toJson();
      // Sets the flag on the chosen calendar and clears it on the rest: with a, b and c where b is
      // the default, choosing c gives a false, b false, c true.
      copy["is_default_write_target"] = entry.id == calendarId;
      maps.calendar.put(entry.id, copy);
    }
    return [old = std::move(old)](Entities& back) {
      for (const RecordMap::Entry& entry : old) back.calendar.put(entry.id, entry.record);
    };
  };
  op.send = [this, calendarId](const std::string& key, ApiCallback cb) {
    return api_.setDefaultWriteTarget(calendarId, std::move(cb), key);
  };
  runOptimistic(std::move(op), std::move(done));
}

// The local edit and the request set the same state. An ok answer without a record still counts as
// success, and the local "dismissed" then stays.
void Mutations::dismissDependency(const std::string& dependencyId, MutationDone<bool> done) {
  done = orIgnore(std::move(done));
  Optimistic op;
  op.ids = {dependencyId};
  op.change = editRecord(&Entities::dependency, dependencyId,
                         [](Json& dependency) { dependency["state"] = "dismissed"; });
  op.send = [this, dependencyId](const std::string& key, ApiCallback cb) {
    return api_.patchDependency(dependencyId, Json{{"state", "dismissed"}}, std::move(cb), key);
  };
  op.answerType = "dependency";
  op.answerId = dependencyId;
  runOptimistic(std::move(op), std::move(done));
}

void Mutations::setRuleActive(const std::string& ruleId, bool active, MutationDone<bool> done) {
  done = orIgnore(std::move(done));
  Optimistic op;
  op.ids = {ruleId};
  op.change = editRecord(&Entities::rule, ruleId, [active](Json& rule) { rule["active"] = active; });
  op.send = [this, ruleId, active](const std::string& key, ApiCallback cb) {
    return api_.patchTriggerRule(ruleId, Json{{"active", active}}, std::move(cb), key);
  };
  // The entity type is "trigger_rule", although the local edit reaches the record through
  // Entities::rule. Both must name the same collection for the answer to replace the edited
  // record.
  op.answerType = "trigger_rule";
  op.answerId = ruleId;
  runOptimistic(std::move(op), std::move(done));
}

void Mutations::attachDependency(const AttachRequest& request, MutationDone<bool> done) {
  done = orIgnore(std::move(done));
  // Chosen here so that the dependency body can name the task in dependent_task_id without reading
  // it from the answer.
  std::string taskId = newUuid7();
  createTaskWithId(taskId, Json{{"title", request.title}},
                   [this, taskId, request, done = std::move(done)](std::optional<Record> task) {
                     // Without a created task no dependency is sent: no answer is passed on as no
                     // value, and a refusal as false.
                     if (!task) return done(std::nullopt);
                     if (!*task) return done(false);
                     std::string id = newUuid7();
                     Json body = {
                         {"id", id},
                         {"dependent_task_id", taskId},
                         {"anchor", {{"type", "event"}, {"event_id", request.anchorEventId}}},
                         {"lead_time", request.leadTime},
                         {"nag_policy", {{"preset", request.nag}}},
                     };
                     api_.createDependency(
                         std::move(body), guarded([this, id, done](const ApiResponse& response) {
                           if (response.failed) return done(std::nullopt);
                           const Json* record = response.record();
                           // Stores the record under the server's id, or under the id sent if the
                           // record has none. When applyUpsert gives false the object is gone, so
                           // done is not called.
                           if (record && !applyUpsert("dependency", answerId(*record, id), *record)) return;
                           done(response.ok());
                         }));
                   });
}

void Mutations::createRule(const RuleForm& form, MutationDone<bool> done) {
  done = orIgnore(std::move(done));
  std::string id = newUuid7();
  Json body = {{"id", id}};
  Json fields = ruleFields(form);
  // Adds the form's fields next to the id set above; ruleFields yields no "id", so that one is
  // kept.
  for (auto& [key, value] : fields.items()) body[key] = std::move(value);
  api_.createTriggerRule(std::move(body),
                         guarded([this, id, done = std::move(done)](const ApiResponse& response) {
                           if (response.failed) return done(std::nullopt);
                           const Json* record = response.record();
                           if (record && !applyUpsert("trigger_rule", answerId(*record, id), *record)) return;
                           done(response.ok());
                         }));
}

// The rule leaves the store only after an ok answer, so a refusal needs no rollback and just gives
// false.
void Mutations::deleteRule(const std::string& ruleId, MutationDone<bool> done) {
  done = orIgnore(std::move(done));
  api_.deleteTriggerRule(ruleId, guarded([this, ruleId, done = std::move(done)](const ApiResponse& response) {
                           if (response.failed) return done(std::nullopt);
                           if (response.ok() && !applyDelete("trigger_rule", ruleId)) return;
                           done(response.ok());
                         }));
}

void Mutations::editEvent(const std::string& eventId, Json changes, const std::string& scope,
                          MutationDone<Result<void>> done) {
  done = orIgnore(std::move(done));
  // An empty scope is sent as "this"; other values go through unchanged.
  api_.patchEvent(eventId, scope.empty() ? "this" : scope, std::move(changes),
                  guarded([this, eventId, done = std::move(done)](const ApiResponse& response) {
                    if (response.failed) return done(std::nullopt);
                    const Json* record = response.record();
                    // A success without the edited event is reported like a refusal.
                    if (record == nullptr) return done(fail(requestError(response)));
                    if (!applyUpsert("event", answerId(*record, eventId), *record)) return;
                    done(Result<void>());
                  }));
}

// Whatever the scope, only the entry for eventId is removed from the store here.
void Mutations::deleteEvent(const std::string& eventId, const std::string& scope,
                            MutationDone<Result<void>> done) {
  done = orIgnore(std::move(done));
  api_.deleteEvent(eventId, scope.empty() ? "this" : scope,
                   guarded([this, eventId, done = std::move(done)](const ApiResponse& response) {
                     if (response.failed) return done(std::nullopt);
                     if (response.ok() && !applyDelete("event", eventId)) return;
                     done(resultOf(response));
                   }));
}

// Leaves the store as it is and reports only the outcome. The callback does not use this, but
// guarding it still drops done once the object is gone.
void Mutations::saveEventNotes(const std::string& eventId, const std::string& notes,
                               MutationDone<Result<void>> done) {
  done = orIgnore(std::move(done));
  api_.patchEventOverlay(eventId, notes, guarded([done = std::move(done)](const ApiResponse& response) {
                           if (response.failed) return done(std::nullopt);
                           done(resultOf(response));
                         }));
}

void Mutations::connectAccount(const ConnectRequest& request, MutationDone<Result<AccountLink>> done) {
  done = orIgnore(std::move(done));
  Json body;
  // The provider decides the shape of the body: server credentials for "caldav", a feed URL for
  // "ics". Any other provider is passed on by name with just return_to, as used for a browser
  // sign-in.
  if (request.provider == "caldav") {
    body = {{"provider", "caldav"},
            {"flavor", request.flavor},
            {"server_url", request.serverUrl},
            {"username", request.username},
            {"password", request.password}};
  } else if (request.provider == "ics") {
    body = {{"provider", "ics"}, {"url", request.url}};
    if (!request.name.empty()) body["name"] = request.name;
  } else {
    body = {{"provider", request.provider}, {"return_to", request.returnTo}};
  }
  api_.connectAccount(std::move(body), guarded([this, done = std::move(done)](const ApiResponse& response) {
                        if (response.failed) return done(std::nullopt);
                        const Json* record = response.record();
                        // Only status 202 together with an authorization_url means a sign-in is
                        // still to come. A 202 whose record lacks that field falls through and is
                        // treated as a linked account.
                        if (response.status == 202 && record != nullptr) {
                          if (std::optional<std::string> url = textField(*record, "authorization_url")) {
                            return done(AccountLink{"redirect", *url});
                          }
                        }
                        if (record == nullptr) return done(fail(requestError(response)));
                        // There is no fallback id, because the client never proposed one. A record
                        // without an id is not stored, yet the account is still reported as
                        // linked.
                        if (std::string id = recordId(*record);
                            !id.empty() && !applyUpsert("account", id, *record))
                          return;
                        done(AccountLink{"linked", {}});
                      }));
}

// True means the server accepted the request; nothing is written to the store here.
void Mutations::syncAccount(const std::string& accountId, MutationDone<bool> done) {
  done = orIgnore(std::move(done));
  api_.syncAccount(accountId, guarded([done = std::move(done)](const ApiResponse& response) {
                     if (response.failed) return done(std::nullopt);
                     done(response.ok());
                   }));
}

void Mutations::disconnectAccount(const std::string& accountId, MutationDone<Result<void>> done) {
  done = orIgnore(std::move(done));
  api_.deleteAccount(accountId,
                     guarded([this, accountId, done = std::move(done)](const ApiResponse& response) {
                       if (response.failed) return done(std::nullopt);
                       if (response.ok() && !applyDelete("account", accountId)) return;
                       done(resultOf(response));
                     }));
}

void Mutations::decideWrite(const std::string& writeId, const std::string& decision,
                            MutationDone<Result<void>> done) {
  done = orIgnore(std::move(done));
  // Built once for both requests and moved into exactly one of them. The return after the retry
  // keeps the moved-from callback from being used for the cancel.
  ApiCallback finish = guarded([done = std::move(done)](const ApiResponse& response) {
    if (response.failed) return done(std::nullopt);
    done(resultOf(response));
  });
  if (decision == "retry") {
    api_.retryWrite(writeId, std::move(finish));
    return;
  }
  api_.cancelWrite(writeId, std::move(finish));
}

void Mutations::saveNotificationSettings(const NotificationForm& form, MutationDone<Result<void>> done) {
  done = orIgnore(std::move(done));
  // Null when quiet hours are off, so the second request is made either way and carries the form's
  // current choice.
  Json quietHours = form.quietOn ? Json{{"start", form.quietStart}, {"end", form.quietEnd}} : Json(nullptr);
  api_.patchNotificationSettings(notificationFields(form),
                                 guarded([this, quietHours = std::move(quietHours),
                                          done = std::move(done)](const ApiResponse& response) {
                                   if (response.failed) return done(std::nullopt);
                                   if (!response.ok()) return done(fail(requestError(response)));
                                   // Sent from the first answer, so a refusal above stops before
                                   // it. This callback needs its own guarded, because the object
                                   // may be destroyed between the two answers. done is called from
                                   // just one of the two callbacks.
                                   api_.patchMe(quietHours, guarded([done](const ApiResponse& second) {
                                                  if (second.failed) return done(std::nullopt);
                                                  done(resultOf(second));
                                                }));
                                 }));
}

// Separates three outcomes: no answer gives no value, a refused request or one without a record
// gives requestError, and an accepted request whose "ok" is not true gives "ntfy-refused" with the
// server's message or the text below.
void Mutations::sendTestPing(MutationDone<Result<void>> done) {
  done = orIgnore(std::move(done));
  api_.sendTestNotification(guarded([done = std::move(done)](const ApiResponse& response) {
    if (response.failed) return done(std::nullopt);
    const Json* answer = response.record();
    if (!response.ok() || !answer) return done(fail(requestError(response)));
    if (boolOr(*answer, "ok", false)) return done(Result<void>());
    done(fail("ntfy-refused", textOr(*answer, "message", "ntfy refused the test ping.")));
  }));
}

}  // namespace elvane
