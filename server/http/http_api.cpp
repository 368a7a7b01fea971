#include "server/http/http_api.h"

#include <httplib.h>

#include <functional>
#include <regex>
#include <vector>

#include "server/http/answer_encoding.h"
#include "server/store/tokens.h"

namespace elvane::server {
namespace {

struct RouteCall {
  const Caller& caller;
  const httplib::Request& request;
  const Json& body;
  const std::smatch& matches;
  std::string param(size_t i) const { return matches[i].str(); }
};

struct Route {
  std::string method;
  std::regex pattern;
  bool writes;
  std::function<ApiAnswer(const RouteCall&)> handle;
};

std::string dumpJson(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

void send(httplib::Response& res, const ApiAnswer& answer) {
  res.status = answer.status;
  if (!answer.text.empty()) {
    res.set_content(answer.text, "application/json");
    return;
  }
  if (answer.body.is_null()) return;
  res.set_content(dumpJson(answer.body), "application/json");
}

std::optional<std::string> bearerToken(const httplib::Request& req) {
  std::string header = req.get_header_value("Authorization");
  if (header.size() < 7) return std::nullopt;
  std::string scheme = header.substr(0, 7);
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (scheme != "bearer ") return std::nullopt;
  size_t start = header.find_first_not_of(' ', 7);
  if (start == std::string::npos) return std::nullopt;
  return header.substr(start);
}

// What identifies a request for idempotency: method, path, query and body.
std::string fingerprint(const httplib::Request& req) {
  std::string out = req.method + " " + req.path + "?";
  for (const auto& [key, value] : req.params) out += key + "=" + value + "&";
  return out + "\n" + tokenDigest(req.body);
}

}  // namespace

struct HttpApi::Impl {
  Impl(Service& s, HttpOptions o) : service(s), options(o) {}

  Service& service;
  HttpOptions options;
  httplib::Server server;
  std::vector<Route> routes;

  void add(const char* method, const char* pattern, bool writes,
           std::function<ApiAnswer(const RouteCall&)> handle) {
    routes.push_back(Route{method, std::regex(pattern), writes, std::move(handle)});
  }

