// The agenda, the event detail panel and the tasks view end to end: the real
// window under Xvfb, driven through WebKitWebDriver, against the local server
// with its demo data, both in New York time; and their look in both palettes at
// the window's first and smallest sizes, with hostile records in them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "client/core/time_zone.h"
#include "tests/e2e/support/demo_server.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/webdriver_session.h"
#include "tests/support/loopback_server.h"

namespace elvane::e2e {
namespace {

using elvane::testing::LoopbackServer;

constexpr const char* kZone = "America/New_York";

WebDriverSession::Options windowOptions(DemoServer& server, const std::string& machineZone,
                                        const std::string& gtkTheme, const std::string& lang = "en_US.UTF-8") {
  WebDriverSession::Options options{.arguments = {},
                                    .rootView = "",
                                    .environment = {"ELVANE_DEFAULT_SERVER=" + server.address(), "TZ=" + machineZone,
                                                    "LANG=" + lang}};
  if (!gtkTheme.empty()) options.environment.push_back("GTK_THEME=" + gtkTheme);
  return options;
}

std::string script(WebDriverSession& web, const std::string& body, const Json& args = Json::array()) {
  auto answer = web.execute(body, args);
  if (!answer) return "<" + web.lastError() + ">";
  return answer->is_string() ? answer->get<std::string>() : answer->dump();
}

// Day headings with the titles under them: "Monday, Dec 21: Family dinner, … | …".
std::string agendaOutline(WebDriverSession& web) {
  return script(web,
                "return [...document.querySelectorAll('.agenda section')].map(s => s.querySelector('h3').textContent"
                " + ': ' + [...s.querySelectorAll('.title')].map(t => t.textContent).join(', ')).join(' | ');");
}

// The time the first agenda row with exactly this title shows (with a plain
// blank where the locale puts a narrow one: "04:00 PM").
std::string rowTime(WebDriverSession& web, const std::string& title) {
  return script(web,
                "const li = [...document.querySelectorAll('.agenda li')].find(li => "
                "li.querySelector('.title').textContent === arguments[0]);"
                "return li ? li.querySelector('time').textContent.replace(/\\u202f/g, ' ') : '<no row>';",
                Json::array({title}));
}

// The data-key of the agenda section holding the row with exactly this title ("day-YYYY-MM-DD").
std::string sectionOf(WebDriverSession& web, const std::string& title) {
  return script(web,
                "const s = [...document.querySelectorAll('.agenda section')].find(s => [...s.querySelectorAll("
                "'.title')].some(t => t.textContent === arguments[0])); return s ? s.getAttribute('data-key') : '';",
                Json::array({title}));
}

// Clicks the agenda row whose title is exactly title (the nth such row).
bool openEvent(WebDriverSession& web, const std::string& title, int nth = 0) {
  bool found = waitUntil([&] {
    return script(web,
                  "const rows = [...document.querySelectorAll('.agenda li')].filter(li => "
                  "li.querySelector('.title').textContent === arguments[0]);"
                  "if (rows.length <= arguments[1]) return 'no';"
                  "rows[arguments[1]].click(); return 'yes';",
                  Json::array({title, nth})) == "yes";
  });
  return found && web.waitForElement("aside.detail").has_value();
}

bool clickButton(WebDriverSession& web, const std::string& text, const std::string& scope) {
  return waitUntil([&] {
    return script(web,
                  "const b = [...document.querySelectorAll(arguments[1] + ' button')].find(b => b.textContent === "
                  "arguments[0] && !b.disabled); if (!b) return 'no'; b.click(); return 'yes';",
                  Json::array({text, scope})) == "yes";
  });
}

// Sets a field's value and sends the event a user's edit would.
bool setField(WebDriverSession& web, const std::string& label, const std::string& value, const char* event) {
  return script(web,
                "const f = document.querySelector(`[aria-label='${arguments[0]}']`); if (!f) return 'no';"
                "f.focus(); f.value = arguments[1]; f.dispatchEvent(new Event(arguments[2], {bubbles: true}));"
                "return 'yes';",
                Json::array({label, value, event})) == "yes";
}

bool blur(WebDriverSession& web, const std::string& label) {
  return script(web,
                "const f = document.querySelector(`[aria-label='${arguments[0]}']`); if (!f) return 'no';"
                "f.blur(); return 'yes';",
                Json::array({label})) == "yes";
}

std::string text(WebDriverSession& web, const std::string& css) {
  return script(web, "const e = document.querySelector(arguments[0]); return e ? e.textContent : '<none>';",
                Json::array({css}));
}

// The edit form's text of a wall clock ("2027-01-03T14:00") as en_US writes it: "1/3/2027, 2:00 PM".
std::string usField(const std::string& wallClock) {
  int year = std::stoi(wallClock.substr(0, 4)), month = std::stoi(wallClock.substr(5, 2));
  int day = std::stoi(wallClock.substr(8, 2)), hour = std::stoi(wallClock.substr(11, 2));
  int minute = std::stoi(wallClock.substr(14, 2));
  char out[48];
  std::snprintf(out, sizeof out, "%d/%d/%d, %d:%02d %s", month, day, year, hour % 12 == 0 ? 12 : hour % 12, minute,
                hour < 12 ? "AM" : "PM");
  return out;
}

// What a field of the page holds now.
std::string fieldValue(WebDriverSession& web, const std::string& label) {
  return script(web, "const f = document.querySelector(`[aria-label='${arguments[0]}']`); return f ? f.value : '<none>';",
                Json::array({label}));
}

::testing::AssertionResult eventually(WebDriverSession& web, const std::string& css, const std::string& part,
                                      bool present = true) {
  if (waitUntil([&] { return (text(web, css).find(part) != std::string::npos) == present; }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << part << "\" " << (present ? "not in " : "still in ") << css
                                       << ": " << text(web, css);
}

// The events the server lists for the coming days.
std::vector<Json> serverEvents(DemoServer& server) {
  auto answer = server.get("/v1/events?start=2000-01-01T00:00:00Z&end=2100-01-01T00:00:00Z");
  std::vector<Json> out;
  if (answer && (*answer)["items"].is_array())
    for (const Json& e : (*answer)["items"]) out.push_back(e);
  return out;
}

// Removes a task behind the server's back (no change is logged), so the window
// still shows it and the server then refuses to complete it.
bool deleteTaskInDatabase(DesktopSession& desktop, const std::string& taskId) {
  sqlite3* db = nullptr;
  std::string path = desktop.folder() + "/demo-server-data/elvane.db";
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* statement = nullptr;
  bool done = sqlite3_prepare_v2(db, "DELETE FROM entities WHERE kind = 'task' AND id = ?1", -1, &statement,
                                 nullptr) == SQLITE_OK &&
              sqlite3_bind_text(statement, 1, taskId.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
              sqlite3_step(statement) == SQLITE_DONE && sqlite3_changes(db) == 1;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return done;
}

class AgendaGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.ready());
    ASSERT_TRUE(server.ready()) << server.error();
    openWindow();
  }
  void openWindow() {
    web.emplace(desktop, windowOptions(server, machineZone, gtkTheme, lang));
    ASSERT_TRUE(web->ready()) << web->lastError();
    if (web->waitForElement("form.login", std::chrono::seconds(20))) {
      ASSERT_TRUE(signInAndWaitForLive(*web, server.token())) << web->lastError();
    }
    ASSERT_TRUE(openView(*web, "Agenda"));
    ASSERT_TRUE(web->waitForElement(".agenda section")) << web->lastError();
  }
  void restartWindow() {
    web->quit();
    web.reset();
    openWindow();
  }

  std::string machineZone = kZone;  // the window's; the user's (the server's) is kZone
  std::string gtkTheme;              // empty: the session's default
  std::string lang = "en_US.UTF-8";
  DesktopSession desktop;
  DemoServer server{desktop, {"--timezone", kZone}};
  std::optional<WebDriverSession> web;
};

TEST_F(AgendaGuiTest, TheDemoUnderItsDaysAndAnEditThatReachesTheServer) {
  WebDriverSession& w = *web;
  // An evening event sits under its own New York day: 19:00 here is already
  // tomorrow in UTC.
  auto meeting = server.record("event", "title", "Parent-teacher meeting");
  ASSERT_TRUE(meeting);
  std::string start = (*meeting)["start_at"];
  EXPECT_NE(start.find("T19:00:00.000-0"), std::string::npos) << start;
  std::string outline = agendaOutline(w);
  std::size_t meetingAt = outline.find("Parent-teacher meeting");
  ASSERT_NE(meetingAt, std::string::npos) << outline;
  // Every event is in the section of its day: the section's heading names the day of start_at.
  EXPECT_EQ(sectionOf(w, "Parent-teacher meeting"), "day-" + start.substr(0, 10));
  auto holiday = server.record("event", "title", "School holiday");
  ASSERT_TRUE(holiday);
  EXPECT_EQ(sectionOf(w, "School holiday"), "day-" + (*holiday)["start_date"].get<std::string>());
  w.screenshot("agenda-list");

  // Open the design review, move it two hours later and rename it.
  auto review = server.record("event", "title", "Design review");
  ASSERT_TRUE(review);
  ASSERT_TRUE(openEvent(w, "Design review"));
  EXPECT_TRUE(eventually(w, "aside.detail h2", "Design review"));
  w.screenshot("agenda-panel");
  ASSERT_TRUE(clickButton(w, "Edit", "aside.detail"));
  ASSERT_TRUE(w.waitForElement("aside.detail [aria-label='Starts']"));
  std::string wallStart = (*review)["start_at"].get<std::string>().substr(0, 16);
  EXPECT_EQ(fieldValue(w, "Starts"), usField(wallStart)) << "the form reads the user's zone";
  ASSERT_TRUE(setField(w, "Event title", "Design review (moved)", "input"));
  std::string later = wallStart.substr(0, 11) + "16:00";
  ASSERT_TRUE(setField(w, "Starts", usField(later), "input"));
  EXPECT_TRUE(waitUntil([&] { return fieldValue(w, "Ends") == usField(wallStart.substr(0, 11) + "17:00"); }))
      << "the end keeps the hour's length: " << fieldValue(w, "Ends");
  ASSERT_TRUE(clickButton(w, "Save", "aside.detail"));
  ASSERT_TRUE(waitUntil([&] {
    auto now = server.get("/v1/events/" + (*review)["id"].get<std::string>());
    return now && (*now)["title"] == "Design review (moved)" &&
           (*now)["start_at"].get<std::string>().substr(0, 16) == later;
  }));
  EXPECT_TRUE(eventually(w, ".agenda", "Design review (moved)"));
  EXPECT_TRUE(eventually(w, "aside.detail h2", "Design review (moved)"));
  EXPECT_TRUE(waitUntil([&] { return rowTime(w, "Design review (moved)") == "04:00 PM"; }))
      << rowTime(w, "Design review (moved)");
}

TEST_F(AgendaGuiTest, OccurrencesOfTheWeeklySeriesDeleteWithTheirScope) {
  WebDriverSession& w = *web;
  auto football = [&] {
    std::vector<Json> out;
    for (const Json& e : serverEvents(server))
      if (e["title"] == "Football practice") out.push_back(e);
    return out;
  };
  std::vector<Json> before = football();
  ASSERT_GE(before.size(), 4u);
  auto shownIds = [&] {
    auto ids = w.execute(
        "return [...document.querySelectorAll('.agenda li')].filter(li => "
        "li.querySelector('.title').textContent === 'Football practice').map(li => li.getAttribute('data-key').slice(6));");
    return ids && ids->is_array() ? ids->get<std::vector<std::string>>() : std::vector<std::string>();
  };
  std::vector<std::string> shown = shownIds();
  ASSERT_GE(shown.size(), 3u);
  // The first occurrence the agenda shows, with "This event only" (the occurrence's default).
  ASSERT_TRUE(openEvent(w, "Football practice", 0));
  ASSERT_TRUE(clickButton(w, "Delete", "aside.detail"));
  ASSERT_TRUE(w.waitForElement("aside.detail select[aria-label='Delete scope']"));
  EXPECT_EQ(script(w, "return document.querySelector(\"select[aria-label='Delete scope']\").value;"), "this");
  ASSERT_TRUE(clickButton(w, "Confirm delete", "aside.detail"));
  ASSERT_TRUE(waitUntil([&] { return football().size() == before.size() - 1; }));
  ASSERT_TRUE(waitUntil([&] { return !w.find("aside.detail").has_value(); }));

  // The third one shown at first, with "This and following": it and every later one go.
  ASSERT_TRUE(waitUntil([&] { return shownIds().size() == shown.size() - 1; }));
  ASSERT_TRUE(openEvent(w, "Football practice", 1));
  ASSERT_TRUE(clickButton(w, "Delete", "aside.detail"));
  ASSERT_TRUE(setField(w, "Delete scope", "following", "change"));
  ASSERT_TRUE(clickButton(w, "Confirm delete", "aside.detail"));
  ASSERT_TRUE(waitUntil([&] { return football().size() < before.size() - 1; }));
  std::string cut;  // where the second deletion began
  for (const Json& e : before)
    if (e["id"] == shown[2]) cut = e["start_at"];
  std::vector<std::string> left;
  for (const Json& e : football()) {
    left.push_back(e["id"]);
    EXPECT_LT(e["start_at"].get<std::string>().substr(0, 16), cut.substr(0, 16)) << "nothing from the cut on is left";
  }
  auto has = [&](const std::string& id) { return std::find(left.begin(), left.end(), id) != left.end(); };
  EXPECT_FALSE(has(shown[0]));
  EXPECT_TRUE(has(shown[1])) << "the one between the two deletions stays";
  for (std::size_t i = 2; i < shown.size(); ++i) EXPECT_FALSE(has(shown[i])) << "occurrence " << i;
  EXPECT_TRUE(waitUntil([&] { return shownIds() == std::vector<std::string>{shown[1]}; }));
}

TEST_F(AgendaGuiTest, NotesSurviveARestartAndAnAttachedTaskShowsInTasks) {
  WebDriverSession& w = *web;
  auto review = server.record("event", "title", "Quarterly review");
  ASSERT_TRUE(review);
  std::string id = (*review)["id"];
  ASSERT_TRUE(openEvent(w, "Quarterly review"));
  ASSERT_TRUE(setField(w, "Notes", "Bring the Q3 numbers", "input"));
  ASSERT_TRUE(blur(w, "Notes"));
  ASSERT_TRUE(waitUntil([&] {
    auto overlay = server.record("overlay", "event_id", id);
    return overlay && (*overlay)["notes"] == "Bring the Q3 numbers";
  }));

  // Attach "Request PTO" a week before.
  ASSERT_TRUE(setField(w, "Task title", "Request PTO", "input"));
  EXPECT_EQ(script(w, "return document.querySelector(\"select[aria-label='Lead time']\").value;"), "P7D");
  ASSERT_TRUE(clickButton(w, "Attach", "aside.detail"));
  EXPECT_TRUE(eventually(w, "aside.detail .deplist", "Request PTO 7 days before \xC2\xB7 due "));
  EXPECT_EQ(script(w, "return document.querySelector(\"[aria-label='Task title']\").value;"), "");

  restartWindow();
  WebDriverSession& again = *web;
  ASSERT_TRUE(openEvent(again, "Quarterly review"));
  EXPECT_TRUE(waitUntil([&] {
    return script(again, "return document.querySelector(\"[aria-label='Notes']\").value;") == "Bring the Q3 numbers";
  }));
  ASSERT_TRUE(openView(again, "Tasks"));
  ASSERT_TRUE(again.waitForElement("ul.tasks"));
  std::string line = script(again,
                            "const li = [...document.querySelectorAll('ul.tasks li')].find(li => "
                            "li.querySelector('.title') && li.querySelector('.title').textContent === 'Request PTO');"
                            "return li ? li.querySelector('time').textContent : '<no line>';");
  EXPECT_NE(line, "<no line>");
  EXPECT_NE(line, "\xE2\x80\x94") << "the task has its deadline";
}

TEST_F(AgendaGuiTest, TicksCompleteRefusalsComeBackAndADismissedOrphanStaysGone) {
  WebDriverSession& w = *web;
  ASSERT_TRUE(openView(w, "Tasks"));
  ASSERT_TRUE(w.waitForElement("ul.tasks"));
  EXPECT_TRUE(eventually(w, ".orphans", "Needs attention \xC2\xB7 1"));
  EXPECT_TRUE(eventually(w, ".orphans", "Buy a present for Maya was anchored to Maya's birthday party"));
  w.screenshot("tasks-view");

  // A tick completes the task on the server and the line leaves.
  auto water = server.record("task", "title", "Pay water bill");
  ASSERT_TRUE(water);
  ASSERT_TRUE(w.click(*w.waitForElement("input[aria-label='Complete Pay water bill']")));
  EXPECT_TRUE(eventually(w, "ul.tasks", "Pay water bill", false));
  EXPECT_TRUE(waitUntil([&] {
    auto task = server.record("task", "id", (*water)["id"].get<std::string>());
    return task && (*task)["status"] == "completed";
  }));

  // A completion the server refuses (it no longer has the task) brings the line back, unticked.
  auto passport = server.record("task", "title", "Renew passport");
  ASSERT_TRUE(passport);
  ASSERT_TRUE(deleteTaskInDatabase(desktop, (*passport)["id"]));
  ASSERT_TRUE(w.click(*w.waitForElement("input[aria-label='Complete Renew passport']")));
  EXPECT_TRUE(waitUntil([&] {
    return script(w, "const b = document.querySelector(\"input[aria-label='Complete Renew passport']\");"
                     "return b ? String(b.checked) : 'gone';") == "false";
  }));

  // Dismissing the orphan takes the box away, also after a restart.
  ASSERT_TRUE(clickButton(w, "Dismiss", ".orphans"));
  ASSERT_TRUE(waitUntil([&] { return !w.find(".orphans").has_value(); }));
  EXPECT_TRUE(waitUntil([&] {
    auto dep = server.record("dependency", "state", "dismissed");
    return dep.has_value();
  }));
  restartWindow();
  ASSERT_TRUE(openView(*web, "Tasks"));
  ASSERT_TRUE(web->waitForElement("ul.tasks"));
  EXPECT_FALSE(web->find(".orphans").has_value());
}

TEST_F(AgendaGuiTest, ARefusedEditShowsTheServersMessageAndKeepsTheForm) {
  WebDriverSession& w = *web;
  auto review = server.record("event", "title", "Design review");
  ASSERT_TRUE(review);
  ASSERT_TRUE(openEvent(w, "Design review"));
  ASSERT_TRUE(clickButton(w, "Edit", "aside.detail"));
  ASSERT_TRUE(w.waitForElement("aside.detail [aria-label='Ends']"));
  std::string start = (*review)["start_at"].get<std::string>().substr(0, 16);
  ASSERT_EQ(fieldValue(w, "Starts"), usField(start));
  // An end before the start: the server refuses, the panel says why and keeps the form.
  ASSERT_TRUE(setField(w, "Event title", "Design review (refused)", "input"));
  ASSERT_TRUE(setField(w, "Ends", usField(start.substr(0, 11) + "06:00"), "input"));
  ASSERT_TRUE(clickButton(w, "Save", "aside.detail"));
  ASSERT_TRUE(w.waitForElement("aside.detail [role='alert']"));
  EXPECT_TRUE(eventually(w, "aside.detail [role='alert']", "end before it starts"));
  EXPECT_EQ(script(w, "return document.querySelector(\"[aria-label='Event title']\").value;"),
            "Design review (refused)");
  auto unchanged = server.get("/v1/events/" + (*review)["id"].get<std::string>());
  ASSERT_TRUE(unchanged);
  EXPECT_EQ((*unchanged)["title"], "Design review");
  w.screenshot("agenda-edit-refused");
  // Mended, it saves: the error line goes and the form closes.
  ASSERT_TRUE(setField(w, "Ends", usField(start.substr(0, 11) + "23:00"), "input"));
  ASSERT_TRUE(clickButton(w, "Save", "aside.detail"));
  EXPECT_TRUE(waitUntil([&] { return !w.find("aside.detail [aria-label='Ends']").has_value(); }));
  EXPECT_FALSE(w.find("aside.detail [role='alert']").has_value());
  EXPECT_TRUE(eventually(w, "aside.detail h2", "Design review (refused)"));
}

// The panel says what the event is, and for a calendar Elvane may not write to,
// why there is no Edit or Delete; switched back on, they return.
TEST_F(AgendaGuiTest, ThePanelNamesTheCalendarTheRepeatsAndAReadOnlyCalendar) {
  WebDriverSession& w = *web;
  ASSERT_TRUE(openEvent(w, "Team sync"));
  EXPECT_TRUE(eventually(w, "aside.detail .cal", "Work"));
  EXPECT_TRUE(w.find("aside.detail .cal .dot").has_value());
  EXPECT_TRUE(eventually(w, "aside.detail", "Every week on Monday"));
  EXPECT_TRUE(w.find("aside.detail button:not(.close)").has_value());

  auto work = server.record("calendar", "name", "Work");
  ASSERT_TRUE(work);
  const std::string path = "/v1/calendars/" + (*work)["id"].get<std::string>();
  ASSERT_TRUE(server.send("PATCH", path, Json{{"writable", false}}));
  EXPECT_TRUE(eventually(w, "aside.detail", "Read-only: Work \xE2\x80\x94 enable writing in Calendars."));
  EXPECT_EQ(script(w, "return [...document.querySelectorAll('aside.detail button')].filter(b => "
                      "b.textContent === 'Edit' || b.textContent === 'Delete').length;"),
            "0");
  EXPECT_TRUE(w.find("aside.detail [aria-label='Notes']").has_value());
  w.screenshot("agenda-panel-read-only");

  ASSERT_TRUE(server.send("PATCH", path, Json{{"writable", true}}));
  EXPECT_TRUE(clickButton(w, "Edit", "aside.detail"));
  EXPECT_TRUE(w.waitForElement("aside.detail [aria-label='Event title']"));
}

// A machine in Berlin for a user in New York: the rows and the panel's time
// line read the machine's clock, the edit form reads and writes the user's.
class AgendaZonesTest : public AgendaGuiTest {
 protected:
  AgendaZonesTest() { machineZone = "Europe/Berlin"; }
};

// The time of day an instant shows in Berlin, as a row writes it ("08:00 PM"),
// or as the panel's time line does ("8:00 PM").
std::string berlinTime(const std::string& instant, bool padded) {
  const CivilDateTime wall = TimeZone::find("Europe/Berlin")->civilAt(parseInstant(instant).value_or(0));
  const int hour = wall.hour % 12 == 0 ? 12 : wall.hour % 12;
  char out[16];
  std::snprintf(out, sizeof out, padded ? "%02d:%02d %s" : "%d:%02d %s", hour, wall.minute, wall.hour < 12 ? "AM" : "PM");
  return out;
}

TEST_F(AgendaZonesTest, RowsInTheMachinesZoneAndTheFormInTheUsersZone) {
  WebDriverSession& w = *web;
  // 14:00 in New York is 20:00 in Berlin (19:00 in the weeks when only one of
  // them keeps summer time); 19:00 is already the next day there, and the row
  // stays under the day the server wrote.
  auto review = server.record("event", "title", "Design review");
  auto meeting = server.record("event", "title", "Parent-teacher meeting");
  ASSERT_TRUE(review && meeting);
  const std::string reviewStart = (*review)["start_at"].get<std::string>();
  EXPECT_EQ(rowTime(w, "Design review"), berlinTime(reviewStart, true));
  EXPECT_EQ(rowTime(w, "Parent-teacher meeting"), berlinTime((*meeting)["start_at"].get<std::string>(), true));
  EXPECT_EQ(sectionOf(w, "Parent-teacher meeting"), "day-" + (*meeting)["start_at"].get<std::string>().substr(0, 10));
  ASSERT_TRUE(openEvent(w, "Design review"));
  EXPECT_TRUE(waitUntil([&] {
    return script(w, "return document.querySelector('aside.detail p.mut').textContent.replace(/\\u202f/g, ' ');")
               .find(", " + berlinTime(reviewStart, false)) != std::string::npos;
  })) << text(w, "aside.detail p.mut");
  ASSERT_TRUE(clickButton(w, "Edit", "aside.detail"));
  ASSERT_TRUE(w.waitForElement("aside.detail [aria-label='Starts']"));
  std::string day = (*review)["start_at"].get<std::string>().substr(0, 10);
  EXPECT_TRUE(waitUntil([&] { return fieldValue(w, "Starts") == usField(day + "T14:00"); }))
      << fieldValue(w, "Starts");
  ASSERT_TRUE(setField(w, "Starts", usField(day + "T15:00"), "input"));
  ASSERT_TRUE(clickButton(w, "Save", "aside.detail"));
  std::string movedStart;
  EXPECT_TRUE(waitUntil([&] {
    auto now = server.get("/v1/events/" + (*review)["id"].get<std::string>());
    if (now) movedStart = (*now)["start_at"].get<std::string>();
    return movedStart.substr(0, 19) == day + "T15:00:00";
  }));
  EXPECT_TRUE(waitUntil([&] { return rowTime(w, "Design review") == berlinTime(movedStart, true); }))
      << rowTime(w, "Design review");
}

// The edit form under another locale: its fields show the locale's date and
// time of the same instant, and what is typed the locale's way is the instant
// that reaches the server; a date typed in no form is refused, not moved.
struct FormLocale {
  const char* name;
  const char* lang;
  std::string (*form)(const std::string& wallClock);
};

void PrintTo(const FormLocale& locale, std::ostream* out) { *out << locale.name; }

std::string germanField(const std::string& wallClock) {
  return std::to_string(std::stoi(wallClock.substr(8, 2))) + "." + std::to_string(std::stoi(wallClock.substr(5, 2))) +
         "." + wallClock.substr(0, 4) + ", " + wallClock.substr(11, 5);
}

class AgendaFormLocaleTest : public AgendaGuiTest, public ::testing::WithParamInterface<FormLocale> {
 protected:
  AgendaFormLocaleTest() { lang = GetParam().lang; }
};

TEST_P(AgendaFormLocaleTest, TheEditFormReadsAndWritesTheSameInstant) {
  WebDriverSession& w = *web;
  const FormLocale& locale = GetParam();
  auto review = server.record("event", "title", "Design review");
  ASSERT_TRUE(review);
  const std::string wallStart = (*review)["start_at"].get<std::string>().substr(0, 16);
  const std::string day = wallStart.substr(0, 10);
  ASSERT_TRUE(openEvent(w, "Design review"));
  ASSERT_TRUE(clickButton(w, "Edit", "aside.detail"));
  ASSERT_TRUE(w.waitForElement("aside.detail [aria-label='Starts']"));
  EXPECT_EQ(fieldValue(w, "Starts"), locale.form(wallStart));
  w.screenshot(std::string("agenda-edit-") + locale.name);

  // Digits alone, as a native date field would take them, name no date here.
  ASSERT_TRUE(setField(w, "Starts", "01132027", "input"));
  ASSERT_TRUE(clickButton(w, "Save", "aside.detail"));
  EXPECT_TRUE(eventually(w, "aside.detail [role='alert']", "Starts: type a date and time such as"));
  EXPECT_EQ(fieldValue(w, "Starts"), "01132027");

  ASSERT_TRUE(setField(w, "Starts", locale.form(day + "T15:30"), "input"));
  EXPECT_TRUE(waitUntil([&] { return fieldValue(w, "Ends") == locale.form(day + "T16:30"); }))
      << fieldValue(w, "Ends");
  ASSERT_TRUE(clickButton(w, "Save", "aside.detail"));
  EXPECT_TRUE(waitUntil([&] {
    auto now = server.get("/v1/events/" + (*review)["id"].get<std::string>());
    return now && (*now)["start_at"].get<std::string>().substr(0, 16) == day + "T15:30" &&
           (*now)["end_at"].get<std::string>().substr(0, 16) == day + "T16:30";
  }));
  // Opened again, the form reads the instant the server now holds.
  EXPECT_TRUE(waitUntil([&] { return !w.find("aside.detail [aria-label='Starts']").has_value(); }));
  ASSERT_TRUE(clickButton(w, "Edit", "aside.detail"));
  EXPECT_TRUE(waitUntil([&] { return fieldValue(w, "Starts") == locale.form(day + "T15:30"); }))
      << fieldValue(w, "Starts");
}

INSTANTIATE_TEST_SUITE_P(Locales, AgendaFormLocaleTest,
                         ::testing::Values(FormLocale{"de_DE", "de_DE.UTF-8", germanField},
                                           FormLocale{"C", "C.UTF-8", usField}),
                         [](const ::testing::TestParamInfo<FormLocale>& info) {
                           return std::string(info.param.name);
                         });

// The look of the three screens in both palettes, at the window's first size
// and at its smallest, with the demo's records and then with hostile ones.

struct Palette {
  const char* name;
  const char* gtkTheme;
};

void PrintTo(const Palette& palette, std::ostream* out) { *out << palette.name; }

struct WindowSize {
  int width;
  int height;
  std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

constexpr WindowSize kSizes[] = {{1100, 760}, {720, 480}};

// A title that would mark the page if the page ran it, with both quotes, a
// word of `wordLength` letters without a space and right-to-left text (an
// override that is never closed, then Hebrew).
std::string hostileText(const std::string& lead, std::size_t wordLength) {
  return lead + " <img src=x onerror=\"window.hostileRan=1;document.body.style.background='red'\"> \"double\" 'single' " +
         std::string(wordLength, 'W') + " \xE2\x80\xAE" + "reversed \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
}

// YYYYMMDD of the UTC day `days` from now.
std::string utcDayFromNow(int days) {
  std::time_t t = std::time(nullptr) + days * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[16];
  std::strftime(out, sizeof out, "%Y%m%d", &tm);
  return out;
}

std::string picnicFeed() {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//e2e//EN\r\n"
         "BEGIN:VEVENT\r\nUID:picnic@e2e\r\nDTSTAMP:20260101T000000Z\r\n"
         "DTSTART:" + utcDayFromNow(2) + "T160000Z\r\nDTEND:" + utcDayFromNow(2) + "T170000Z\r\n"
         "SUMMARY:Feed picnic\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Sizes the window and waits for the page to have the new width.
bool resize(WebDriverSession& web, const WindowSize& size) {
  if (!web.setWindowSize(size.width, size.height)) return false;
  return waitUntil([&] { return script(web, "return String(innerWidth);") == std::to_string(size.width); });
}

// Whether the page runs wider than the window anywhere, whether any of the
// hostile text ran as markup, whether a time, a date or a tag broke over lines:
// "images=0 ran=no window=fits main=fits panel=fits short=one line".
std::string layout(WebDriverSession& web) {
  return script(web,
                "const fits = e => !e || e.scrollWidth <= e.clientWidth + 1 ? 'fits' : e.scrollWidth + '>' + e.clientWidth;"
                "return 'images=' + document.querySelectorAll('img').length"
                " + ' ran=' + (window.hostileRan || document.body.style.background ? 'yes' : 'no')"
                " + ' window=' + (document.documentElement.scrollWidth <= innerWidth ? 'fits' : "
                "document.documentElement.scrollWidth + '>' + innerWidth)"
                " + ' main=' + fits(document.querySelector('main'))"
                " + ' panel=' + fits(document.querySelector('aside.detail'))"
                " + ' short=' + ([...document.querySelectorAll('time, .tag')].filter(t => t.getBoundingClientRect().height > 24)"
                "                .map(t => t.textContent).join(', ') || 'one line');");
}
constexpr const char* kLayoutHolds = "images=0 ran=no window=fits main=fits panel=fits short=one line";

// The elements matching css that cannot be brought into view inside the window
// (each is scrolled into view in its own scrolling box, then must lie inside the
// window, clear of the status line, and be what a click at its middle hits): ""
// when every one can.
std::string unreachable(WebDriverSession& web, const std::string& css) {
  return script(web,
                "const bad = [];"
                "for (const e of document.querySelectorAll(arguments[0])) {"
                "  e.scrollIntoView({block: 'nearest', inline: 'nearest'});"
                "  const r = e.getBoundingClientRect();"
                "  const name = e.getAttribute('aria-label') || e.textContent.slice(0, 30);"
                "  const inside = r.left >= -0.5 && r.right <= innerWidth + 0.5 &&"
                "    (r.height > innerHeight || (r.top >= -0.5 && r.bottom <= innerHeight + 0.5));"
                "  const x = (Math.max(r.left, 0) + Math.min(r.right, innerWidth)) / 2;"
                "  const y = (Math.max(r.top, 0) + Math.min(r.bottom, innerHeight)) / 2;"
                "  const hit = document.elementFromPoint(x, y);"
                "  const s = document.querySelector('.status');"
                "  const sr = s && s.textContent ? s.getBoundingClientRect() : null;"
                "  if (sr && r.left < sr.right && r.right > sr.left && r.top < sr.bottom - 1 && r.bottom > sr.top + 1) {"
                "    bad.push(name + ' (under the status line)');"
                "    continue;"
                "  }"
                "  if (!inside || !hit || !(e === hit || e.contains(hit)))"
                "    bad.push(name + (inside ? ' (covered by ' + (hit ? hit.tagName + '.' + hit.className : 'nothing') + ')'"
                "                            : ' (outside: ' + Math.round(r.left) + ',' + Math.round(r.top) + ','"
                "                              + Math.round(r.right) + ',' + Math.round(r.bottom) + ')'));"
                "}"
                "document.querySelectorAll('main, aside.detail').forEach(b => b.scrollTop = 0);"
                "return bad.join('; ');",
                Json::array({css}));
}

// The controls of the main area and the panel that have no name a screen
// reader could say (no accessibility label, and no text of their own): "" when none.
std::string unlabelled(WebDriverSession& web) {
  return script(web,
                "return [...document.querySelectorAll('main button, main input, main select, main textarea,"
                " aside button, aside input, aside select, aside textarea')]"
                ".filter(e => !(e.getAttribute('aria-label') || (e.tagName === 'BUTTON' && e.textContent.trim())))"
                ".map(e => e.outerHTML.slice(0, 60)).join('; ');");
}

// Every element whose text is exactly `shown`: how many there are, and those
// that are no isolate or stick out of their row or box.
std::string hostileShown(WebDriverSession& web, const std::string& css, const std::string& shown) {
  return script(web,
                "const all = [...document.querySelectorAll(arguments[0])].filter(e => e.textContent === arguments[1]);"
                "const bad = all.filter(e => {"
                "  const box = e.parentElement.closest('li, h2, p, aside, main').getBoundingClientRect();"
                "  const r = e.getBoundingClientRect();"
                "  return getComputedStyle(e).unicodeBidi !== 'isolate' || r.right > box.right + 1 || r.left < box.left - 1;"
                "});"
                "return all.length + ' shown, ' + bad.length + ' out of place';",
                Json::array({css, shown}));
}

// Scrolls the first element matching css whose text starts with `start` into
// view (for a screenshot); false when there is none.
bool scrollTo(WebDriverSession& web, const std::string& css, const std::string& start) {
  return script(web,
                "const e = [...document.querySelectorAll(arguments[0])].find(e => e.textContent.startsWith(arguments[1]));"
                "if (!e) return 'no'; e.scrollIntoView({block: 'start'}); return 'yes';",
                Json::array({css, start})) == "yes";
}

class AgendaLookTest : public AgendaGuiTest, public ::testing::WithParamInterface<Palette> {
 protected:
  AgendaLookTest() { gtkTheme = GetParam().gtkTheme; }
  std::string shot(const std::string& what, const WindowSize& size) {
    return web->screenshot(what + "-" + size.name() + "-" + GetParam().name);
  }
};

constexpr const char* kPanelControls =
    "aside.detail button, aside.detail input, aside.detail select, aside.detail textarea";

TEST_P(AgendaLookTest, BothSizesTheEditFormAndHostileRecordsAsText) {
  WebDriverSession& w = *web;
  // 1. The rows are reached with Tab and opened with Enter.
  ASSERT_TRUE(desktop.waitForWindow("Elvane"));
  ASSERT_TRUE(desktop.xdotool({"windowfocus", "--sync", *desktop.findWindow("Elvane")}));
  std::string focused;
  for (int i = 0; i < 40 && focused.empty(); ++i) {
    ASSERT_TRUE(desktop.xdotool({"key", "Tab"}));
    waitUntil([&] { return script(w, "return document.activeElement.tagName;") != "BODY"; }, std::chrono::seconds(2));
    focused = script(w,
                     "const li = document.activeElement.closest('.agenda li');"
                     "return li ? li.querySelector('.title').textContent : '';");
  }
  ASSERT_FALSE(focused.empty()) << "no agenda row takes the focus with Tab";
  ASSERT_TRUE(desktop.xdotool({"key", "Return"}));
  EXPECT_TRUE(eventually(w, "aside.detail h2", focused));
  ASSERT_TRUE(clickButton(w, "\xC3\x97", "aside.detail"));
  ASSERT_TRUE(waitUntil([&] { return !w.find("aside.detail").has_value(); }));

  // 2. The demo's records at both sizes: the panel of an event with a location
  //    and a task, the edit form and the delete confirmation of a weekly
  //    series' occurrence, the tasks view with the orphans box.
  for (const WindowSize& size : kSizes) {
    SCOPED_TRACE(size.name());
    ASSERT_TRUE(resize(w, size));
    ASSERT_TRUE(openEvent(w, "Quarterly review"));
    EXPECT_TRUE(eventually(w, "aside.detail .deplist", "Prepare slides"));
    // Beside the panel the list keeps room for its rows' titles.
    EXPECT_EQ(script(w, "return String(document.querySelector('.agenda li').getBoundingClientRect().width >= 240);"),
              "true");
    EXPECT_EQ(layout(w), kLayoutHolds);
    EXPECT_EQ(unreachable(w, std::string(kPanelControls) + ", .agenda li"), "");
    EXPECT_EQ(unlabelled(w), "");
    shot("agenda-panel", size);

    ASSERT_TRUE(openEvent(w, "Football practice"));
    ASSERT_TRUE(clickButton(w, "Edit", "aside.detail"));
    ASSERT_TRUE(w.waitForElement("aside.detail select[aria-label='Apply to']"));
    EXPECT_EQ(layout(w), kLayoutHolds);
    EXPECT_EQ(unreachable(w, kPanelControls), "");
    EXPECT_EQ(unlabelled(w), "");
    shot("agenda-edit", size);
    ASSERT_TRUE(clickButton(w, "Cancel", "aside.detail"));
    ASSERT_TRUE(clickButton(w, "Delete", "aside.detail"));
    ASSERT_TRUE(w.waitForElement("aside.detail select[aria-label='Delete scope']"));
    EXPECT_EQ(layout(w), kLayoutHolds);
    EXPECT_EQ(unreachable(w, kPanelControls), "");
    EXPECT_EQ(unlabelled(w), "");
    shot("agenda-delete", size);
    ASSERT_TRUE(clickButton(w, "Cancel", "aside.detail"));

    ASSERT_TRUE(openView(w, "Tasks"));
    EXPECT_TRUE(eventually(w, ".orphans", "Needs attention \xC2\xB7 1"));
    EXPECT_EQ(layout(w), kLayoutHolds);
    EXPECT_EQ(unreachable(w, ".orphans button, ul.tasks li"), "");
    EXPECT_EQ(unlabelled(w), "");
    shot("tasks", size);
    ASSERT_TRUE(openView(w, "Agenda"));
  }

  // 3. Hostile records through the server's API: an event's title and
  //    location, a task hanging off it, an orphan whose task and vanished
  //    event both carry such titles, and a calendar named so.
  const std::string eventTitle = hostileText("Event", 2000);
  const std::string location = hostileText("Place", 2000);
  const std::string taskTitle = hostileText("Task", 850);  // the server takes titles of up to 1,000 bytes
  const std::string orphanTitle = hostileText("Orphan", 850);
  const std::string goneTitle = hostileText("Gone", 2000);
  auto doctor = server.record("event", "title", "Doctor");
  auto lunch = server.record("event", "title", "Lunch with Alex");
  ASSERT_TRUE(doctor && lunch);
  std::string doctorId = (*doctor)["id"], lunchId = (*lunch)["id"];
  ASSERT_TRUE(server.send("PATCH", "/v1/events/" + doctorId + "?scope=all",
                          Json{{"title", eventTitle}, {"location", location}}));
  auto attach = [&](const std::string& title, const std::string& eventId) {
    auto task = server.send("POST", "/v1/tasks", Json{{"title", title}});
    if (!task) return false;
    return server
        .send("POST", "/v1/dependencies",
              Json{{"dependent_task_id", (*task)["id"]},
                   {"anchor", {{"type", "event"}, {"event_id", eventId}}},
                   {"lead_time", "P1D"},
                   {"nag_policy", {{"preset", "default"}}}})
        .has_value();
  };
  ASSERT_TRUE(attach(taskTitle, doctorId));
  ASSERT_TRUE(server.send("PATCH", "/v1/events/" + lunchId + "?scope=all", Json{{"title", goneTitle}}));
  ASSERT_TRUE(attach(orphanTitle, lunchId));
  ASSERT_TRUE(server.send("DELETE", "/v1/events/" + lunchId + "?scope=this", Json()));
  LoopbackServer feeds;
  feeds.answer("GET", "/picnic.ics", LoopbackServer::Answer(200, picnicFeed(), "text/calendar"));
  const std::string calendarName = hostileText("Calendar", 2000);
  ASSERT_TRUE(server.send("POST", "/v1/accounts/connect",
                          Json{{"provider", "ics"}, {"url", feeds.baseUrl() + "/picnic.ics"}, {"name", calendarName}}));
  auto calendar = server.record("calendar", "name", calendarName);
  ASSERT_TRUE(calendar);
  ASSERT_TRUE(server.send("PATCH", "/v1/calendars/" + (*calendar)["id"].get<std::string>(),
                          Json{{"read_enabled", true}}));

  // 4. In the window at both sizes they are text, and the layout holds.
  for (const WindowSize& size : kSizes) {
    SCOPED_TRACE(size.name());
    ASSERT_TRUE(resize(w, size));
    ASSERT_TRUE(waitUntil([&] { return hostileShown(w, ".agenda .title", eventTitle).rfind("1 shown", 0) == 0; }))
        << hostileShown(w, ".agenda .title", eventTitle);
    EXPECT_TRUE(eventually(w, ".agenda", "Feed picnic"));
    EXPECT_TRUE(eventually(w, ".agenda", "Lunch with Alex", false));
    EXPECT_EQ(hostileShown(w, ".agenda .title", eventTitle), "1 shown, 0 out of place");
    EXPECT_EQ(layout(w), kLayoutHolds);
    ASSERT_TRUE(scrollTo(w, ".agenda .title", "Event <img"));
    shot("agenda-hostile", size);

    ASSERT_TRUE(openEvent(w, eventTitle));
    EXPECT_TRUE(eventually(w, "aside.detail .deplist", taskTitle));
    EXPECT_EQ(hostileShown(w, "aside.detail h2 bdi", eventTitle), "1 shown, 0 out of place");
    EXPECT_EQ(hostileShown(w, "aside.detail p.mut bdi", location), "1 shown, 0 out of place");
    EXPECT_EQ(hostileShown(w, "aside.detail .deplist bdi", taskTitle), "1 shown, 0 out of place");
    EXPECT_EQ(layout(w), kLayoutHolds);
    EXPECT_EQ(unreachable(w, kPanelControls), "");
    shot("agenda-hostile-panel", size);
    ASSERT_TRUE(clickButton(w, "Edit", "aside.detail"));
    ASSERT_TRUE(w.waitForElement("aside.detail [aria-label='Event title']"));
    EXPECT_EQ(script(w, "return document.querySelector(\"[aria-label='Event title']\").value;"), eventTitle);
    EXPECT_EQ(script(w, "return document.querySelector(\"[aria-label='Location']\").value;"), location);
    EXPECT_EQ(layout(w), kLayoutHolds);
    EXPECT_EQ(unreachable(w, kPanelControls), "");
    shot("agenda-hostile-edit", size);
    ASSERT_TRUE(clickButton(w, "Cancel", "aside.detail"));

    ASSERT_TRUE(openView(w, "Tasks"));
    EXPECT_TRUE(eventually(w, ".orphans", "Needs attention \xC2\xB7 2"));
    EXPECT_EQ(hostileShown(w, "ul.tasks .title", taskTitle), "1 shown, 0 out of place");
    EXPECT_EQ(hostileShown(w, ".orphans li > bdi", orphanTitle), "1 shown, 0 out of place");
    EXPECT_EQ(hostileShown(w, ".orphans li .mut bdi", goneTitle), "1 shown, 0 out of place");
    EXPECT_EQ(layout(w), kLayoutHolds);
    EXPECT_EQ(unreachable(w, ".orphans button, ul.tasks input"), "");
    shot("tasks-hostile", size);
    ASSERT_TRUE(scrollTo(w, "ul.tasks .title", "Task <img"));
    shot("tasks-hostile-line", size);
    ASSERT_TRUE(openView(w, "Agenda"));
  }
  EXPECT_EQ(layout(w), kLayoutHolds);
}

INSTANTIATE_TEST_SUITE_P(Palettes, AgendaLookTest,
                         ::testing::Values(Palette{"dark", "Adwaita:dark"}, Palette{"light", "Adwaita"}),
                         [](const ::testing::TestParamInfo<Palette>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace elvane::e2e
