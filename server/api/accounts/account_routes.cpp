// The endpoints of calendar accounts (ICS feeds and CalDAV), one line each (route_table.h).
#include "server/api/api_routes.h"

namespace elvane::server {

void addAccountRoutes(RouteTable& routes, Service& s) {
  routes.add("GET", "/v1/accounts", false, [&s](const RouteCall&) { return s.listAccounts(); });
  routes.add("POST", "/v1/accounts/connect", true,
             [&s](const RouteCall& c) { return s.connectAccount(c.body); }, Waits::OnNetwork);
  routes.add("POST", "/v1/accounts/([^/]+)/sync", true,
             [&s](const RouteCall& c) { return s.syncAccount(c.param(1)); }, Waits::OnNetwork);
  routes.add("DELETE", "/v1/accounts/([^/]+)", true,
             [&s](const RouteCall& c) { return s.deleteAccount(c.param(1)); });
}

}  // namespace elvane::server
