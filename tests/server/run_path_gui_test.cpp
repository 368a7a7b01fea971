// The newcomer's run path end to end: the local server started with --demo on a
// new data folder prints its token; the real window, pointed at that server as
// its default address, signs in with the printed token and shows the getting-
// started checklist with the status "live".
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/webdriver_session.h"

namespace elvane::e2e {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(RunPathTest, DemoServerTokenSignsInToTheLiveChecklist) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());

  // The server, as scripts/run.sh starts it, on a free loopback port.
  std::string out = desktop.folder() + "/server.out";
  ChildProcess server({ELVANE_SERVER_BINARY, "--data", desktop.folder() + "/server-data", "--listen",
                       "127.0.0.1:0", "--demo", "--timezone", "UTC"},
                      {.stdoutFile = out, .stderrFile = desktop.folder() + "/server.err"});
  ASSERT_TRUE(server.started());
  std::smatch listening;
  std::string printed;
  ASSERT_TRUE(waitUntil([&] {
    printed = readFile(out);
    return std::regex_search(printed, listening, std::regex("listening on (http://127\\.0\\.0\\.1:[0-9]+)"));
  }));
  std::string address = listening[1].str();
  std::smatch tokenLine;
  ASSERT_TRUE(std::regex_search(printed, tokenLine, std::regex("\\n    (elvane_[A-Za-z0-9]{32,})\\n")));
  std::string token = tokenLine[1].str();
  EXPECT_NE(printed.find("Paste it into the Elvane desktop app"), std::string::npos);

  WebDriverSession web(
      desktop, {.arguments = {}, .rootView = "", .environment = {"ELVANE_DEFAULT_SERVER=" + address}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  auto field = web.waitForElement("form.login input[aria-label='Server URL']");
  ASSERT_TRUE(field) << web.lastError();
  EXPECT_EQ(web.value(*field), address);
  auto secret = web.find("form.login input[type='password']");
  ASSERT_TRUE(secret);
  ASSERT_TRUE(web.type(*secret, token));
  auto connect = web.find("form.login button[type='submit']");
  ASSERT_TRUE(connect);
  ASSERT_TRUE(web.click(*connect));

  // The demo has an account, read calendars and a default write target; reminders are left to do.
  ASSERT_TRUE(web.waitForText(".status", "live")) << web.lastError();
  std::optional<Element> start;
  ASSERT_TRUE(waitUntil([&] {
    for (const Element& button : web.findAll("nav button")) {
      if (web.text(button) == "Getting started \xC2\xB7 1") start = button;
    }
    return start.has_value();
  }));
  ASSERT_TRUE(web.click(*start));
  ASSERT_TRUE(web.waitForElement(".app .start")) << web.lastError();
  auto heading = web.execute("return document.querySelector('.start h2').textContent;");
  ASSERT_TRUE(heading);
  EXPECT_EQ(*heading, "Welcome, Elvane user");
  EXPECT_EQ(web.findAll(".steps li").size(), 4u);
  EXPECT_EQ(web.findAll(".steps li.done").size(), 3u);
  EXPECT_TRUE(web.waitForText(".status", "live"));
  web.screenshot("run-path-getting-started");
  web.quit();
  server.stop();
}

}  // namespace
}  // namespace elvane::e2e
