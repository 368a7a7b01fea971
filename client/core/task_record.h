// The record of a new task as the server creates it: every field a task
// record carries, at its default (an open task of priority 4, no dates, no
// recurrence, the default nag preset, version 1, created and updated at now).
//
//   Json task = defaultTaskRecord("t1", "Pack", "2026-03-03T09:00:00.000Z");
//   task["due_at"] = "2026-03-04T17:00:00.000Z";
//
// One shape for every place that builds one, in the server's field order.
#pragma once

#include <string>

#include "client/core/json.h"

namespace elvane {

Json defaultTaskRecord(const std::string& id, const std::string& title, const std::string& now);

}  // namespace elvane
