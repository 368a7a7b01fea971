// The quick-add parser the server reads lines with: the client's own
// `parseQuickAdd`, its typed result given as a QuickAddLine, or an Error with
// the reason when it could not read the line. Empty when the build has no
// parser.
#pragma once

#include "server/api/quick_add/quick_add_line.h"

namespace elvane::server {

QuickAddParser builtinQuickAddParser();

}  // namespace elvane::server
