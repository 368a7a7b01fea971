// The endpoints of the writes that carry changes to calendar servers and of the decisions on
// those that failed, one line each (route_table.h).
#include "server/api/api_routes.h"

namespace elvane::server {

void addCalDavRoutes(RouteTable& routes, Service& s) {
  routes.add("GET", "/v1/writes", false, [&s](const RouteCall&) { return s.listWrites(); });
  routes.add("POST", "/v1/writes/([^/]+)/retry", true,
             [&s](const RouteCall& c) { return s.decideWrite(c.param(1), true); }, Waits::OnNetwork);
  routes.add("POST", "/v1/writes/([^/]+)/cancel", true,
             [&s](const RouteCall& c) { return s.decideWrite(c.param(1), false); }, Waits::OnNetwork);
}

}  // namespace elvane::server
