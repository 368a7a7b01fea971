/*
 * Builds the record in one initializer list purely from its arguments: it reads no clock and makes
 * no id, so equal arguments give equal records.
 */
#include "client/core/task_record.h"

namespace elvane {

// Arguments are stored unchecked, even when empty. Unset fields are present as null, not left out,
// but notes starts as an empty string; created_at and updated_at begin equal.
Json defaultTaskRecord(const std::string& id, const std::string& title, const std::string& now) {
  return Json{{"id", id},
              {"title", title},
              {"notes", ""},
              {"project", nullptr},
              {"priority", 4},
              {"due_at", nullptr},
              {"due_date", nullptr},
              {"rrule", nullptr},
              {"recurrence_mode", nullptr},
              {"repeat_every", nullptr},
              {"status", "open"},
              {"completed_at", nullptr},
              {"target_calendar_id", nullptr},
              {"time_block", nullptr},
              {"nag_policy", Json{{"preset", "default"}}},
              {"deadline", nullptr},
              {"version", 1},
              {"urgency", nullptr},
              {"next_nag_at", nullptr},
              {"has_orphaned_dependency", false},
              {"created_at", now},
              {"updated_at", now}};
}

}  // namespace elvane
