// Writes that failed to reach a calendar provider, and the decisions on them.
#include "server/api/service_impl.h"

namespace elvane::server {

ApiAnswer Service::listWrites() {
  std::scoped_lock guard(impl_->lock);
  Json items = Json::array();
  for (Json& w : impl_->records.list("write")) {
    // A write still on its way is not waiting for a decision; what it sends stays inside.
    if (w.value("state", "") == "pending") continue;
    w.erase("ops");
    w.erase("account_id");
    items.push_back(std::move(w));
  }
  return listAnswer(items);
}

ApiAnswer Service::decideWrite(const std::string& id, bool retry) {
  bool toCalendarServer = false;
  {
    std::scoped_lock guard(impl_->lock);
    std::optional<Json> write = impl_->records.get("write", id);
    toCalendarServer = write && hasField(*write, "ops");
  }
  if (toCalendarServer) return impl_->decideCalendarWrite(id, retry);
  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::optional<Json> write = s.records.get("write", id);
    if (!write) return notFound("The write");
    // Calendars of this server take every write, so a retry always lands; a cancel keeps
    // the calendar's version, which for stored calendars is what the server already holds.
    s.records.remove("write", id);
    std::string eventId = write->value("event_id", "");
    if (std::optional<Json> event = s.records.get("event", eventId)) {
      Json next = *event;
      next["push_state"] = nullptr;
      s.putVersioned("event", *event, next);
    }
    return ApiAnswer{200, Json{{"id", id}, {"decision", retry ? "retry" : "cancel"}}};
  });
}

void Service::recordFailedWrite(const std::string& eventId, const std::string& kind, const std::string& state,
                                const std::string& message) {
  impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::string id = s.newId();
    s.records.put("write", id,
                  Json{{"id", id},
                       {"kind", kind},
                       {"event_id", eventId},
                       {"state", state},
                       {"error", Json{{"message", message}}},
                       {"created_at", s.nowIso()}});
    if (std::optional<Json> event = s.records.get("event", eventId)) {
      Json next = *event;
      next["push_state"] = "failed";
      s.putVersioned("event", *event, next);
    }
    return ApiAnswer{201, nullptr};
  });
}

}  // namespace elvane::server
