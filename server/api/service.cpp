#include "server/api/service.h"

#include <malloc.h>

#include <algorithm>

#include "server/api/service_impl.h"
#include "server/store/tokens.h"

namespace elvane::server {

bool Caller::canWrite() const {
  return std::find(scopes.begin(), scopes.end(), "write") != scopes.end() ||
         std::find(scopes.begin(), scopes.end(), "admin") != scopes.end();
}

Service::Impl::Impl(Database database, ServiceOptions opts)
    : db(std::move(database)),
      records((db.migrate(), db), opts.clock),
      options(std::move(opts)),
      readers(db.path()),
      checkpoints(db),
      commits(db, lock,
              {.began = [this] { records.holdTitles(); },
               .beforeCommit = [this] { beforeCommit(); },
               .afterCommit = [this] { afterCommit(); },
               .abandoned =
                   [this] {
                     records.takeLoggedCount();
                     records.dropHeldTitles();
                   }}) {
  if (!isKnownZone(options.timeZone)) options.timeZone = "UTC";
  if (!records.setting("user")) {
    records.putSetting("user", Json{{"display_name", options.displayName},
                                    {"timezone", options.timeZone},
                                    {"quiet_hours", nullptr}});
  }
  if (!records.setting("notifications")) {
    records.putSetting(
        "notifications",
        Json{{"ntfy", nullptr},
             {"digest", Json{{"enabled", false}, {"time", "07:30"}, {"send_when_empty", false}}}});
  }
  if (records.list("account").empty()) {
    std::string at = nowIso();
    records.put("account", "local",
                Json{{"id", "local"},
                     {"provider", "local"},
                     {"display_name", "On this server"},
                     {"external_account_id", "local"},
                     {"status", "active"},
                     {"last_synced_at", at},
                     {"last_error", nullptr}});
  }
  records.takeLoggedCount();
}

std::string Service::Impl::zoneOf(const Json& user) {
  auto zone = user.find("timezone");
  return zone != user.end() && zone->is_string() ? zone->get<std::string>() : "UTC";
}

std::string Service::Impl::userZone() { return zoneOf(records.setting("user").value_or(Json::object())); }

std::string Service::Impl::newUuid7Text() { return newUuid7(now()); }

namespace {
// Deletes dropped from the change log per committed batch: enough to keep up with any rate of
// deletes, few enough that no commit waits on it.
constexpr int kTombstonesPerBatch = 256;
}  // namespace

void Service::Impl::beforeCommit() {
  records.releaseTitles();
  if (records.loggedCount() == 0) return;
  records.dropTombstones(now() - options.tombstoneRetention, kTombstonesPerBatch);
}

void Service::Impl::afterCommit() { records.takeLoggedCount(); }

Service::Service(Database db, ServiceOptions options)
    : impl_(std::make_unique<Impl>(std::move(db), std::move(options))) {
  // Each thread that allocates would otherwise get an allocator arena of its own that keeps
  // the peak of its largest request (a large feed read) for good; four are plenty here.
  mallopt(M_ARENA_MAX, 4);
}

Service::~Service() = default;

Millis Service::now() { return impl_->now(); }

std::int64_t Service::databaseWork() {
  std::scoped_lock guard(impl_->lock);
  return impl_->db.workDone() + impl_->readers.workDone();
}

}  // namespace elvane::server
