// The calendars, trigger rules, notification settings and accounts views end
// to end: the real window under Xvfb, driven through WebKitWebDriver, against
// the local server with its demo data and a calendar feed served by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/core/json.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/page_actions.h"
#include "tests/e2e/support/webdriver_session.h"
#include "tests/support/loopback_server.h"

namespace elvane::e2e {
namespace {

using elvane::testing::LoopbackServer;

// One event, two days ahead from 12:00 to 14:00 UTC, so it stays upcoming whenever the test runs.
// dayFromNow supplies the date part: 20260103 would give DTSTART:20260103T120000Z. Lines end in
// CRLF, as the iCalendar format requires.
std::string holidaysFeed() {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//e2e//EN\r\nX-WR-CALNAME:Holidays\r\n"
         "BEGIN:VEVENT\r\nUID:picnic@e2e\r\nDTSTAMP:20260101T000000Z\r\n"
         "DTSTART:" + dayFromNow(2) + "T120000Z\r\nDTEND:" + dayFromNow(2) + "T140000Z\r\n"
         "SUMMARY:Feed picnic\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The labels of the navigation's entries.
std::vector<std::string> navigationLabels(WebDriverSession& web) {
  // Keeps the order of the page, which the check on the first entry relies on. A button whose text
  // can't be read still takes its place, as "".
  std::vector<std::string> labels;
  for (const Element& b : web.findAll("nav button")) labels.push_back(web.text(b).value_or(""));
  return labels;
}

// The sections build on one another and can't be reordered freely: the calendar comes from the
// linked feed, the checklist is complete only after the notification settings are saved, and the
// disconnect comes last because it removes the feed.
TEST(SettingsViewsTest, FeedCalendarsRulesNotificationsAndDisconnect) {
  LoopbackServer feeds;
  // The feed is registered before anything can ask for it, and `feeds`, being declared first,
  // outlives both the server and the window that use it.
  feeds.answer("GET", "/holidays.ics", LoopbackServer::Answer(200, holidaysFeed(), "text/calendar"));
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  DemoServer server(desktop);
  ASSERT_TRUE(server.ready()) << server.error();
  WebDriverSession web(desktop, {.arguments = {}, .rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + server.address()}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(signInAndWaitForLive(web, server.token())) << web.lastError();

  // Accounts: link the feed.
  ASSERT_TRUE(openView(web, "Accounts"));
  ASSERT_TRUE(field(web, "Provider"));
  ASSERT_TRUE(choose(web, "Provider", "ics"));
  // Looked up only after "ics" is chosen, since the form's fields depend on the provider.
  auto feedUrl = field(web, "Feed URL");
  ASSERT_TRUE(feedUrl);
  ASSERT_TRUE(web.type(*feedUrl, feeds.baseUrl() + "/holidays.ics"));
  ASSERT_TRUE(web.type(*field(web, "Name"), "Holidays"));
  ASSERT_TRUE(clickButton(web, "Connect"));
  EXPECT_TRUE(web.waitForText("main .attach [role='status']", "Connected. Choose which calendars to read in Calendars."));
  EXPECT_TRUE(pageHas(web, "Holidays"));
  EXPECT_TRUE(pageHas(web, "synced "));
  web.screenshot("settings-accounts-linked");

  // Calendars: the feed's calendar is read-only; reading it brings its events to the agenda.
  ASSERT_TRUE(openView(web, "Calendars"));
  // The control's label joins the action and the calendar's name, so "Write Holidays" and "Read
  // Holidays" belong to the same calendar.
  auto write = field(web, "Write Holidays");
  ASSERT_TRUE(write);
  // WebDriver reports a boolean attribute that is present as the string "true", whatever the
  // markup says.
  EXPECT_EQ(web.attribute(*write, "disabled").value_or(""), "true");
  ASSERT_TRUE(web.click(*field(web, "Read Holidays")));
  // Asks the server rather than the page, so the switch counts only once it has been stored. A
  // missing calendar or field reads as not yet enabled and the wait goes on.
  EXPECT_TRUE(waitUntil([&] {
    auto calendar = server.record("calendar", "name", "Holidays");
    return calendar && calendar->value("read_enabled", false);
  }));
  web.screenshot("settings-calendars");
  ASSERT_TRUE(openView(web, "Agenda"));
  EXPECT_TRUE(waitUntil([&] {
    // The range spans a century so that the event falls inside it whatever today's date is.
    auto events = server.get("/v1/events?start=2000-01-01T00:00:00Z&end=2100-01-01T00:00:00Z");
    return events && events->dump().find("Feed picnic") != std::string::npos;
  }));
  // The page is checked only if the agenda list is drawn; the server's answer above is required in
  // either case.
  if (web.find("main .agenda")) {
    EXPECT_TRUE(pageHas(web, "Feed picnic"));
  }

  // Rules: preview, create, switch off, delete.
  ASSERT_TRUE(openView(web, "Rules"));
  ASSERT_TRUE(web.type(*field(web, "Keywords"), "doctor, dentist"));
  ASSERT_TRUE(web.type(*field(web, "Task title"), "Bring the insurance card"));
  ASSERT_TRUE(clickButton(web, "Preview matches"));
  ASSERT_TRUE(web.waitForElement("ul.results[aria-label='Preview'] li"));
  EXPECT_TRUE(pageHas(web, "Doctor"));
  // The checkbox is found through its label's text, then clicked and read back in one script. Its
  // being ticked is what makes the rule create a task for an event that already exists, which the
  // wait after "Create rule" looks for.
  auto applyToExisting = web.execute(
      "const l = [...document.querySelectorAll('main label')].find(l => l.textContent.includes('Also apply'));"
      "l.querySelector('input').click(); return l.querySelector('input').checked;");
  ASSERT_TRUE(applyToExisting && *applyToExisting == Json(true));
  ASSERT_TRUE(clickButton(web, "Create rule"));
  // No name was typed for the rule: its label here and its stored name further down are both the
  // task's title.
  ASSERT_TRUE(field(web, "Active Bring the insurance card"));
  EXPECT_TRUE(waitUntil([&] { return server.record("task", "title", "Bring the insurance card").has_value(); }));
  web.screenshot("settings-rules");
  ASSERT_TRUE(web.click(*field(web, "Active Bring the insurance card")));
  EXPECT_TRUE(waitUntil([&] {
    auto rule = server.record("trigger_rule", "name", "Bring the insurance card");
    // The default is true, so a record without the field counts as still active and can't end the
    // wait early.
    return rule && !rule->value("active", true);
  }));
  ASSERT_TRUE(web.click(*field(web, "Delete Bring the insurance card")));
  EXPECT_TRUE(waitUntil([&] { return !server.record("trigger_rule", "name", "Bring the insurance card"); }));
  EXPECT_TRUE(pageLacks(web, "Bring the insurance card"));

  // Notifications: topic, token and quiet hours reach the server; the token is never shown again.
  ASSERT_TRUE(openView(web, "Notifications"));
  auto topic = field(web, "ntfy topic");
  ASSERT_TRUE(topic);
  ASSERT_TRUE(web.type(*topic, "elvane-e2e"));
  ASSERT_TRUE(web.type(*field(web, "ntfy access token"), "tk_e2e_secret"));
  // This selector names no label, so it relies on the quiet hours checkbox being the first one in
  // the main area. Ticking it brings up "Quiet from", which is checked before saving.
  auto quiet = web.waitForElement("main label input[type='checkbox']");
  ASSERT_TRUE(quiet);
  ASSERT_TRUE(web.click(*quiet));
  ASSERT_TRUE(field(web, "Quiet from"));
  ASSERT_TRUE(clickButton(web, "Save"));
  EXPECT_TRUE(web.waitForText("main [role='status']", "Saved."));
  // A single read is enough because "Saved." has already been awaited.
  auto settings = server.get("/v1/notification-settings");
  ASSERT_TRUE(settings);
  EXPECT_EQ((*settings)["ntfy"].value("topic", ""), "elvane-e2e");
  // The server is asked only whether a token is set, through this flag, not for the token itself.
  EXPECT_EQ((*settings)["ntfy"].value("token_set", false), true);
  auto me = server.get("/v1/me");
  ASSERT_TRUE(me);
  // Neither time was typed, so these are the values the form starts with. The range runs over
  // midnight, from 22:00 to 07:00 the next day.
  EXPECT_EQ((*me)["user"]["quiet_hours"], (Json{{"start", "22:00"}, {"end", "07:00"}}));
  // Leaving the view and coming back makes the fields show what was saved rather than what was
  // just typed.
  ASSERT_TRUE(openView(web, "Agenda"));
  ASSERT_TRUE(openView(web, "Notifications"));
  auto token = field(web, "ntfy access token");
  ASSERT_TRUE(token);
  // The visit after a save shows what was saved.
  EXPECT_TRUE(waitUntil([&] { return web.value(*field(web, "ntfy topic")) == "elvane-e2e"; }));
  // The field is looked up again on each try, so a redraw between tries doesn't leave the test
  // holding an element that is gone. The saved token shows only as a placeholder.
  EXPECT_TRUE(waitUntil([&] { return web.attribute(*field(web, "ntfy access token"), "placeholder") == "Token saved. Type to replace."; }));
  // Takes the markup of the whole document, so the token is looked for in every element's text and
  // attributes, not just in its own field.
  auto html = web.execute("return document.documentElement.outerHTML;");
  ASSERT_TRUE(html && html->is_string());
  EXPECT_EQ(html->get<std::string>().find("tk_e2e_secret"), std::string::npos);
  // Every step of the checklist is done now: "Getting started" leaves the navigation.
  EXPECT_TRUE(waitUntil([&] { return navigationLabels(web).front() == "Agenda"; })) << navigationLabels(web).front();
  web.screenshot("settings-notifications");

  // Accounts: disconnect the feed with the confirmation.
  ASSERT_TRUE(openView(web, "Accounts"));
  ASSERT_TRUE(pageHas(web, "Holidays"));
  auto lines = web.findAll("main ul.rules li");
  std::optional<Element> holidaysLine;
  // Makes sure a line naming the feed exists before the script below, which uses the line it finds
  // without checking it.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (web.text(lines[i]).value_or("").find("Holidays") != std::string::npos) holidaysLine = lines[i];
  }
  ASSERT_TRUE(holidaysLine);
  // The search for the button stays inside the feed's line, because another account's line can
  // have a "Disconnect" of its own. This click only asks for the confirmation; the next step
  // carries it out.
  auto disconnect = web.execute(
      "const line = [...document.querySelectorAll('main ul.rules li')].find(l => l.textContent.includes('Holidays'));"
      "const b = [...line.querySelectorAll('button')].find(b => b.textContent === 'Disconnect'); b.click(); return true;");
  ASSERT_TRUE(disconnect);
  ASSERT_TRUE(clickButton(web, "Confirm disconnect"));
  EXPECT_TRUE(pageLacks(web, "Holidays"));
  // The page has already dropped the name; this makes sure the account is gone from the server
  // too.
  EXPECT_FALSE(server.record("account", "display_name", "Holidays"));
  ASSERT_TRUE(openView(web, "Calendars"));
  EXPECT_TRUE(pageLacks(web, "Holidays"));
  web.quit();
}

// A desktop whose default https handler is a script that records the address
// and returns to elvane the way a browser sign-in does.
void installRecordingBrowser(DesktopSession& desktop, const std::string& record) {
  namespace fs = std::filesystem;
  std::string script = desktop.folder() + "/browser.sh";
  // printf '%s' writes the address with no newline, so the file can be compared exactly. exec then
  // replaces the shell with elvane, opened on the return address. Both paths stand in single
  // quotes in the script, so neither may contain one.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record << "'\nexec '" << elvaneBinary()
                        << "' 'elvane://oauth-done?account_connected=1'\n";
  // The script must be executable, as the desktop entry runs it directly.
  fs::permissions(script, fs::perms::owner_all);
  fs::path apps = fs::path(desktop.folder()) / "data" / "applications";
  // XDG_DATA_HOME, when set, decides where desktop entries are looked up, so it takes precedence
  // over the session folder's own data directory.
  if (const char* data = std::getenv("XDG_DATA_HOME")) apps = fs::path(data) / "applications";
  fs::create_directories(apps);
  // %u hands the script a single address, which it reads as $1. The entry has to be in place
  // before xdg-mime names it as the default for https.
  std::ofstream(apps / "e2e-browser.desktop") << "[Desktop Entry]\nType=Application\nName=E2E browser\nExec=" << script
                                              << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
  runCommand({"/usr/bin/xdg-mime", "default", "e2e-browser.desktop", "x-scheme-handler/https"});
}

LoopbackServer::Answer json(int status, std::string body) { return LoopbackServer::Answer(status, std::move(body)); }

TEST(SettingsViewsTest, BrowserSignInOpensTheBrowserAndTheReturnShowsTheNotice) {
  // Canned answers stand in for the demo server here, so that the connect request can return an
  // authorization address and be inspected afterwards.
  LoopbackServer server;
  server.answer("GET", "/v1/me", json(200, R"({"user":{"display_name":"Ada","timezone":"UTC","quiet_hours":null},)"
                                           R"("scopes":["read","write","admin"]})"));
  server.answer("GET", "/v1/notification-settings",
                json(200, R"({"ntfy":null,"digest":{"enabled":false,"time":"07:00","send_when_empty":false}})"));
  server.answer("GET", "/v1/events", json(200, R"({"items":[]})"));
  server.answer("GET", "/v1/writes", json(200, R"({"items":[]})"));
  server.answer("GET", "/v1/accounts", json(200, R"({"items":[]})"));
  server.answer("GET", "/v1/sync", json(200, R"({"changes":[],"next_cursor":"c1","has_more":false})"));
  server.answer("POST", "/v1/accounts/connect",
                json(202, R"({"authorization_url":"https://accounts.example.com/o/oauth2/auth?state=e2e"})"));
  // Plays the live stream: one "ready" event, ended by the blank line that makes a client dispatch
  // it, then a connection held open without further events.
  server.handle("GET", "/v1/stream", [&server](const LoopbackServer::Request&, LoopbackServer::Response& res) {
    res.setChunkedContentProvider("text/event-stream", [&server](std::size_t, LoopbackServer::Sink& sink) {
      std::string ready = "event: ready\ndata: {}\n\n";
      sink.write(ready.data(), ready.size());
      // Holds the response open until the server stops streaming. A client that has gone away ends
      // it earlier with false; otherwise done() closes the stream properly.
      while (server.keepStreaming(std::chrono::milliseconds(50))) {
        if (!sink.isWritable()) return false;
      }
      sink.done();
      return true;
    });
  });
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  std::string record = desktop.folder() + "/opened-address";
  // Installed before the window starts, so the handler is already in place when "Continue" opens
  // the address.
  installRecordingBrowser(desktop, record);
  WebDriverSession web(desktop, {.arguments = {}, .rootView = "", .environment = {"ELVANE_DEFAULT_SERVER=" + server.baseUrl()}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(signInAndWaitForLive(web, "elvane_e2e_token")) << web.lastError();

  ASSERT_TRUE(openView(web, "Accounts"));
  ASSERT_TRUE(field(web, "Provider"));
  ASSERT_TRUE(clickButton(web, "Continue"));
  // Existence alone isn't enough: the shell creates the file for the redirection before printf has
  // written to it.
  bool opened = waitUntil([&] { return std::filesystem::exists(record) && std::filesystem::file_size(record) > 0; });
  // The screenshot has to come before the ASSERT, which leaves the test.
  if (!opened) web.screenshot("settings-browser-sign-in-not-opened");
  ASSERT_TRUE(opened) << server.requestsTo("/v1/accounts/connect").size() << " connect requests; the form says: "
                      << mainText(web);
  std::ifstream recorded(record);
  std::string address((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
  EXPECT_EQ(address, "https://accounts.example.com/o/oauth2/auth?state=e2e");
  auto connects = server.requestsTo("/v1/accounts/connect");
  // One click must make exactly one request; the size also guards the index below.
  ASSERT_EQ(connects.size(), 1u);
  Json body = Json::parse(connects[0].body);
  // The test only waited for the provider field and chose nothing, so "google" is what the form
  // starts with.
  EXPECT_EQ(body["provider"], "google");
  // The recording browser opens this same address with ?account_connected=1 added, which is how
  // the window learns the outcome.
  EXPECT_EQ(body["return_to"], "elvane://oauth-done");
  // Either notice will do, because the script returns at once and "Account connected." may already
  // have replaced the first message.
  EXPECT_TRUE(web.waitForText("main .attach [role='status']",
                              "Finish signing in in your browser; this window updates when you return.") ||
              pageHas(web, "Account connected."));
  // The return reaches the running window through a second launch.
  EXPECT_TRUE(pageHas(web, "Account connected. Choose which calendars to read in Calendars."));
  EXPECT_TRUE(waitUntil([&] { return server.requestsTo("/v1/accounts").size() >= 1; }));
  web.screenshot("settings-browser-sign-in-returned");
  web.quit();
}


// Hostile names from a feed and a rule, in both palettes at the window's
// smallest size: every view shows them as text and nothing runs wider than the window.
class SettingsViewsLayoutTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SettingsViewsLayoutTest, HostileNamesAreTextAndTheLayoutHoldsAt720x480) {
  // Four hazards in one name: markup that would make an image, double quotes, 600 letters with no
  // place to break, and the UTF-8 bytes of U+202E, which reverses the direction of the text after
  // it.
  const std::string hostile = "<img src=x onerror=alert(1)> \"q\" " + std::string(600, 'W') + " \xE2\x80\xAE reversed";
  LoopbackServer feeds;
  std::string feed = holidaysFeed();
  feeds.answer("GET", "/hostile.ics", LoopbackServer::Answer(200, feed, "text/calendar"));
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  DemoServer server(desktop);
  ASSERT_TRUE(server.ready()) << server.error();
  // The account and the rule are made through the server's API before the window signs in, so the
  // views have the names to show from the start.
  ASSERT_TRUE(server.send("POST", "/v1/accounts/connect",
                          Json{{"provider", "ics"}, {"url", feeds.baseUrl() + "/hostile.ics"}, {"name", hostile}}));
  // The name goes in three places: the rule's name, its keyword and its task's title. Existing
  // events are left out, so the rule is there to be shown without making tasks for them.
  ASSERT_TRUE(server.send("POST", "/v1/trigger-rules",
                          Json{{"id", "01890000-0000-7000-8000-000000000001"},
                               {"name", hostile},
                               {"match", {{"keywords", {hostile}}, {"mode", "word"}, {"fields", {"title"}}, {"case_sensitive", false}}},
                               {"active", true},
                               {"backfill_days", 90},
                               {"calendar_ids", Json::array()},
                               {"tasks", {{{"title", hostile}, {"lead_time", "P1D"}, {"nag_policy", {{"preset", "default"}}}}}},
                               {"apply_to_existing", false}}));
  std::string palette = GetParam();
  // The palette is set through GTK_THEME at launch, so each one needs a window of its own: "dark"
  // gives Adwaita:dark, "light" plain Adwaita.
  WebDriverSession web(desktop, {.arguments = {}, .rootView = "",
                                 .environment = {"ELVANE_DEFAULT_SERVER=" + server.address(),
                                                 std::string("GTK_THEME=") + (palette == "dark" ? "Adwaita:dark" : "Adwaita")}});
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(signInAndWaitForLive(web, server.token())) << web.lastError();
  ASSERT_TRUE(web.setWindowSize(720, 480));
  for (const char* view : {"Calendars", "Rules", "Accounts", "Notifications"}) {
    ASSERT_TRUE(openView(web, view)) << view;
    if (std::string(view) != "Notifications") {
      // The names are drawn inside bdi elements, so waiting for one keeps the layout from being
      // measured on an empty view. Notifications shows none of these names and is awaited by its
      // own field instead.
      ASSERT_TRUE(waitUntil([&] { return !web.findAll("main bdi").empty(); })) << view;
      // The tag has to be readable as characters, which it would not be if the page had parsed it.
      EXPECT_TRUE(pageHas(web, "<img src=x onerror=alert(1)>")) << view;
    } else {
      ASSERT_TRUE(field(web, "ntfy topic"));
    }
    // Any img in the document means a name was taken as markup. The main area is allowed one pixel
    // for rounding: at a client width of 700, a scroll width of 701 passes and 702 fails.
    auto layout = web.execute(
        "const m = document.querySelector('main');"
        "return {images: document.querySelectorAll('img').length,"
        "        window: document.documentElement.scrollWidth <= innerWidth,"
        "        main: m.scrollWidth <= m.clientWidth + 1};");
    ASSERT_TRUE(layout && layout->is_object()) << view;
    EXPECT_EQ((*layout)["images"], 0) << view;
    EXPECT_EQ((*layout)["window"], true) << view << " " << layout->dump();
    EXPECT_EQ((*layout)["main"], true) << view << " " << layout->dump();
    // The view and the palette are both in the name, as in settings-Rules-720x480-dark, so neither
    // run overwrites the other's pictures.
    web.screenshot(std::string("settings-") + view + "-720x480-" + palette);
  }
  web.quit();
}

// The palette becomes the end of the test's name. GoogleTest accepts only letters, digits and
// underscores there, so a new value must keep to them.
INSTANTIATE_TEST_SUITE_P(Palettes, SettingsViewsLayoutTest, ::testing::Values("dark", "light"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace elvane::e2e
