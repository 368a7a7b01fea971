// The operations of tasks' endpoints that are written over the service's state
// (Service::impl(), service_impl.h) and called from task_routes.cpp; a new endpoint of
// tasks is declared here.
#pragma once

#include <string>

#include "client/core/json.h"
#include "server/api/api_answer.h"
#include "server/api/service.h"

namespace elvane::server {

// PATCH /v1/tasks/{id}: a new title, due (`due_at` or `due_date`, either clearing the other;
// null clears it) or `target_calendar_id` (null: none). The task's block follows.
ApiAnswer patchTask(Service::Impl& s, const std::string& id, const Json& body);
// DELETE /v1/tasks/{id}: the task and its block go (204).
ApiAnswer deleteTask(Service::Impl& s, const std::string& id);

}  // namespace elvane::server
