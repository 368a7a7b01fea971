// The endpoints of the change feed and search, one line each (route_table.h).
#include "server/api/api_routes.h"

namespace elvane::server {

void addFeedRoutes(RouteTable& routes, Service& s) {
  routes.add("GET", "/v1/sync", false, [&s](const RouteCall& c) { return s.sync(c.query); });
  routes.add("GET", "/v1/search", false, [&s](const RouteCall& c) { return s.search(c.query); });
}

}  // namespace elvane::server
