/*
 * Registers each resource's endpoints in one table; the account handlers keep a reference to the
 * service, which must outlive them.
 */
#include "server/api/api_routes.h"

namespace elvane::server {

void addApiRoutes(RouteTable& routes, Service& service) {
  addSettingsRoutes(routes, service);
  addFeedRoutes(routes, service);
  addEventRoutes(routes, service);
  addTaskRoutes(routes, service);
  addCalendarRoutes(routes, service);
  addAccountRoutes(routes, service);
  addCalDavRoutes(routes, service);
  addQuickAddRoutes(routes, service);
}

}  // namespace elvane::server
