// Mutations: every change a screen asks of the server.
//
// Each operation sends its request(s), marks POST and PATCH with a fresh
// Idempotency-Key, decides what the store shows meanwhile, and completes once
// with a plain value. Refusals never escape as exceptions: they give false, no
// record, or a Result whose Error has a ready-to-show message (requestError).
//
// Optimistic operations (createTask, completeTask, patchCalendar,
// setDefaultWriteTarget, dismissDependency, setRuleActive) change the store at
// once under a key K (also the request's Idempotency-Key) and mark the touched
// ids pending; when the answer comes they settle K (rolling the local change
// back on refusal, then replaying server changes held back meanwhile) and only
// then apply the server's record, so the answer is what the store keeps.
// The other operations change the store only after a successful answer.
//
// No answer at all. When a request gets no usable answer (the network failed
// or a success body could not be read) the operation ends without a value:
// `done` receives std::nullopt. An optimistic operation first settles its
// change as failed (rollback and release) — except a task's completion made
// without a connection, which waits: the task stays completed and pending in
// the store, and sendWaiting() (the shell calls it when sync is live again)
// sends it once more under its own key, so the server completes it once.
//
//   Mutations mutations(api, store);
//   mutations.completeTask(taskId, [](std::optional<bool> ok) {});
//   mutations.editEvent(id, {{"title", "Dentist"}}, "this", [this](std::optional<Result<void>> r) {
//     if (r && !*r) showAlert(r->error().message);
//   });
//
// Several operations may be in flight together; each has its own key. Destroying
// the Mutations object drops the operations in flight: their `done` is not
// called and they no longer touch the store. That holds also when a store
// listener destroys it while an answer is being applied. The api and the store must
// outlive it. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/api_client.h"
#include "client/core/api_error.h"
#include "client/core/json.h"
#include "client/core/lifetime_guard.h"
#include "client/core/store.h"

namespace elvane {

// Completion of an operation: a value, or none when the request got no answer at all.
template <typename T>
using MutationDone = std::function<void(std::optional<T>)>;

struct AttachRequest {
  std::string anchorEventId;
  std::string title;
  std::string leadTime;         // ISO 8601 duration, "P2D"
  std::string nag = "default";  // "default" or "daily-until-done"
};

struct RuleForm {
  std::string name;
  std::vector<std::string> keywords;
  std::vector<std::string> calendarIds;  // empty: all calendars
  std::string taskTitle;
  std::string leadTime;
  std::string nag = "default";
  bool applyToExisting = false;
};

struct ConnectRequest {
  std::string provider;  // "caldav", "ics", "google", "microsoft"
  // "caldav"
  std::string flavor;
  std::string serverUrl;
  std::string username;
  std::string password;
  // "ics"
  std::string url;
  std::string name;  // sent only when not empty
  // "google", "microsoft"
  std::string returnTo;
};

// What connecting an account started: a sign-in to continue in the browser
// at url ("redirect"), or the linked account itself ("linked").
struct AccountLink {
  std::string kind;  // "redirect" or "linked"
  std::string url;   // for "redirect"

  bool operator==(const AccountLink&) const = default;
};

struct NotificationForm {
  std::string ntfyBaseUrl;
  std::string ntfyTopic;
  std::string ntfyToken;
  bool digestEnabled = false;
  std::string digestTime;  // HH:MM
  bool digestWhenEmpty = false;
  bool quietOn = false;
  std::string quietStart;  // HH:MM
  std::string quietEnd;    // HH:MM
};

// The rule fields of a new rule (also the body of the rule test), in the order
// the server documents them: name, match, active, backfill_days, calendar_ids,
// tasks, apply_to_existing. An empty name takes the task title.
Json ruleFields(const RuleForm& form);

// The body of the notification settings: `ntfy` (null when the topic is blank
// after trimming; `token` only when one was typed) and `digest`.
Json notificationFields(const NotificationForm& form);

// The task record the client builds for a new task: the given fields over
// defaultTaskRecord (task_record.h), `deadline` = `due_at`.
Json newTaskRecord(const std::string& id, const Json& fields, const std::string& now);

class Mutations {
 public:
  Mutations(ApiClient& api, EntityStore& store);
  Mutations(const Mutations&) = delete;
  Mutations& operator=(const Mutations&) = delete;
  ~Mutations();

