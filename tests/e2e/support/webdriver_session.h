// WebDriverSession: drives the real elvane window through WebKitWebDriver.
//
// Starts the driver on a free loopback port and opens a session that launches
// elvane with --automation; elements are found with CSS selectors.
//
//   elvane::e2e::DesktopSession desktop;
//   elvane::e2e::WebDriverSession web(desktop);            // elvane with the host's check view
//   ASSERT_TRUE(web.ready()) << web.lastError();
//   auto line = web.waitForElement("#line");
//   web.click(*line);
//   EXPECT_TRUE(web.waitForText("#line", "The bridge answered 1 click."));
//   web.type(*web.find("input"), "dentist");
//   web.screenshot("after-click");                         // <artifacts>/after-click.png
//   Json answer = web.execute("return window.innerWidth;");
//
// Every request has a timeout, so a stuck driver fails the test instead of
// hanging it. Ending the session closes the window (elvane then exits 0).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "tests/e2e/support/desktop_session.h"

namespace elvane::e2e {

struct Element {
  std::string id;  // the driver's element reference
};

struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
};

class WebDriverSession {
 public:
  struct Options {
    std::vector<std::string> arguments{};    // after --automation
    std::string rootView = "host-check";     // ELVANE_ROOT; empty: the application's own root
    std::vector<std::string> environment{};  // extra NAME=value entries for elvane
  };

  explicit WebDriverSession(DesktopSession& desktop) : WebDriverSession(desktop, Options{}) {}
  WebDriverSession(DesktopSession& desktop, Options options);
  ~WebDriverSession();
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  bool ready() const { return !sessionId_.empty(); }
  const std::string& lastError() const { return lastError_; }

  // One element / all elements matching a CSS selector, now.
  std::optional<Element> find(const std::string& css);
  std::vector<Element> findAll(const std::string& css);
  // Waits until the selector matches.
  std::optional<Element> waitForElement(const std::string& css,
                                        std::chrono::milliseconds timeout = kPatience);
  // Waits until the first match's text equals text; false when it never does.
  bool waitForText(const std::string& css, const std::string& text,
                   std::chrono::milliseconds timeout = kPatience);

  bool click(const Element& element);
  // Types text into the element (as key presses).
  bool type(const Element& element, const std::string& text);
  bool clear(const Element& element);
  std::optional<std::string> text(const Element& element);
  std::optional<std::string> attribute(const Element& element, const std::string& name);
  // The element's current value property (what is typed in a field).
  std::optional<std::string> value(const Element& element);

  // Runs script (a function body) in the page with these arguments; its return value.
  std::optional<Json> execute(const std::string& script, const Json& arguments = Json::array());
  // Runs script with a callback as its last argument; the value it is called with.
  std::optional<Json> executeAsync(const std::string& script, const Json& arguments = Json::array());

  std::optional<WindowRect> windowRect();
  std::optional<WindowRect> setWindowSize(int width, int height);

  // Saves a PNG of the screen (the window included) as <artifacts>/<name>.png;
  // returns its path. (WebKitWebDriver's own screenshot command does not
  // answer under Xvfb, so the X server is asked instead.)
  std::string screenshot(const std::string& name);

  // What elvane (started by the driver) has written to standard error so far.
  std::string programOutput() const;

  // Ends the session, which closes the window.
  bool quit();

  // The raw protocol: a request and the answer's "value" (nullopt on errors, see lastError()).
  std::optional<Json> call(const std::string& method, const std::string& path, const Json& body = Json());

 private:
  DesktopSession& desktop_;
  std::unique_ptr<ChildProcess> driver_;
  int port_ = 0;
  std::string sessionId_;
  std::string lastError_;
};

}  // namespace elvane::e2e
