// Deep links to one task or one event, as the click on a ping opens them:
// the shell against a scripted server (app_harness.h).
#include <gtest/gtest.h>

#include "client/app/shell.h"
#include "client/core/records.h"
#include "tests/app/app_harness.h"

namespace elvane::app::testing {
namespace {

using ui::TestPage;

// Live, with the first run and the one the stream's "ready" asked for done.
bool settled(AppHarness& h) {
  // The count shows that the second run was asked for, not that it is over, so the status and the
  // cursor are checked in the same turn. A run still under way could change the status line that
  // the tests compare word for word.
  return h.untilLive() && h.runUntil([&] {
    return h.server.requestsTo("/v1/sync").size() >= 2 && h.shell()->store().getState().status == "live" &&
           h.shell()->store().getState().cursor.has_value();
  });
}

// The status decides what a link to the task does: an open one is marked in Tasks, a completed one
// gives a notice instead.
Json taskRecord(const std::string& id, const std::string& title, const std::string& status) {
  return Json{{"id", id}, {"title", title}, {"status", status}, {"deadline", "2026-03-04T09:00:00.000Z"}};
}

Json eventRecord(const std::string& id, const std::string& title) {
  return Json{{"id", id},
              {"calendar_id", "c1"},
              {"title", title},
              {"start_at", "2026-03-04T09:00:00.000Z"},
              {"end_at", "2026-03-04T10:00:00.000Z"},
              {"all_day", false}};
}

TEST(ShellLinksTest, ATaskLinkShowsTheTaskInTasks) {
  // In the second case t2 is in the store but completed, so Tasks opens without a mark and the
  // notice follows "live" after a middle dot (C2 B7 in UTF-8). The third id is in no record and
  // gets the other notice.
  struct Case {
    const char* name;
    const char* link;
    View view;
    std::optional<std::string> marked;  // the task marked in Tasks
    const char* status;                 // the status line
  } cases[] = {
      {"an open task", "elvane://task/t1", View::Tasks, "t1", "live"},
      {"a task done already", "elvane://task/t2", View::Tasks, std::nullopt,
       "live \xC2\xB7 The task of this link is done already."},
      {"an unknown id", "elvane://task/gone", View::Tasks, std::nullopt,
       "live \xC2\xB7 No task for this link: it may have been deleted."},
  };
  for (const auto& c : cases) {
    AppHarness h;
    h.scriptDefaults(Json::array({upsert("task", taskRecord("t1", "Call the bank", "open")),
                                  upsert("task", taskRecord("t2", "Pay rent", "completed"))}));
    h.start();
    ASSERT_TRUE(settled(h)) << c.name;
    h.platform.deliverDeepLink(c.link);
    h.loop.runPending();
    // The view and the mark are compared after one turn of the loop, without waiting for the
    // server: a task is looked up in the store.
    EXPECT_EQ(h.shell()->currentView(), c.view) << c.name;
    EXPECT_EQ(h.shell()->linkedTaskId(), c.marked) << c.name;
    EXPECT_TRUE(h.runUntil([&] { return h.statusText() == c.status; })) << c.name << ": " << h.statusText();
    const ui::DomNode* shown = h.page.find(TestPage::Query::cls("shown"));
    EXPECT_EQ(shown != nullptr, c.marked.has_value()) << c.name;
    if (shown) {
      EXPECT_EQ(shown->attr("aria-current"), "true") << c.name;
    }
    // The notice and the mark go with the next view.
    h.shell()->navigate(View::Calendars);
    EXPECT_TRUE(h.runUntil([&] { return h.statusText() == "live"; })) << c.name << ": " << h.statusText();
    EXPECT_EQ(h.shell()->linkedTaskId(), std::nullopt) << c.name;
  }
}

TEST(ShellLinksTest, OnAColdStartTheTaskShowsOnceTheFirstSyncTellsOfIt) {
  AppHarness h;
  h.scriptDefaults(Json::array({upsert("task", taskRecord("t1", "Call the bank", "open"))}));
  h.start();
  // The link arrives as the shell opens, before the store holds anything.
  ASSERT_EQ(h.platform.deepLinkHandlers.size(), 1u);
  // start() has registered the handler, so the link can be delivered at once. The view changes
  // right away, while the mark has to wait for the record.
  h.platform.deliverDeepLink("elvane://task/t1");
  EXPECT_EQ(h.shell()->currentView(), View::Tasks);
  ASSERT_TRUE(h.untilLive());
  ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::cls("shown")) != nullptr; }));
  EXPECT_EQ(h.shell()->currentView(), View::Tasks);
  // A position of 0 means that the marked line begins with the title.
  EXPECT_EQ(h.page.find(TestPage::Query::cls("shown"))->textContent().find("Call the bank"), 0u);
  // An id the store does not know yet must not be reported as deleted while the first sync is
  // still to come.
  EXPECT_EQ(h.shell()->linkNotice(), std::nullopt);
}

TEST(ShellLinksTest, AnEventLinkOpensTheAgendaWithItsPanel) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    View view;
    const char* selected;
    const char* statusLine;
  } cases[] = {
      {"found", 200, eventRecord("e1", "Team talk").dump(), View::Agenda, "e1", "live"},
      {"unknown", 404, R"({"code":"not_found","detail":"The event was not found."})", View::Tasks, "",
       "live \xC2\xB7 No event for this link: it may have been deleted."},
      {"refused", 500, "{}", View::Tasks, "", "live \xC2\xB7 Couldn't open the event of this link (500)."},
  };
  for (const auto& c : cases) {
    AppHarness h;
    // Unlike a task, the event is asked for by its id, so the answer to this one request decides
    // the case.
    h.server.answer("GET", "/v1/events/e1", reply(c.status, c.body));
    h.start();
    ASSERT_TRUE(settled(h)) << c.name;
    // Starting from Tasks tells the outcomes apart: a found event moves to the agenda, a failed
    // lookup leaves the view where it was.
    h.shell()->navigate(View::Tasks);
    h.platform.deliverDeepLink("elvane://event/e1");
    ASSERT_TRUE(h.runUntil([&] { return !h.server.requestsTo("/v1/events/e1").empty(); })) << c.name;
    // The server has the request before the shell has the answer, so the result is polled for.
    ASSERT_TRUE(h.runUntil([&] { return h.shell()->currentView() == c.view && h.statusText() == c.statusLine; }))
        << c.name << ": " << h.statusText();
    const Record& selected = h.shell()->agenda().selected();
    // Without a selection the id is taken as empty, which matches the "" of the failing cases.
    EXPECT_EQ(selected ? recordId(*selected) : std::string(), c.selected) << c.name;
  }
}

}  // namespace
}  // namespace elvane::app::testing
