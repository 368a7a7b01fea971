// The endpoints of the user's settings: the me record and the notification settings, one line each (route_table.h).
#include "server/api/api_routes.h"

namespace elvane::server {

void addSettingsRoutes(RouteTable& routes, Service& s) {
  routes.add("GET", "/v1/me", false, [&s](const RouteCall& c) { return s.me(c.caller); });
  routes.add("PATCH", "/v1/me", true, [&s](const RouteCall& c) { return s.patchMe(c.body); });
  routes.add("GET", "/v1/notification-settings", false,
             [&s](const RouteCall&) { return s.notificationSettings(); });
  routes.add("PATCH", "/v1/notification-settings", true,
             [&s](const RouteCall& c) { return s.patchNotificationSettings(c.body); });
  routes.add("POST", "/v1/notification-settings/test", true,
             [&s](const RouteCall&) { return s.testNotification(); }, Waits::OnNetwork);
}

}  // namespace elvane::server
