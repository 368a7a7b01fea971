// The window while the server is away, against the local demo server stopped
// and started again on its port with its data: the offline banner with its
// reason and next try, a quick add that waits and is sent once on return (the
// server then holding one such task), and a task ticked meanwhile that stays
// ticked as pending and is completed on return.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/core/json.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/page_actions.h"
#include "tests/e2e/support/webdriver_session.h"

namespace elvane::e2e {
namespace {

std::string banner(WebDriverSession& web) {
  return pageText(web, "const b = document.querySelector('main .offline[role=alert]'); return b ? b.textContent : '';");
}

std::string status(WebDriverSession& web) {
  return pageText(web, "const s = document.querySelector('.status'); return s ? s.textContent : '';");
}

int tasksTitled(DemoServer& server, const std::string& prefix) {
  int count = 0;
  for (const Json& task : server.records("task"))
    if (task.value("title", "").rfind(prefix, 0) == 0) ++count;
  return count;
}

TEST(OfflineWindowTest, TheBannerSaysWhyAQuickAddWaitsAndATickStaysUntilTheServerIsBack) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  DemoServer server(desktop);
  ASSERT_TRUE(server.ready()) << server.error();
  WebDriverSession web(desktop, {.rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + server.address(), "LANG=en_US.UTF-8"}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(signInAndWaitForLive(web, server.token())) << web.lastError();
  ASSERT_TRUE(desktop.waitForWindow("Elvane"));
  ASSERT_TRUE(desktop.xdotool({"windowfocus", "--sync", *desktop.findWindow("Elvane")}));
  ASSERT_EQ(tasksTitled(server, "call plumber"), 0);
  ASSERT_TRUE(openView(web, "Tasks"));
  ASSERT_TRUE(web.waitForElement("ul.tasks li input"));
  const std::string ticked =
      pageText(web, "return document.querySelector('ul.tasks li .title').textContent;");
  ASSERT_FALSE(ticked.empty());

  // The server goes away: the banner says why and when the next try is.
  server.stop();
  ASSERT_TRUE(waitUntil([&] { return banner(web).find("Next try at") != std::string::npos; })) << banner(web);
  EXPECT_EQ(banner(web).rfind("Offline: ", 0), 0u) << banner(web);
  web.screenshot("offline-banner");

  // A task ticked now stays, ticked and pending.
  ASSERT_TRUE(web.execute("document.querySelector('ul.tasks li input').click(); return true;"));
  ASSERT_TRUE(waitUntil([&] {
    return pageText(web, "const li = document.querySelector('ul.tasks li');"
                         "return li && li.querySelector('input').checked && li.querySelector('.tag') ?"
                         " li.querySelector('.title').textContent + ' ' + li.querySelector('.tag').textContent : '';") ==
           ticked + " pending";
  }));
  // A quick add waits, said in the status line; the overlay closes.
  ASSERT_TRUE(web.execute("document.activeElement.blur(); return true;"));
  ASSERT_TRUE(desktop.xdotool({"key", "q"}));
  auto field = web.waitForElement("[role=dialog][aria-label='Quick add'] input");
  ASSERT_TRUE(field);
  ASSERT_TRUE(desktop.xdotool({"type", "--delay", "20", "call plumber tomorrow"}));
  ASSERT_TRUE(desktop.xdotool({"key", "Return"}));
  ASSERT_TRUE(waitUntil([&] { return status(web).find("1 quick add waiting to be sent") != std::string::npos; }))
      << status(web);
  // Still waiting a while later, the tick too.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_NE(status(web).find("1 quick add waiting to be sent"), std::string::npos) << status(web);
  web.screenshot("offline-waiting");

  // The server is back on its port: live again, the line sent once, the tick made.
  ASSERT_TRUE(server.restart());
  ASSERT_TRUE(waitUntil([&] { return banner(web).empty() && status(web).rfind("live", 0) == 0; }))
      << banner(web) << " / " << status(web);
  ASSERT_TRUE(waitUntil([&] { return tasksTitled(server, "call plumber") == 1; }));
  EXPECT_TRUE(waitUntil([&] {
    for (const Json& task : server.records("task"))
      if (task.value("title", "") == ticked && task.value("status", "") == "completed") return true;
    return false;
  })) << ticked << " not completed on the server";
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(tasksTitled(server, "call plumber"), 1);
}

}  // namespace
}  // namespace elvane::e2e
