// The operations of events' endpoints that are written over the service's
// state (Service::impl(), service_impl.h) and called from event_routes.cpp;
// a new endpoint of events is declared here. Service's members of the same
// names call these for the tests, benches and the fuzzer.
#pragma once

#include <optional>
#include <string>

#include "client/core/json.h"
#include "server/api/api_answer.h"
#include "server/api/request_values.h"
#include "server/api/service.h"

namespace elvane::server {

// PATCH /v1/events/{id}: the change made and committed. An event of a calendar server
// is then sent to it by the answer's rest, which answers the event as it is afterwards.
StagedAnswer patchEvent(Service::Impl& s, const std::string& id, const Query& query, const Json& body);
// DELETE /v1/events/{id}, the same way (204 either way).
StagedAnswer deleteEvent(Service::Impl& s, const std::string& id, const Query& query);

// Why an event of this calendar may not be changed here (unknown, read-only at its provider or
// not writable in Elvane), if it may not.
std::optional<ApiAnswer> refuseCalendarWrite(const std::optional<Json>& calendar);

}  // namespace elvane::server
