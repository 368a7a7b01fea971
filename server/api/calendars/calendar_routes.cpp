// The endpoints of calendars, one line each (route_table.h).
#include "server/api/api_routes.h"

namespace elvane::server {

void addCalendarRoutes(RouteTable& routes, Service& s) {
  routes.add("PATCH", "/v1/calendars/([^/]+)", true,
             [&s](const RouteCall& c) { return s.patchCalendar(c.param(1), c.body); });
  routes.add("POST", "/v1/calendars/([^/]+)/default-write-target", true,
             [&s](const RouteCall& c) { return s.setDefaultWriteTarget(c.param(1)); });
}

}  // namespace elvane::server
