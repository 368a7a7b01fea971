// The quick-add parser the server reads committed lines with: the client's
// own `parseQuickAdd`, its result given as JSON (the result record's fields:
// `title`, `due`, `recurrence`, `rrule`, `project`, `calendarId`, `priority`,
// `dependencies`, `nag`, `warnings`, …), or an Error with the reason when the
// parser could not read the line. Empty when the build has no parser.
#pragma once

#include "server/api/service.h"

namespace elvane::server {

QuickAddParser builtinQuickAddParser();

}  // namespace elvane::server
