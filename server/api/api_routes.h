// Every endpoint of the API under /v1 except the live stream: each resource's
// lines sit in the routes file beside its operations, so a new endpoint is
// added in its resource's folder.
//
//   RouteTable routes;
//   addApiRoutes(routes, service);
#pragma once

#include "server/api/route_table.h"
#include "server/api/service.h"

namespace elvane::server {

void addSettingsRoutes(RouteTable& routes, Service& service);   // settings/
void addFeedRoutes(RouteTable& routes, Service& service);       // feed/
void addEventRoutes(RouteTable& routes, Service& service);      // events/
void addTaskRoutes(RouteTable& routes, Service& service);       // tasks/
void addCalendarRoutes(RouteTable& routes, Service& service);   // calendars/
void addAccountRoutes(RouteTable& routes, Service& service);    // accounts/
void addCalDavRoutes(RouteTable& routes, Service& service);     // caldav/
void addQuickAddRoutes(RouteTable& routes, Service& service);   // quick_add/

// All of the above.
void addApiRoutes(RouteTable& routes, Service& service);

}  // namespace elvane::server