  void defineRoutes();
  void dispatch(const httplib::Request& req, httplib::Response& res);
  void openStream(httplib::Response& res);
};

void HttpApi::Impl::defineRoutes() {
  Service& s = service;
  add("GET", "/v1/me", false, [&s](const RouteCall& c) { return s.me(c.caller); });
  add("PATCH", "/v1/me", true, [&s](const RouteCall& c) { return s.patchMe(c.body); });
  add("GET", "/v1/sync", false, [&s](const RouteCall& c) { return s.sync(c.request.params); });
  add("GET", "/v1/events", false, [&s](const RouteCall& c) { return s.listEvents(c.request.params); });
  add("GET", "/v1/events/([^/]+)", false, [&s](const RouteCall& c) { return s.getEvent(c.param(1)); });
  add("PATCH", "/v1/events/([^/]+)", true,
      [&s](const RouteCall& c) { return s.patchEvent(c.param(1), c.request.params, c.body); });
  add("DELETE", "/v1/events/([^/]+)", true,
      [&s](const RouteCall& c) { return s.deleteEvent(c.param(1), c.request.params); });
  add("PATCH", "/v1/events/([^/]+)/overlay", true,
      [&s](const RouteCall& c) { return s.patchOverlay(c.param(1), c.body); });
  add("POST", "/v1/tasks", true, [&s](const RouteCall& c) { return s.createTask(c.body); });
  add("POST", "/v1/tasks/([^/]+)/complete", true,
      [&s](const RouteCall& c) { return s.completeTask(c.param(1)); });
  add("PATCH", "/v1/calendars/([^/]+)", true,
      [&s](const RouteCall& c) { return s.patchCalendar(c.param(1), c.body); });
  add("POST", "/v1/calendars/([^/]+)/default-write-target", true,
      [&s](const RouteCall& c) { return s.setDefaultWriteTarget(c.param(1)); });
  add("POST", "/v1/dependencies", true, [&s](const RouteCall& c) { return s.createDependency(c.body); });
  add("PATCH", "/v1/dependencies/([^/]+)", true,
      [&s](const RouteCall& c) { return s.patchDependency(c.param(1), c.body); });
  add("POST", "/v1/trigger-rules/test", false, [&s](const RouteCall& c) { return s.testRule(c.body); });
  add("POST", "/v1/trigger-rules", true, [&s](const RouteCall& c) { return s.createRule(c.body); });
  add("PATCH", "/v1/trigger-rules/([^/]+)", true,
      [&s](const RouteCall& c) { return s.patchRule(c.param(1), c.body); });
  add("DELETE", "/v1/trigger-rules/([^/]+)", true,
      [&s](const RouteCall& c) { return s.deleteRule(c.param(1)); });
  add("GET", "/v1/accounts", false, [&s](const RouteCall&) { return s.listAccounts(); });
  add("POST", "/v1/accounts/connect", true, [&s](const RouteCall& c) { return s.connectAccount(c.body); });
  add("POST", "/v1/accounts/([^/]+)/sync", true,
      [&s](const RouteCall& c) { return s.syncAccount(c.param(1)); });
  add("DELETE", "/v1/accounts/([^/]+)", true,
      [&s](const RouteCall& c) { return s.deleteAccount(c.param(1)); });
  add("GET", "/v1/writes", false, [&s](const RouteCall&) { return s.listWrites(); });
  add("POST", "/v1/writes/([^/]+)/retry", true,
      [&s](const RouteCall& c) { return s.decideWrite(c.param(1), true); });
  add("POST", "/v1/writes/([^/]+)/cancel", true,
      [&s](const RouteCall& c) { return s.decideWrite(c.param(1), false); });
  add("GET", "/v1/notification-settings", false, [&s](const RouteCall&) { return s.notificationSettings(); });
  add("PATCH", "/v1/notification-settings", true,
      [&s](const RouteCall& c) { return s.patchNotificationSettings(c.body); });
  add("POST", "/v1/notification-settings/test", true, [&s](const RouteCall&) { return s.testNotification(); });
  add("GET", "/v1/search", false, [&s](const RouteCall& c) { return s.search(c.request.params); });
  add("POST", "/v1/quick-add", true, [&s](const RouteCall& c) { return s.quickAdd(c.body); });
}

void HttpApi::Impl::openStream(httplib::Response& res) {
  struct StreamState {
    std::uint64_t seen = 0;
    bool greeted = false;
  };
  auto state = std::make_shared<StreamState>();
  state->seen = service.generation();
  res.set_header("Cache-Control", "no-cache");
  res.set_header("X-Accel-Buffering", "no");
  Service* svc = &service;
  HttpOptions opts = options;
  res.set_chunked_content_provider("text/event-stream", [svc, opts, state](size_t, httplib::DataSink& sink) {
    auto write = [&sink](const std::string& text) { return sink.write(text.data(), text.size()); };
    if (!state->greeted) {
      state->greeted = true;
      return write("retry: " + std::to_string(opts.retryMillis) + "\n\nevent: ready\ndata: {}\n\n");
    }
    if (svc->stopping()) {
      sink.done();
      return true;
    }
    std::uint64_t now = svc->waitForChange(state->seen, opts.heartbeat);
    if (svc->stopping()) {
      sink.done();
      return true;
    }
    if (now != state->seen) {
      state->seen = now;
      return write("event: change\ndata: {}\n\n");
    }
    return write(": heartbeat\n\n");
  });
}

void HttpApi::Impl::dispatch(const httplib::Request& req, httplib::Response& res) {
  // Who is asking, before anything else: no path answers without a token, not even an unknown one.
  std::optional<std::string> token = bearerToken(req);
  bool isStream = req.method == "GET" && req.path == "/v1/stream";
  if (!token && isStream && req.has_param("access_token")) token = req.get_param_value("access_token");
  std::optional<Caller> caller = token ? service.authenticate(*token) : std::nullopt;
  if (!caller) {
    res.set_header("WWW-Authenticate", "Bearer");
    send(res, errorAnswer(401, "unauthorized", "Unauthorized", "A valid API token is required."));
    return;
  }
  if (isStream) {
    openStream(res);
    return;
  }
  if (req.path.rfind("/v1/", 0) != 0) {
    send(res, errorAnswer(404, "not_found", "Not found", "This server answers under /v1 only."));
    return;
  }
  const Route* route = nullptr;
  std::smatch matches;
  bool pathKnown = false;
  for (const Route& r : routes) {
    std::smatch found;
    if (!std::regex_match(req.path, found, r.pattern)) continue;
    pathKnown = true;
    if (r.method == req.method) {
      route = &r;
      matches = found;
      break;
    }
  }
  if (route == nullptr) {
    if (pathKnown)
      send(res, errorAnswer(405, "method_not_allowed", "Method not allowed",
                            "This path does not take " + req.method + "."));
    else
      send(res, errorAnswer(404, "not_found", "Not found", "There is no such endpoint."));
    return;
  }
  if (route->writes && !caller->canWrite()) {
    send(res, errorAnswer(403, "forbidden", "Forbidden", "This token may not change data."));
    return;
  }
  Json body;
  if (!req.body.empty()) {
    body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
      send(res, errorAnswer(400, "invalid_json", "Invalid JSON", "The request body is not valid JSON."));
      return;
    }
  }
  std::string key = req.get_header_value("Idempotency-Key");
  bool keyed = !key.empty() && (req.method == "POST" || req.method == "PATCH");
  if (keyed && key.size() > 200) {
    send(res, errorAnswer(422, "invalid_request", "Invalid request", "The Idempotency-Key is too long."));
    return;
  }
  std::string request = keyed ? fingerprint(req) : std::string();
  if (keyed) {
    if (std::optional<ApiAnswer> earlier = service.replay(*caller, key, request)) {
      res.set_header("Idempotent-Replayed", "true");
      send(res, *earlier);
      return;
    }
    if (service.keyUsedElsewhere(*caller, key, request)) {
      send(res, errorAnswer(422, "idempotency_key_reused", "Idempotency key reused",
                            "This Idempotency-Key was used for a different request."));
      return;
    }
  }
  ApiAnswer answer;
  try {
    answer = route->handle(RouteCall{*caller, req, body, matches});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "elvane-server: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
    answer =
        errorAnswer(500, "internal_error", "Server error", "The server could not complete this request.");
  }
  if (keyed) service.remember(*caller, key, request, answer);
  send(res, answer);
}

HttpApi::HttpApi(Service& service, HttpOptions options) : impl_(std::make_unique<Impl>(service, options)) {
  impl_->defineRoutes();
  httplib::Server& server = impl_->server;
  std::size_t threads = options.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_payload_max_length(1024 * 1024);
  // Idle keep-alive connections hold a worker; a short wait lets the server stop promptly.
  server.set_keep_alive_timeout(2);
  // An answer's last short segment goes at once instead of waiting for the
  // client's (delayed) ACK of what went before: up to 40 ms an answer otherwise.
  server.set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->dispatch(req, res);
    encodeJsonAnswer(req.remote_addr, req.get_header_value("Accept-Encoding"), res, impl_->options.gzipOnLoopback);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Put(".*", handler);
}

HttpApi::~HttpApi() { stop(); }

bool HttpApi::bind(const std::string& host, int port) { return impl_->server.bind_to_port(host, port); }

int HttpApi::bindToAnyPort(const std::string& host) { return impl_->server.bind_to_any_port(host); }

bool HttpApi::listen() { return impl_->server.listen_after_bind(); }

void HttpApi::stop() {
  impl_->service.stopStreams();
  impl_->server.stop();
}

}  // namespace elvane::server
