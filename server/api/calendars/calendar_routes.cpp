// The endpoints of calendars, their accounts and the writes that failed to reach them, one line each (route_table.h).
#include "server/api/api_routes.h"

namespace elvane::server {

void addCalendarRoutes(RouteTable& routes, Service& s) {
  routes.add("PATCH", "/v1/calendars/([^/]+)", true,
             [&s](const RouteCall& c) { return s.patchCalendar(c.param(1), c.body); });
  routes.add("POST", "/v1/calendars/([^/]+)/default-write-target", true,
             [&s](const RouteCall& c) { return s.setDefaultWriteTarget(c.param(1)); });
  routes.add("GET", "/v1/accounts", false, [&s](const RouteCall&) { return s.listAccounts(); });
  routes.add("POST", "/v1/accounts/connect", true,
             [&s](const RouteCall& c) { return s.connectAccount(c.body); });
  routes.add("POST", "/v1/accounts/([^/]+)/sync", true,
             [&s](const RouteCall& c) { return s.syncAccount(c.param(1)); });
  routes.add("DELETE", "/v1/accounts/([^/]+)", true,
             [&s](const RouteCall& c) { return s.deleteAccount(c.param(1)); });
  routes.add("GET", "/v1/writes", false, [&s](const RouteCall&) { return s.listWrites(); });
  routes.add("POST", "/v1/writes/([^/]+)/retry", true,
             [&s](const RouteCall& c) { return s.decideWrite(c.param(1), true); });
  routes.add("POST", "/v1/writes/([^/]+)/cancel", true,
             [&s](const RouteCall& c) { return s.decideWrite(c.param(1), false); });
}

}  // namespace elvane::server
