/*
 * Keeps the endpoints in the order they were added and finds one by matching the whole path
 * against each pattern in turn. Plain handlers are wrapped to give a StagedAnswer, so callers
 * handle both kinds alike.
 */
#include "server/api/route_table.h"

namespace elvane::server {

void RouteTable::add(const char* method, const char* pattern, bool writes,
                     std::function<ApiAnswer(const RouteCall&)> handle, Waits waits) {
  auto whole = [handle = std::move(handle)](const RouteCall& call) { return StagedAnswer{handle(call)}; };
  routes_.push_back(Route{method, std::regex(pattern), writes, std::move(whole), waits});
}

void RouteTable::addStaged(const char* method, const char* pattern, bool writes,
                           std::function<StagedAnswer(const RouteCall&)> handle) {
  routes_.push_back(Route{method, std::regex(pattern), writes, std::move(handle), Waits::OnDatabase});
}

RouteTable::Match RouteTable::find(const std::string& method, const std::string& path) const {
  Match match;
  for (const Route& r : routes_) {
    std::smatch found;
    if (!std::regex_match(path, found, r.pattern)) continue;
    match.pathKnown = true;
    if (r.method != method) continue;
    // Points into routes_, so adding a route later may leave it dangling.
    match.route = &r;
    match.matches = found;
    return match;
  }
  return match;
}

bool RouteTable::waitsOnNetwork(const std::string& method, const std::string& path) const {
  for (const Route& r : routes_) {
    // The cheap comparisons come first, so the pattern is run only for network endpoints of this
    // method.
    if (r.waits != Waits::OnNetwork || r.method != method || !std::regex_match(path, r.pattern)) continue;
    // The first endpoint of this method and path is the one that answers.
    return find(method, path).route == &r;
  }
  return false;
}

}  // namespace elvane::server
