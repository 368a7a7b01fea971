// A real Elvane server for tests: a fresh SQLite database in a temporary
// directory, the service on a clock the test sets, and the HTTP API on a free
// loopback port, served from its own thread. Requests go over real HTTP.
//
//   ServerFixture server;                         // starts at kMonday10
//   auto me = server.get("/v1/me");              // with the admin token
//   auto made = server.post("/v1/tasks", Json{{"id", "t1"}, {"title", "Pay rent"}});
//   server.clock = kMonday10 + kMillisPerDay;     // time passes
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "client/core/json.h"
#include "server/api/quick_add/quick_add_parser.h"
#include "server/api/service.h"
#include "server/http/http_api.h"
#include "server/calendars/time_values.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_client.h"

namespace elvane::server::testing {

// Monday 2 March 2026, 10:00 UTC.
inline const Millis kMonday10 = *parseInstant("2026-03-02T10:00:00Z");

struct Reply {
  int status = 0;
  Json body;
  std::string text;
  elvane::testing::TestHttpClient::Headers headers;
};

using elvane::testing::TempDir;


class ServerFixture {
 public:
  explicit ServerFixture(ServiceOptions options = {}, HttpOptions http = {}) : http_(http) {
    options.clock = [this] { return clock.load(); };
    if (!options.parseQuickAdd) options.parseQuickAdd = builtinQuickAddParser();
    if (options.timeZone == "UTC") options.timeZone = "Europe/Berlin";
    options_ = options;
    service_ = std::make_unique<Service>(Database::open(dir_.path() + "/elvane.db"), options);
    token = service_->createToken("admin", {"write", "admin"});
    serve();
  }
  ~ServerFixture() { halt(); }

  // Stops the server and starts it again on the same database (a new port; the token stays).
  void restart() {
    halt();
    service_.reset();
    service_ = std::make_unique<Service>(Database::open(dbPath()), options_);
    serve();
  }

  Service& service() { return *service_; }
  HttpApi& api() { return *api_; }
  std::string dbPath() const { return dir_.path() + "/elvane.db"; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  Reply request(const std::string& method, const std::string& path, const Json* body = nullptr,
                const std::string& key = "", const std::string& bearer = "\x01") {
    elvane::testing::TestHttpClient client(port, std::chrono::seconds(30));
    elvane::testing::TestHttpClient::Headers headers;
    std::string useToken = bearer == "\x01" ? token : bearer;
    if (!useToken.empty()) headers.emplace("Authorization", "Bearer " + useToken);
    if (!key.empty()) headers.emplace("Idempotency-Key", key);
    std::string text = body != nullptr ? body->dump() : std::string();
    bool json = body != nullptr && method != "GET" && method != "DELETE";
    elvane::testing::TestHttpClient::Reply result =
        client.send(method, path, headers, json ? text : std::string(), json ? "application/json" : "");
    Reply reply;
    if (!result.ok()) return reply;
    reply.status = result.status;
    reply.text = result.body;
    reply.headers = result.headers;
    if (!result.body.empty()) reply.body = Json::parse(result.body, nullptr, false);
    return reply;
  }
  Reply get(const std::string& path) { return request("GET", path); }
  Reply del(const std::string& path) { return request("DELETE", path); }
  Reply post(const std::string& path, const Json& body, const std::string& key = "") {
    return request("POST", path, &body, key);
  }
  Reply postEmpty(const std::string& path, const std::string& key = "") {
    return request("POST", path, nullptr, key);
  }
  Reply patch(const std::string& path, const Json& body, const std::string& key = "") {
    return request("PATCH", path, &body, key);
  }

  // Every change of the feed from the start, following pages.
  Json allChanges() {
    Json out = Json::array();
    std::string cursor;
    for (int page = 0; page < 1000; ++page) {
      Reply r = get("/v1/sync?limit=500" + (cursor.empty() ? std::string() : "&since=" + cursor));
      if (r.status != 200) return out;
      for (const Json& c : r.body["changes"]) out.push_back(c);
      cursor = r.body["next_cursor"].get<std::string>();
      if (!r.body["has_more"].get<bool>()) break;
    }
    return out;
  }

  std::atomic<Millis> clock{kMonday10};
  std::string token;
  int port = -1;

 private:
  void serve() {
    api_ = std::make_unique<HttpApi>(*service_, http_);
    port = api_->bindToAnyPort("127.0.0.1");
    thread_ = std::thread([this] { api_->listen(); });
  }
  void halt() {
    api_->stop();
    thread_.join();
    api_.reset();
  }

  ServiceOptions options_;
  HttpOptions http_;
  TempDir dir_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<HttpApi> api_;
  std::thread thread_;
};

// Percent-encodes a query value.
inline std::string encode(const std::string& text) {
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

}  // namespace elvane::server::testing
