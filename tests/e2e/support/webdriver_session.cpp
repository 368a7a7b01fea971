/*
 * Speaks the WebDriver protocol over HTTP to a WebKitWebDriver child process. The constructor sets
 * the environment, starts the driver, waits for its status and asks for a session; a failure on
 * the way leaves sessionId_ empty and the reason in lastError_. The element, script and window
 * methods build a path from sessionId_ and go through call(), which turns transport, JSON and
 * status errors alike into nullopt. A success does not clear lastError_, so it is worth reading
 * only right after a failure.
 */
#include "tests/e2e/support/webdriver_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/test_http_client.h"

namespace elvane::e2e {

namespace {

// The key the WebDriver standard puts an element reference under; find() and findAll() unwrap it
// into Element::id.
constexpr char kElementKey[] = "element-6066-11e4-a52e-4f735466cecf";

// A port on 127.0.0.1 that nobody listens on right now.
int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  address.sin_port = 0;
  int port = 0;
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    // The port comes in network byte order: 40000 would read as 16540 on a little-endian machine
    // without ntohs.
    port = ntohs(address.sin_port);
  }
  // Closed before returning, so that the driver can bind the port itself.
  close(fd);
  return port;
}

}  // namespace

WebDriverSession::WebDriverSession(DesktopSession& desktop, Options options) : desktop_(desktop) {
  if (!desktop.ready()) {
    lastError_ = "the desktop session did not start";
    return;
  }
  // The driver starts elvane with its own environment, so elvane's settings
  // go into ours first.
  std::vector<std::string> environment = elvaneTestEnvironment(options.rootView);
  // The caller's entries come last and setenv overwrites, so they win over the defaults of the
  // same name.
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  for (const std::string& entry : environment) {
    // Split at the first equals sign only: A=b=c sets A to b=c.
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }

  port_ = freeLoopbackPort();
  driver_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port_),
                               "--host=127.0.0.1"},
      ChildProcess::Options{.stdoutFile = desktop.folder() + "/driver.out",
                            .stderrFile = desktop.folder() + "/driver.err"});
  // Each failed try rewrites lastError_, so the message below ends with the reason of the latest
  // one.
  if (!waitUntil([&] { return call("GET", "/status").has_value(); })) {
    lastError_ = "WebKitWebDriver did not answer: " + lastError_;
    return;
  }

  Json args = Json::array({"--automation"});
  for (const std::string& a : options.arguments) args.push_back(a);
  // Under alwaysMatch these are requirements: a driver that cannot meet them refuses the session.
  Json capabilities = {{"capabilities",
                        {{"alwaysMatch",
                          {{"browserName", "elvane"},
                           {"webkitgtk:browserOptions", {{"binary", elvaneBinary()}, {"args", args}}}}}}}};
  std::optional<Json> created = call("POST", "/session", capabilities);
  if (!created || !created->contains("sessionId")) {
    lastError_ = "no session: " + lastError_;
    return;
  }
  // Set last, since ready() goes by this alone.
  sessionId_ = (*created)["sessionId"].get<std::string>();
}

WebDriverSession::~WebDriverSession() {
  // The driver must still be running to take the request that closes the window, so it is ended
  // afterwards.
  if (!sessionId_.empty()) quit();
  driver_.reset();
}

std::optional<Json> WebDriverSession::call(const std::string& method, const std::string& path,
                                           const Json& body) {
  testing::TestHttpClient client(port_, std::chrono::seconds(90));
  // WebDriver wants a JSON object in every POST, so commands without parameters, such as click and
  // clear, send an empty one.
  const std::string payload = body.is_null() ? "{}" : body.dump();
  testing::TestHttpClient::Reply reply = method == "GET" || method == "DELETE"
                                             ? client.send(method, path)
                                             : client.send("POST", path, {}, payload, "application/json");
  if (!reply.ok()) {
    lastError_ = method + " " + path + ": " + reply.error;
    return std::nullopt;
  }
  Json answer = Json::parse(reply.body, nullptr, false);
  if (answer.is_discarded()) {
    lastError_ = method + " " + path + ": not JSON: " + reply.body.substr(0, 200);
    return std::nullopt;
  }
  // Checked after parsing, so that the driver's own error object gets into the message.
  if (reply.status != 200) {
    lastError_ =
        method + " " + path + ": " + std::to_string(reply.status) + " " + answer.dump().substr(0, 400);
    return std::nullopt;
  }
  // A null Json is still a present optional. Commands that return nothing thus count as done, and
  // click() or clear() need only has_value().
  if (!answer.contains("value")) return Json();
  return answer["value"];
}

