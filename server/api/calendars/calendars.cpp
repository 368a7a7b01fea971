// Calendars: reading and writing switched on or off, and the default write target.
#include "server/api/service_impl.h"

namespace elvane::server {

// Switches reading and writing of a stored calendar on or off, and moves the default-write-target
// flag between calendars. Both methods do their lookup, role check and writes inside one inBatch
// call, and store through putVersioned, so a request that changes nothing leaves the version
// alone.
ApiAnswer Service::patchCalendar(const std::string& id, const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  std::optional<bool> read = boolField(body, "read_enabled");
  std::optional<bool> writable = boolField(body, "writable");
  if (!read && !writable) return invalid("Send read_enabled or writable as true or false.");
  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::optional<Json> calendar = s.records.get("calendar", id);
    if (!calendar) return notFound("The calendar");
    std::string role = calendar->value("access_role", "owner");
    // The role is checked just when writing is being switched on; writable false goes through for
    // a reader or freebusy calendar.
    if (writable && *writable && (role == "reader" || role == "freebusy"))
      return errorAnswer(422, "calendar_read_only", "Calendar is read-only",
                         "The calendar provider doesn't allow writing to this calendar.");
    Json next = *calendar;
    if (read) next["read_enabled"] = *read;
    if (writable) next["writable"] = *writable;
    s.putVersioned("calendar", *calendar, next);
    return ApiAnswer{200, *s.records.get("calendar", id)};
  });
}

ApiAnswer Service::setDefaultWriteTarget(const std::string& id) {
  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::optional<Json> chosen = s.records.get("calendar", id);
    if (!chosen) return notFound("The calendar");
    std::string role = chosen->value("access_role", "owner");
    if (role == "reader" || role == "freebusy")
      return errorAnswer(422, "calendar_read_only", "Calendar is read-only",
                         "The calendar provider doesn't allow writing to this calendar.");
    for (const Json& calendar : s.records.list("calendar")) {
      Json next = calendar;
      // The flag is worked out for each calendar instead of being set on one, which clears the old
      // target in the same batch.
      next["is_default_write_target"] = calendar["id"] == Json(id);
      s.putVersioned("calendar", calendar, next);
    }
    return ApiAnswer{204, nullptr};
  });
}

}  // namespace elvane::server
