// The API's endpoints, one line each (route_table.h).
#include "server/http/route_table.h"

namespace elvane::server {

// The third argument tells whether the endpoint changes data; where it is true, checkScope refuses
// a token that may not write. Each handler holds the Service by reference, so s must outlive the
// table. GET /v1/stream is absent because ApiDispatch::answer opens it before the lookup.
void addApiRoutes(RouteTable& routes, Service& s) {
  routes.add("GET", "/v1/me", false, [&s](const RouteCall& c) { return s.me(c.caller); });
  // Unlike the GET above, this passes on the body alone and not the caller.
  routes.add("PATCH", "/v1/me", true, [&s](const RouteCall& c) { return s.patchMe(c.body); });
  routes.add("GET", "/v1/sync", false, [&s](const RouteCall& c) { return s.sync(c.request.params); });
  routes.add("GET", "/v1/events", false, [&s](const RouteCall& c) { return s.listEvents(c.request.params); });
  // c.param(1) is the text of the parenthesized group, one path segment. The lookup uses the
  // decoded path, so "/v1/events/a%20b" gives "a b", and an encoded slash counts as a separator.
  routes.add("GET", "/v1/events/([^/]+)", false, [&s](const RouteCall& c) { return s.getEvent(c.param(1)); });
  // The query goes along with the body here, and with the id in the DELETE below; patchOverlay is
  // given no query.
  routes.add("PATCH", "/v1/events/([^/]+)", true,
             [&s](const RouteCall& c) { return s.patchEvent(c.param(1), c.request.params, c.body); });
  routes.add("DELETE", "/v1/events/([^/]+)", true,
             [&s](const RouteCall& c) { return s.deleteEvent(c.param(1), c.request.params); });
  routes.add("PATCH", "/v1/events/([^/]+)/overlay", true,
             [&s](const RouteCall& c) { return s.patchOverlay(c.param(1), c.body); });
  // A request without a body still gets this far, with c.body null, so createTask and the other
  // methods that take a body can be given null.
  routes.add("POST", "/v1/tasks", true, [&s](const RouteCall& c) { return s.createTask(c.body); });
  routes.add("POST", "/v1/tasks/([^/]+)/complete", true,
             [&s](const RouteCall& c) { return s.completeTask(c.param(1)); });
  routes.add("PATCH", "/v1/calendars/([^/]+)", true,
             [&s](const RouteCall& c) { return s.patchCalendar(c.param(1), c.body); });
  routes.add("POST", "/v1/calendars/([^/]+)/default-write-target", true,
             [&s](const RouteCall& c) { return s.setDefaultWriteTarget(c.param(1)); });
  routes.add("POST", "/v1/dependencies", true,
             [&s](const RouteCall& c) { return s.createDependency(c.body); });
  routes.add("PATCH", "/v1/dependencies/([^/]+)", true,
             [&s](const RouteCall& c) { return s.patchDependency(c.param(1), c.body); });
  // The only POST here open to a token that may not write. Its last segment would also fit the id
  // pattern of the PATCH and DELETE routes below; the method keeps them apart.
  routes.add("POST", "/v1/trigger-rules/test", false,
             [&s](const RouteCall& c) { return s.testRule(c.body); });
  routes.add("POST", "/v1/trigger-rules", true, [&s](const RouteCall& c) { return s.createRule(c.body); });
  routes.add("PATCH", "/v1/trigger-rules/([^/]+)", true,
             [&s](const RouteCall& c) { return s.patchRule(c.param(1), c.body); });
  routes.add("DELETE", "/v1/trigger-rules/([^/]+)", true,
             [&s](const RouteCall& c) { return s.deleteRule(c.param(1)); });
  // The handler passes nothing on, so a query on this path has no effect; the same holds for GET
  // on /v1/writes and /v1/notification-settings.
  routes.add("GET", "/v1/accounts", false, [&s](const RouteCall&) { return s.listAccounts(); });
  routes.add("POST", "/v1/accounts/connect", true,
             [&s](const RouteCall& c) { return s.connectAccount(c.body); });
  routes.add("POST", "/v1/accounts/([^/]+)/sync", true,
             [&s](const RouteCall& c) { return s.syncAccount(c.param(1)); });
  routes.add("DELETE", "/v1/accounts/([^/]+)", true,
             [&s](const RouteCall& c) { return s.deleteAccount(c.param(1)); });
  routes.add("GET", "/v1/writes", false, [&s](const RouteCall&) { return s.listWrites(); });
  // Retry and cancel share decideWrite, and the flag tells them apart: true for retry, false for
  // cancel.
  routes.add("POST", "/v1/writes/([^/]+)/retry", true,
             [&s](const RouteCall& c) { return s.decideWrite(c.param(1), true); });
  routes.add("POST", "/v1/writes/([^/]+)/cancel", true,
             [&s](const RouteCall& c) { return s.decideWrite(c.param(1), false); });
  routes.add("GET", "/v1/notification-settings", false,
             [&s](const RouteCall&) { return s.notificationSettings(); });
  routes.add("PATCH", "/v1/notification-settings", true,
             [&s](const RouteCall& c) { return s.patchNotificationSettings(c.body); });
  // Marked as changing data, unlike the rule test above, so a token that may not write gets 403.
  routes.add("POST", "/v1/notification-settings/test", true,
             [&s](const RouteCall&) { return s.testNotification(); });
  routes.add("GET", "/v1/search", false, [&s](const RouteCall& c) { return s.search(c.request.params); });
  routes.add("POST", "/v1/quick-add", true, [&s](const RouteCall& c) { return s.quickAdd(c.body); });
}

}  // namespace elvane::server
