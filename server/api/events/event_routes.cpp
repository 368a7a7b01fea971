// The endpoints of events, one line each (route_table.h).
#include "server/api/api_routes.h"
#include "server/api/events/events.h"

namespace elvane::server {

// Binds the event URLs to their handlers. Patching and deleting an event go through addStaged to
// the free functions of events.h, since their StagedAnswer may carry a second step to run after
// the batch; the other routes answer in one step through Service's members.
void addEventRoutes(RouteTable& routes, Service& s) {
  routes.add("GET", "/v1/events", false, [&s](const RouteCall& c) { return s.listEvents(c.query); });
  routes.add("GET", "/v1/events/([^/]+)", false, [&s](const RouteCall& c) { return s.getEvent(c.param(1)); });
  routes.addStaged("PATCH", "/v1/events/([^/]+)", true,
                   [&s](const RouteCall& c) { return patchEvent(s.impl(), c.param(1), c.query, c.body); });
  routes.addStaged("DELETE", "/v1/events/([^/]+)", true,
                   [&s](const RouteCall& c) { return deleteEvent(s.impl(), c.param(1), c.query); });
  routes.add("PATCH", "/v1/events/([^/]+)/overlay", true,
             [&s](const RouteCall& c) { return s.patchOverlay(c.param(1), c.body); });
}

}  // namespace elvane::server
