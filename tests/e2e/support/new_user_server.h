// scriptNewUser: a scripted Elvane server (LoopbackServer on 127.0.0.1) for a
// new user with nothing set up yet: signing in with any token reaches the
// getting-started checklist with four steps to do, and the live stream
// answers "ready" and stays open.
//
//   LoopbackServer server;
//   scriptNewUser(server, "Ada");
//   WebDriverSession web(desktop, {.rootView = "", .environment = {"ELVANE_DEFAULT_SERVER=" +
//   server.baseUrl()}});
//
//   NewUserServer newUser;                             // the same, scripted for "Ada" when made
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "client/core/json.h"
#include "tests/support/loopback_server.h"

namespace elvane::e2e {

inline void scriptNewUser(elvane::testing::LoopbackServer& server, const std::string& displayName = "Ada") {
  using Answer = elvane::testing::LoopbackServer::Answer;
  Json me = {{"user", {{"display_name", displayName}, {"timezone", "UTC"}, {"quiet_hours", nullptr}}},
             {"scopes", {"read", "write", "admin"}}};
  server.answer("GET", "/v1/me", Answer(200, me.dump()));
  server.answer(
      "GET", "/v1/notification-settings",
      Answer(200, R"({"ntfy":null,"digest":{"enabled":false,"time":"07:00","send_when_empty":false}})"));
  server.answer("GET", "/v1/events", Answer(200, R"({"items":[]})"));
  server.answer("GET", "/v1/writes", Answer(200, R"({"items":[]})"));
  server.answer("GET", "/v1/sync", Answer(200, R"({"changes":[],"next_cursor":"c1","has_more":false})"));
  server.handle("GET", "/v1/stream", [&server](const elvane::testing::LoopbackServer::Request&, elvane::testing::LoopbackServer::Response& res) {
    res.setChunkedContentProvider("text/event-stream", [&server](std::size_t, elvane::testing::LoopbackServer::Sink& sink) {
      std::string ready = "event: ready\ndata: {}\n\n";
      sink.write(ready.data(), ready.size());
      while (server.keepStreaming(std::chrono::milliseconds(50))) {
        if (!sink.isWritable()) return false;
      }
      sink.done();
      return true;
    });
  });
}

struct NewUserServer {
  NewUserServer() { scriptNewUser(server); }
  elvane::testing::LoopbackServer server;
};

}  // namespace elvane::e2e
