// DemoServer: the local Elvane server as the run command starts it
// (elvane-server --demo on a fresh data folder of the session, on a free
// loopback port), for window tests that work against real data.
//
//   DesktopSession desktop;
//   DemoServer server(desktop);                        // --demo --timezone UTC
//   ASSERT_TRUE(server.ready()) << server.error();
//   WebDriverSession web(desktop, {.rootView = "", .environment = {"ELVANE_DEFAULT_SERVER=" + server.address()}});
//   ASSERT_TRUE(signInAndWaitForLive(web, server.token()));
//   auto task = server.record("task", "title", "Pack");   // what the server holds now
//   server.stop();                                     // the window goes offline …
//   ASSERT_TRUE(server.restart());                     // … and finds it again: same port, same data
//
// The server stops with the object (or stop()).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "tests/e2e/support/child_process.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/webdriver_session.h"

namespace elvane::e2e {

class DemoServer {
 public:
  // extraArguments go after --demo (they may override --timezone UTC).
  explicit DemoServer(DesktopSession& desktop, std::vector<std::string> extraArguments = {});
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  bool ready() const { return !token_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& address() const { return address_; }  // http://127.0.0.1:PORT
  const std::string& token() const { return token_; }

  // A request with the admin token; the answer's JSON body, or nullopt without a 2xx answer.
  std::optional<Json> get(const std::string& path);
  std::optional<Json> send(const std::string& method, const std::string& path, const Json& body);
  // Every record of one kind ("task", "calendar", "trigger_rule", …) the server
  // holds now, read from the whole change feed; deleted records are left out.
  std::vector<Json> records(const std::string& entityType);
  // The first of them whose field `key` is the text `value`.
  std::optional<Json> record(const std::string& entityType, const std::string& key, const std::string& value);

  void stop();
  // Stops it and starts it again on the same address with the same data (and tokens).
  bool restart();

 private:
  std::optional<ChildProcess> process_;
  std::string folder_;
  std::string address_;
  std::string token_;
  std::string error_;
};

// Signs in through the sign-in form with the token (the address is the
// default one) and waits for the status "live".
bool signInAndWaitForLive(WebDriverSession& web, const std::string& token);

// Clicks the navigation entry whose label starts with label ("Accounts" also
// finds "Accounts !"); false when there is none.
bool openView(WebDriverSession& web, const std::string& label);

}  // namespace elvane::e2e
