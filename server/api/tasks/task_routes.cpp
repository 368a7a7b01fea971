// The endpoints of tasks, dependencies and trigger rules, one line each (route_table.h).
#include "server/api/api_routes.h"
#include "server/api/tasks/tasks.h"

namespace elvane::server {

// The handlers keep a reference to the service, so it must outlive the route table. The flag is
// true on each route here except the rule test, which stores nothing.
void addTaskRoutes(RouteTable& routes, Service& s) {
  routes.add("POST", "/v1/tasks", true, [&s](const RouteCall& c) { return s.createTask(c.body); });
  routes.add("POST", "/v1/tasks/([^/]+)/complete", true,
             [&s](const RouteCall& c) { return s.completeTask(c.param(1)); });
  // Patching and deleting a task are free functions over the service's impl, unlike the other
  // handlers here, which are methods of Service. c.param(1) is the id captured by the path
  // pattern.
  routes.add("PATCH", "/v1/tasks/([^/]+)", true,
             [&s](const RouteCall& c) { return patchTask(s.impl(), c.param(1), c.body); });
  routes.add("DELETE", "/v1/tasks/([^/]+)", true,
             [&s](const RouteCall& c) { return deleteTask(s.impl(), c.param(1)); });
  routes.add("POST", "/v1/dependencies", true,
             [&s](const RouteCall& c) { return s.createDependency(c.body); });
  routes.add("PATCH", "/v1/dependencies/([^/]+)", true,
             [&s](const RouteCall& c) { return s.patchDependency(c.param(1), c.body); });
  // A POST, so it does not clash with the id patterns below, which would fit "test" too but serve
  // PATCH and DELETE.
  routes.add("POST", "/v1/trigger-rules/test", false,
             [&s](const RouteCall& c) { return s.testRule(c.body); });
  routes.add("POST", "/v1/trigger-rules", true, [&s](const RouteCall& c) { return s.createRule(c.body); });
  routes.add("PATCH", "/v1/trigger-rules/([^/]+)", true,
             [&s](const RouteCall& c) { return s.patchRule(c.param(1), c.body); });
  routes.add("DELETE", "/v1/trigger-rules/([^/]+)", true,
             [&s](const RouteCall& c) { return s.deleteRule(c.param(1)); });
}

}  // namespace elvane::server
