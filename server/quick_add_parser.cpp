/*
 * Supplies the built-in quick-add parser, a QuickAddParser made from empty braces.
 */
#include "server/quick_add_parser.h"

namespace elvane::server {

QuickAddParser builtinQuickAddParser() { return {}; }

}  // namespace elvane::server
