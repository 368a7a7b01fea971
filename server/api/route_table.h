// RouteTable: the API's endpoints, one line each — method, path pattern,
// whether the endpoint changes data (and so needs a token that may write),
// and the operation that answers it. Each resource adds its own lines, in the
// routes file beside its operations (api_routes.h). An endpoint that may go
// on to wait on another server after its database work (an edit of an event
// that a calendar server holds) is added with addStaged.
//
//   RouteTable routes;
//   routes.add("GET", "/v1/events/([^/]+)", false,
//              [&s](const RouteCall& c) { return s.getEvent(c.param(1)); });
//   RouteTable::Match m = routes.find("GET", "/v1/events/e1");
//   if (m.route) staged = m.route->handle(RouteCall{caller, query, body, m.matches});
//   else if (m.pathKnown) ...   // 405: the path exists, not with this method
#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "server/api/api_answer.h"
#include "server/api/request_values.h"
#include "server/api/service.h"

namespace elvane::server {

// What an endpoint's operation mostly waits on: the database (nearly all), or
// another server, as the ntfy test ping and the reads of calendar servers do.
// The HTTP layer runs the latter on threads of their own, so a slow server
// never holds a database worker.
enum class Waits { OnDatabase, OnNetwork };

// What an endpoint's operation is called with.
struct RouteCall {
  const Caller& caller;
  const Query& query;  // the request's, decoded
  const Json& body;  // null for an empty body
  const std::smatch& matches;
  // The i-th group of the path pattern.
  std::string param(size_t i) const { return matches[i].str(); }
};

struct Route {
  std::string method;
  std::regex pattern;
  bool writes;
  std::function<StagedAnswer(const RouteCall&)> handle;
  Waits waits;
};

class RouteTable {
 public:
  void add(const char* method, const char* pattern, bool writes,
           std::function<ApiAnswer(const RouteCall&)> handle, Waits waits = Waits::OnDatabase);
  // An endpoint run on a database worker whose answer may leave a rest to run on the network threads.
  void addStaged(const char* method, const char* pattern, bool writes,
                 std::function<StagedAnswer(const RouteCall&)> handle);

  struct Match {
    const Route* route = nullptr;  // the endpoint for this method and path, if any
    std::smatch matches;           // its pattern's groups (they point into the path given)
    bool pathKnown = false;        // some endpoint has this path, perhaps with another method
  };
  // The first endpoint, in the order added, whose pattern matches the whole path.
  Match find(const std::string& method, const std::string& path) const;
  // Whether that endpoint waits on another server (it matches only those endpoints' patterns).
  bool waitsOnNetwork(const std::string& method, const std::string& path) const;

 private:
  std::vector<Route> routes_;
};

}  // namespace elvane::server
