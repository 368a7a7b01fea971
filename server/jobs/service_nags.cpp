// Nags and the digest, the service's side: each open task's next ping planned
// into its record (`next_nag_at`) and the nags table, the rounds the scheduler
// sends, and what ntfy made of them.
//
// The nags table keeps, per task, the planned ping (next_ms, indexed, so a
// round reads only what is due) and the last ping sent (its due instant and
// slot), so a restart neither loses a planned ping nor repeats a sent one. The
// settings keep "delivery" (last_sent_at, last_error, and refused after a 401
// or 403 until the ntfy settings change) and "digest_sent" (the last day a
// digest went out for).
#include <algorithm>
#include <unordered_map>

#include "server/api/service.h"
#include "server/api/service_impl.h"
#include "server/jobs/nag_messages.h"
#include "server/jobs/user_clock.h"

namespace elvane::server {
namespace {

NagSubject subjectOf(const Json& task) {
  NagSubject subject;
  subject.open = task.value("status", "") == "open";
  if (task["deadline"].is_string()) subject.deadline = parseInstant(task["deadline"].get<std::string>());
  if (!task["due_at"].is_string() && task["due_date"].is_string())
    subject.dueDate = parseDate(task["due_date"].get<std::string>());
  const Json& nag = task["nag_policy"];
  subject.preset = nagPresetNamed(nag.is_object() ? nag.value("preset", "default") : "default");
  return subject;
}

// A task's row of the nags table.
struct NagRow {
  std::optional<Millis> next;
  std::optional<SentPing> sent;
};

NagRow nagRowOf(const Statement& s) {
  NagRow row;
  if (!s.isNull(1)) row.next = s.integer(1);
  if (!s.isNull(3)) row.sent = SentPing{s.integer(2), static_cast<int>(s.integer(3))};
  return row;
}

NagRow nagRow(Database& db, const std::string& taskId) {
  Statement s = db.prepare("SELECT task_id, next_ms, sent_due_ms, sent_slot FROM nags WHERE task_id = ?1");
  s.bind(1, taskId);
  return s.step() ? nagRowOf(s) : NagRow{};
}

std::unordered_map<std::string, NagRow> allNagRows(Database& db) {
  std::unordered_map<std::string, NagRow> rows;
  Statement s = db.prepare("SELECT task_id, next_ms, sent_due_ms, sent_slot FROM nags");
  while (s.step()) rows.emplace(s.text(0), nagRowOf(s));
  return rows;
}

void storeNextPing(Database& db, const std::string& taskId, const std::optional<Millis>& at) {
  if (at) {
    db.prepare("INSERT INTO nags (task_id, next_ms) VALUES (?1, ?2) "
               "ON CONFLICT (task_id) DO UPDATE SET next_ms = excluded.next_ms")
        .bind(1, taskId)
        .bind(2, *at)
        .run();
    return;
  }
  db.prepare("UPDATE nags SET next_ms = NULL WHERE task_id = ?1").bind(1, taskId).run();
}

Json deliveryState(RecordStore& records) {
  Json d = records.setting("delivery").value_or(Json::object());
  return Json{{"last_sent_at", d.value("last_sent_at", Json(nullptr))},
              {"last_error", d.value("last_error", Json(nullptr))},
              {"refused", d.value("refused", false)}};
}

void recordOutcome(RecordStore& records, const NtfyOutcome& outcome, const std::string& at) {
  Json d = deliveryState(records);
  if (outcome.ok()) {
    d["last_sent_at"] = at;
    d["last_error"] = nullptr;
    d["refused"] = false;
  } else {
    d["last_error"] = outcome.message;
    if (outcome.failure == NtfyFailure::Auth) d["refused"] = true;
  }
  records.putSetting("delivery", d);
}

}  // namespace

Json deliveryAnswer(RecordStore& records) {
  Json d = deliveryState(records);
  d.erase("refused");
  return d;
}

NagSettings Service::Impl::nagSettings() {
  Json user = records.setting("user").value_or(Json::object());
  NagSettings settings{zoneOf(user), std::nullopt};
  if (const Json& quiet = user["quiet_hours"]; quiet.is_object()) {
    std::optional<int> start = minutesOfDay(quiet.value("start", ""));
    std::optional<int> end = minutesOfDay(quiet.value("end", ""));
    if (start && end) settings.quietHours = QuietHours{*start, *end};
  }
  return settings;
}

namespace {

// Plans the task from its row; stores the row only when the planned ping moved.
std::optional<PlannedPing> planFromRow(Database& db, Json& task, const NagRow& row, const NagSettings& settings,
                                       Millis now) {
  std::optional<PlannedPing> plan = planNextPing(subjectOf(task), settings, row.sent, now);
  std::optional<Millis> at = plan ? std::optional<Millis>(plan->at) : std::nullopt;
  task["next_nag_at"] = at ? Json(formatInstant(*at)) : Json(nullptr);
  if (at != row.next) storeNextPing(db, task.value("id", ""), at);
  return plan;
}

}  // namespace

std::optional<PlannedPing> Service::Impl::planNag(Json& task, const NagSettings& settings) {
  return planFromRow(db, task, nagRow(db, task.value("id", "")), settings, now());
}

void Service::Impl::planAllNags(bool zoneChanged) {
  NagSettings settings = nagSettings();
  std::unordered_map<std::string, NagRow> rows = allNagRows(db);
  Millis at = now();
  for (const Json& task : records.listWhere("task", "$.status", "open")) {
    // A new zone moves the local times that deadlines are read in too.
    if (zoneChanged) {
      refreshTask(task.value("id", ""));
      continue;
    }
    Json next = task;
    auto row = rows.find(task.value("id", ""));
    planFromRow(db, next, row == rows.end() ? NagRow{} : row->second, settings, at);
    if (next["next_nag_at"] != task["next_nag_at"]) putVersioned("task", task, next);
  }
}

void Service::Impl::notificationsChanged(const Json& before, const Json& after, bool ntfyGiven) {
  if (ntfyGiven) {
    // New ntfy settings: whatever ntfy refused before is for them to try afresh.
    Json d = deliveryState(records);
    d["refused"] = false;
    d["last_error"] = nullptr;
    records.putSetting("delivery", d);
  }
  // A digest turned on starts with the next one to come, not one missed while it was off:
  // the day before that counts as sent.
  bool wasOn = before["digest"].is_object() && before["digest"].value("enabled", false);
  const Json& digest = after["digest"];
  std::optional<int> minute = digest.is_object() ? minutesOfDay(digest.value("time", "")) : std::nullopt;
  if (minute && digest.value("enabled", false) && !wasOn) {
    PlannedDigest next = planNextDigest(*minute, userZone(), std::nullopt, now());
    records.putSetting("digest_sent", formatDate(addDays(next.day, -1)));
  }
}

namespace {

std::optional<NtfyTarget> ntfyTargetIn(RecordStore& records) {
  Json settings = records.setting("notifications").value_or(Json::object());
  const Json& ntfy = settings["ntfy"];
  if (!ntfy.is_object() || !ntfy["base_url"].is_string() || !ntfy["topic"].is_string()) return std::nullopt;
  return NtfyTarget{ntfy["base_url"].get<std::string>(), ntfy["topic"].get<std::string>(),
                    records.secret("ntfy_token")};
}

// Whether pings go out: ntfy is set and has not refused the topic or token.
bool delivering(RecordStore& records) {
  return !deliveryState(records)["refused"].get<bool>() && ntfyTargetIn(records);
}

}  // namespace

std::optional<NtfyTarget> Service::Impl::ntfyTarget() { return ntfyTargetIn(records); }

DigestDay Service::Impl::digestDay(const CivilDate& day, const NagSettings& settings) {
  UserClock clock(settings.zone);
  Millis start = clock.at(day, 0);
  Millis end = clock.at(addDays(day, 1), 0);
  Millis at = now();
  DigestDay out{day, {}, {}};
  for (const Json& e : records.eventsBetween(start, end)) {
    if (e.value("status", "") == "cancelled" || !calendarIsRead(e.value("calendar_id", ""))) continue;
    bool allDay = e.value("all_day", false);
    Millis begins = instantOf(e, "start_at");
    out.events.push_back({e.value("id", ""), e.value("title", ""), begins, allDay});
  }
  for (const Json& t : records.listWhere("task", "$.status", "open")) {
    std::optional<Millis> due = nagDueInstant(subjectOf(t), settings.zone);
    if (!due || *due >= end) continue;
    out.tasks.push_back({t.value("id", ""), t.value("title", ""), *due, *due < at});
  }
  std::sort(out.tasks.begin(), out.tasks.end(), [](const auto& a, const auto& b) { return a.due < b.due; });
  return out;
}

// The API: the delivery state rides on the settings; the test ping.

ApiAnswer Service::testNotification() {
  std::optional<NtfyTarget> target;
  {
    std::scoped_lock guard(impl_->lock);
    target = impl_->ntfyTarget();
  }
  if (!target)
    return errorAnswer(409, "ntfy_not_set", "ntfy is off", "Set an ntfy server and topic first, then send a test.");
  NtfyOutcome outcome = publishToNtfy(*target, testPing());
  return impl_->inBatch([&]() -> ApiAnswer {
    recordOutcome(impl_->records, outcome, impl_->nowIso());
    std::string message = outcome.ok() ? "ntfy accepted the test ping."
                                       : "ntfy refused the test ping: " + outcome.message;
    if (outcome.failure == NtfyFailure::Network) message = "The test ping failed: " + outcome.message;
    return ApiAnswer{200, Json{{"ok", outcome.ok()},
                               {"status", outcome.status != 0 ? Json(outcome.status) : Json(nullptr)},
                               {"message", message},
                               {"delivery", deliveryAnswer(impl_->records)}}};
  });
}

// The scheduler's side.

NagRound Service::dueNags() {
  NagRound round;
  // The scheduler comes after every commit: while nothing can be sent, a read of the last
  // commit says so without joining the writes.
  if (!impl_->reading([](RecordStore& records) { return delivering(records); })) return round;
  impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    if (!deliveryState(s.records)["refused"].get<bool>()) round.target = s.ntfyTarget();
    if (!round.target) return ApiAnswer{200, nullptr};
    Millis now = s.now();
    NagSettings settings = s.nagSettings();

    // 1. Tasks whose planned ping has come, planned again with the time now: a
    //    stale one gives way to the next, a task done meanwhile has none.
    std::vector<std::string> dueIds;
    Statement due = s.db.prepare("SELECT task_id FROM nags WHERE next_ms <= ?1 ORDER BY next_ms");
    due.bind(1, now);
    while (due.step()) dueIds.push_back(due.text(0));
    for (const std::string& id : dueIds) {
      std::optional<Json> task = s.records.get("task", id);
      if (!task) {
        s.db.prepare("UPDATE nags SET next_ms = NULL WHERE task_id = ?1").bind(1, id).run();
        continue;
      }
      Json next = *task;
      std::optional<PlannedPing> plan = s.planNag(next, settings);
      s.putVersioned("task", *task, next);
      if (!plan || plan->at > now) continue;
      round.due.push_back(DueNag{DueNag::Kind::Task, id, SentPing{plan->due, plan->slot}, {},
                                 taskPing(id, next.value("title", ""), *plan, settings.zone)});
    }

    // 2. The digest, when today's has come.
    std::optional<Millis> digestNext;
    Json digestSettings = s.records.setting("notifications").value_or(Json::object())["digest"];
    std::optional<int> minute =
        digestSettings.is_object() ? minutesOfDay(digestSettings.value("time", "")) : std::nullopt;
    if (minute && digestSettings.value("enabled", false)) {
      Json sent = s.records.setting("digest_sent").value_or(Json(nullptr));
      std::optional<CivilDate> lastDay = sent.is_string() ? parseDate(sent.get<std::string>()) : std::nullopt;
      PlannedDigest planned = planNextDigest(*minute, settings.zone, lastDay, now);
      if (planned.at <= now) {
        std::optional<NtfyMessage> message =
            digest(s.digestDay(planned.day, settings), settings.zone, digestSettings.value("send_when_empty", false));
        if (message)
          round.due.push_back(DueNag{DueNag::Kind::Digest, {}, {}, planned.day, *message});
        else
          s.records.putSetting("digest_sent", formatDate(planned.day));  // an empty day: nothing to say
        planned = planNextDigest(*minute, settings.zone, planned.day, now);
      }
      digestNext = planned.at;
    }

    // 3. When the next one after these falls due.
    Statement next = s.db.prepare("SELECT MIN(next_ms) FROM nags WHERE next_ms > ?1");
    next.bind(1, now);
    if (next.step() && !next.isNull(0)) round.nextAt = next.integer(0);
    if (digestNext) round.nextAt = round.nextAt ? std::min(*round.nextAt, *digestNext) : *digestNext;
    return ApiAnswer{200, nullptr};
  });
  return round;
}

