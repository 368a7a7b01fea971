/*
 * Starts a server process on a loopback port, learns its address and token by matching what it
 * prints, and then talks to it over HTTP. The constructor fills address_ first and token_ last, so
 * a token means both are known, and a failed step leaves its reason in error_. Requests go through
 * send; records pages through the change feed with get, and record searches that result. The two
 * free functions at the end drive the web page through WebDriver instead of HTTP.
 */
#include "tests/e2e/support/demo_server.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/support/test_http_client.h"

namespace elvane::e2e {
namespace {

// A file that does not exist yet reads as an empty string, so pollers can call this before the
// server has written anything.
std::string readFile(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

DemoServer::DemoServer(DesktopSession& desktop, std::vector<std::string> extraArguments)
    : folder_(desktop.folder()) {
  std::string out = desktop.folder() + "/demo-server.out";
  std::vector<std::string> argv = {ELVANE_SERVER_BINARY, "--data",   desktop.folder() + "/demo-server-data",
                                   "--listen",           "127.0.0.1:0", "--demo", "--timezone", "UTC"};
  argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
  process_.emplace(argv, ChildProcess::Options{.stdoutFile = out, .stderrFile = desktop.folder() + "/demo-server.err"});
  if (!process_->started()) {
    error_ = "elvane-server did not start";
    return;
  }
  std::string printed;
  std::smatch listening;
  // The lambda refreshes printed on each poll, and the match points into that string, so printed
  // must stay unchanged until the address and token are copied out.
  bool up = waitUntil([&] {
    printed = readFile(out);
    return std::regex_search(printed, listening, std::regex("listening on (http://127\\.0\\.0\\.1:[0-9]+)"));
  });
  if (!up) {
    error_ = "elvane-server printed no address: " + printed + process_->stderrText();
    return;
  }
  address_ = listening[1].str();
  std::smatch tokenLine;
  // The token is looked for in the same snapshot that held the address, with no further polling.
  // It must stand alone on a line indented by four spaces.
  if (!std::regex_search(printed, tokenLine, std::regex("\\n    (elvane_[A-Za-z0-9]{32,})\\n"))) {
    error_ = "elvane-server printed no token: " + printed;
    return;
  }
  token_ = tokenLine[1].str();
}

std::optional<Json> DemoServer::send(const std::string& method, const std::string& path, const Json& body) {
  testing::TestHttpClient client(std::atoi(address_.c_str() + address_.rfind(':') + 1), std::chrono::seconds(30));
  testing::TestHttpClient::Headers headers{{"Authorization", "Bearer " + token_}};
  if (method != "GET") {
    // The counter is shared by all DemoServer objects in the process, so two equal writes carry
    // different keys and the server can tell them from a retry.
    static int requests = 0;
    headers.emplace("Idempotency-Key", "e2e-request-" + std::to_string(++requests));
  }
  bool withBody = method == "POST" || method == "PATCH";
  testing::TestHttpClient::Reply reply =
      client.send(method, path, headers, withBody ? body.dump() : std::string(), withBody ? "application/json" : "");
  // Integer division keeps the whole 2xx range: 204 / 100 is 2, while 304 / 100 is 3 and gives
  // nullopt.
  if (!reply.ok() || reply.status / 100 != 2) return std::nullopt;
  // Success without a body becomes a null Json, which callers can tell apart from the nullopt of a
  // failure.
  if (reply.body.empty()) return Json();
  // With exceptions turned off, malformed text yields a discarded value instead of a throw.
  Json parsed = Json::parse(reply.body, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::vector<Json> DemoServer::records(const std::string& entityType) {
  std::vector<std::pair<std::string, Json>> latest;  // feed order, last copy of each id
  std::string cursor;
  // The page limit keeps a feed that always reports more from looping forever. A failed page also
  // ends the loop, and what was gathered so far is returned.
  for (int page = 0; page < 1000; ++page) {
    std::optional<Json> answer = get("/v1/sync?limit=500" + (cursor.empty() ? "" : "&since=" + cursor));
    if (!answer || !answer->contains("changes")) break;
    for (const Json& change : (*answer)["changes"]) {
      if (change.value("entity_type", "") != entityType) continue;
      std::string id = change.value("id", "");
      auto it = std::find_if(latest.begin(), latest.end(), [&](const auto& e) { return e.first == id; });
      bool deleted = change.value("op", "") == "delete";
      // The older copy is dropped even for a delete, and an update is appended anew, so the result
      // is ordered by last change: A, B, A again gives B, A; a following delete of B leaves A.
      if (it != latest.end()) latest.erase(it);
      if (!deleted && change.contains("data")) latest.emplace_back(id, change["data"]);
    }
    if (!answer->value("has_more", false) || !(*answer)["next_cursor"].is_string()) break;
    cursor = (*answer)["next_cursor"].get<std::string>();
  }
  std::vector<Json> out;
  for (auto& [id, data] : latest) out.push_back(std::move(data));
  return out;
}

std::optional<Json> DemoServer::record(const std::string& entityType, const std::string& key,
                                       const std::string& value) {
  for (Json& r : records(entityType)) {
    if (r.contains(key) && r[key].is_string() && r[key].get<std::string>() == value) return std::move(r);
  }
  return std::nullopt;
}

std::optional<Json> DemoServer::get(const std::string& path) { return send("GET", path, Json()); }

void DemoServer::stop() {
  if (process_) process_->stop();
}

// Needs the address found by the constructor, since substr throws on an empty one. The
// constructor's extraArguments are not passed again.
bool DemoServer::restart() {
  stop();
  static int starts = 0;
  // A new file name for each start keeps the poll below from finding the "listening on" line of an
  // earlier run.
  std::string name = folder_ + "/demo-server-again-" + std::to_string(++starts);
  std::string listen = address_.substr(std::string("http://").size());
  process_.emplace(std::vector<std::string>{ELVANE_SERVER_BINARY, "--data", folder_ + "/demo-server-data",
                                            "--listen", listen, "--timezone", "UTC"},
                   ChildProcess::Options{.stdoutFile = name + ".out", .stderrFile = name + ".err"});
  if (!process_->started()) return false;
  return waitUntil([&] { return readFile(name + ".out").find("listening on " + address_) != std::string::npos; });
}

bool signInAndWaitForLive(WebDriverSession& web, const std::string& token) {
  auto secret = web.waitForElement("form.login input[type='password']");
  if (!secret || !web.type(*secret, token)) return false;
  auto connect = web.find("form.login button[type='submit']");
  if (!connect || !web.click(*connect)) return false;
  return web.waitForText(".status", "live");
}

// Entries whose text cannot be read are skipped, and the first matching one in page order is
// clicked.
bool openView(WebDriverSession& web, const std::string& label) {
  for (const Element& button : web.findAll("nav button")) {
    std::optional<std::string> text = web.text(button);
    if (text && text->rfind(label, 0) == 0) return web.click(button);
  }
  return false;
}

}  // namespace elvane::e2e
