// The endpoints of quick add, one line each (route_table.h).
#include "server/api/api_routes.h"

namespace elvane::server {

void addQuickAddRoutes(RouteTable& routes, Service& s) {
  routes.add("POST", "/v1/quick-add", true, [&s](const RouteCall& c) { return s.quickAdd(c.body); });
}

}  // namespace elvane::server