void Service::recordNag(const DueNag& nag, const NtfyOutcome& outcome) {
  impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    recordOutcome(s.records, outcome, s.nowIso());
    // Sent, or refused for what it says (trying it again cannot help): done with.
    if (!outcome.ok() && outcome.failure != NtfyFailure::Refused) return ApiAnswer{200, nullptr};
    if (nag.kind == DueNag::Kind::Digest) {
      s.records.putSetting("digest_sent", formatDate(nag.day));
      return ApiAnswer{200, nullptr};
    }
    s.db.prepare("INSERT INTO nags (task_id, sent_due_ms, sent_slot, sent_ms) VALUES (?1, ?2, ?3, ?4) "
                 "ON CONFLICT (task_id) DO UPDATE SET sent_due_ms = excluded.sent_due_ms, "
                 "sent_slot = excluded.sent_slot, sent_ms = excluded.sent_ms")
        .bind(1, nag.taskId)
        .bind(2, nag.ping.due)
        .bind(3, nag.ping.slot)
        .bind(4, s.now())
        .run();
    if (std::optional<Json> task = s.records.get("task", nag.taskId)) {
      Json next = *task;
      s.planNag(next, s.nagSettings());
      s.putVersioned("task", *task, next);
    }
    return ApiAnswer{200, nullptr};
  });
}

}  // namespace elvane::server
