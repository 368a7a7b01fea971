#include "server/api/quick_add/quick_add_parser.h"

#ifdef ELVANE_SERVER_HAS_QUICKADD
#include <exception>

#include "client/nl/quick_add.h"
#endif

namespace elvane::server {

#ifdef ELVANE_SERVER_HAS_QUICKADD

QuickAddParser builtinQuickAddParser() {
  return [](const std::string& text, const std::string& nowIso, const std::string& timeZone,
            const Json& calendars) -> Result<Json> {
    nl::QuickAddOptions options;
    options.now = nowIso;
    options.timeZone = timeZone;
    for (const Json& c : calendars) options.calendars.push_back({c.value("id", ""), c.value("name", "")});
    try {
      return nl::parseQuickAdd(std::string_view(text), options).toJson();
    } catch (const std::exception& e) {
      return fail("unreadable", e.what());
    }
  };
}

#else

QuickAddParser builtinQuickAddParser() { return {}; }

#endif

}  // namespace elvane::server