std::optional<Element> WebDriverSession::find(const std::string& css) {
  auto found =
      call("POST", "/session/" + sessionId_ + "/element", {{"using", "css selector"}, {"value", css}});
  if (!found || !found->is_object() || !found->contains(kElementKey)) return std::nullopt;
  return Element{(*found)[kElementKey].get<std::string>()};
}

std::vector<Element> WebDriverSession::findAll(const std::string& css) {
  std::vector<Element> out;
  auto found =
      call("POST", "/session/" + sessionId_ + "/elements", {{"using", "css selector"}, {"value", css}});
  // No match and a failed request both give an empty list.
  if (!found || !found->is_array()) return out;
  for (const Json& e : *found) {
    if (e.contains(kElementKey)) out.push_back(Element{e[kElementKey].get<std::string>()});
  }
  return out;
}

std::optional<Element> WebDriverSession::waitForElement(const std::string& css,
                                                        std::chrono::milliseconds timeout) {
  std::optional<Element> element;
  // Each try overwrites element, so after a timeout it is empty.
  waitUntil([&] { return (element = find(css)).has_value(); }, timeout);
  return element;
}

bool WebDriverSession::waitForText(const std::string& css, const std::string& expected,
                                   std::chrono::milliseconds timeout) {
  return waitUntil(
      [&] {
        // Looked up anew on each try, because a render may replace the element and leave an older
        // reference stale.
        auto element = find(css);
        if (!element) return false;
        // A parameter named text, as in the header, would hide the method called here.
        auto current = text(*element);
        return current && *current == expected;
      },
      timeout);
}

bool WebDriverSession::click(const Element& element) {
  return call("POST", "/session/" + sessionId_ + "/element/" + element.id + "/click").has_value();
}

bool WebDriverSession::type(const Element& element, const std::string& text) {
  return call("POST", "/session/" + sessionId_ + "/element/" + element.id + "/value", {{"text", text}})
      .has_value();
}

bool WebDriverSession::clear(const Element& element) {
  return call("POST", "/session/" + sessionId_ + "/element/" + element.id + "/clear").has_value();
}

std::optional<std::string> WebDriverSession::text(const Element& element) {
  auto value = call("GET", "/session/" + sessionId_ + "/element/" + element.id + "/text");
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> WebDriverSession::attribute(const Element& element, const std::string& name) {
  // The driver answers null for an attribute the element lacks, which becomes nullopt below.
  auto value = call("GET", "/session/" + sessionId_ + "/element/" + element.id + "/attribute/" + name);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> WebDriverSession::value(const Element& element) {
  // The property follows what is typed, while the attribute keeps the value from the markup.
  auto value = call("GET", "/session/" + sessionId_ + "/element/" + element.id + "/property/value");
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<Json> WebDriverSession::execute(const std::string& script, const Json& arguments) {
  // A script that throws gives nullopt; one that returns nothing gives a present null.
  return call("POST", "/session/" + sessionId_ + "/execute/sync", {{"script", script}, {"args", arguments}});
}

std::optional<Json> WebDriverSession::executeAsync(const std::string& script, const Json& arguments) {
  // The answer comes only when the script calls arguments[arguments.length - 1], or when the
  // driver's script timeout ends it with an error.
  return call("POST", "/session/" + sessionId_ + "/execute/async", {{"script", script}, {"args", arguments}});
}

std::optional<WindowRect> WebDriverSession::windowRect() {
  auto value = call("GET", "/session/" + sessionId_ + "/window/rect");
  if (!value || !value->is_object()) return std::nullopt;
  return WindowRect{value->value("x", 0), value->value("y", 0), value->value("width", 0),
                    value->value("height", 0)};
}

std::optional<WindowRect> WebDriverSession::setWindowSize(int width, int height) {
  // Only the size is sent. The rectangle returned is the one the driver reports afterwards, which
  // may differ from the size asked for.
  auto value =
      call("POST", "/session/" + sessionId_ + "/window/rect", {{"width", width}, {"height", height}});
  if (!value || !value->is_object()) return std::nullopt;
  return WindowRect{value->value("x", 0), value->value("y", 0), value->value("width", 0),
                    value->value("height", 0)};
}

std::string WebDriverSession::screenshot(const std::string& name) { return desktop_.screenshot(name); }

// There is no driver when the desktop session was not ready.
std::string WebDriverSession::programOutput() const { return driver_ ? driver_->stderrText() : ""; }

bool WebDriverSession::quit() {
  if (sessionId_.empty()) return true;
  auto done = call("DELETE", "/session/" + sessionId_);
  // Cleared even if the request failed, so the destructor does not send it again and a second
  // quit() returns true at once.
  sessionId_.clear();
  return done.has_value();
}

}  // namespace elvane::e2e