  // Optimistic operations.

  // POST /v1/tasks with the fields (at least `title`) and a new `id`. Gives
  // the server's task record, or null when refused or answered without one.
  void createTask(Json fields, MutationDone<Record> done);
  // POST /v1/tasks/{id}/complete; the task shows completed at once. Without
  // a connection it waits (see above); done runs once it has an answer.
  void completeTask(const std::string& taskId, MutationDone<bool> done);
  // Sends every completion that waits for a connection, each under its own key.
  void sendWaiting();
  // Completions waiting for a connection.
  std::size_t waiting() const { return waiting_.size(); }
  // PATCH /v1/calendars/{id} with one field, `read_enabled` or `writable`.
  void patchCalendar(const std::string& calendarId, Json patch, MutationDone<bool> done);
  // POST /v1/calendars/{id}/default-write-target; every calendar's flag flips at once.
  void setDefaultWriteTarget(const std::string& calendarId, MutationDone<bool> done);
  // PATCH /v1/dependencies/{id} {state: "dismissed"}.
  void dismissDependency(const std::string& dependencyId, MutationDone<bool> done);
  // PATCH /v1/trigger-rules/{id} {active}.
  void setRuleActive(const std::string& ruleId, bool active, MutationDone<bool> done);

  // Operations that change the store after the answer.

  // createTask, then (only when it gave a record) POST /v1/dependencies.
  void attachDependency(const AttachRequest& request, MutationDone<bool> done);
  void createRule(const RuleForm& form, MutationDone<bool> done);
  void deleteRule(const std::string& ruleId, MutationDone<bool> done);
  // PATCH /v1/events/{id}?scope= with `title`, `location` and, for timed
  // events, `start_at`, `end_at`. Needs the event record in the answer.
  void editEvent(const std::string& eventId, Json changes, const std::string& scope,
                 MutationDone<Result<void>> done);
  void deleteEvent(const std::string& eventId, const std::string& scope, MutationDone<Result<void>> done);
  void saveEventNotes(const std::string& eventId, const std::string& notes, MutationDone<Result<void>> done);
  void connectAccount(const ConnectRequest& request, MutationDone<Result<AccountLink>> done);
  void syncAccount(const std::string& accountId, MutationDone<bool> done);
  void disconnectAccount(const std::string& accountId, MutationDone<Result<void>> done);
  // "retry" retries the write; any other decision cancels it.
  void decideWrite(const std::string& writeId, const std::string& decision, MutationDone<Result<void>> done);
  // PATCH /v1/notification-settings, then (only when that succeeded) PATCH /v1/me {quiet_hours}.
  void saveNotificationSettings(const NotificationForm& form, MutationDone<Result<void>> done);
  // Has the server send a test ping with its saved ntfy settings: ok when ntfy took
  // it, else why not (the server's words, or the refused request's message).
  void sendTestPing(MutationDone<Result<void>> done);

 private:
  struct Optimistic;
  void runOptimistic(Optimistic op, MutationDone<bool> done);
  // Steps 3 to 5 of runOptimistic, for its key.
  void sendOptimistic(std::shared_ptr<const Optimistic> op, const std::string& key, MutationDone<bool> done);
  // Wraps an API callback so that it does nothing once this object is gone.
  ApiCallback guarded(std::function<void(const ApiResponse&)> fn);
  void createTaskWithId(const std::string& id, Json fields, MutationDone<Record> done);
  // Give one change to the store; false when a listener destroyed this object meanwhile.
  bool applyUpsert(const char* entityType, const std::string& id, const Json& record);
  bool applyDelete(const char* entityType, const std::string& id);

  struct Waiting {
    std::shared_ptr<const Optimistic> op;
    std::string key;
    MutationDone<bool> done;
  };

  ApiClient& api_;
  EntityStore& store_;
  std::vector<Waiting> waiting_;
  LifetimeGuard guard_;
};

}  // namespace elvane
