#include "client/app/shell.h"

#include <gtest/gtest.h>

#include <atomic>

#include "client/core/records.h"

#include "tests/app/app_harness.h"
#include "tests/support/server_gate.h"

namespace elvane::app {
namespace {

using testing::AppHarness;
using elvane::testing::Gate;
using testing::reply;
using testing::upsert;
using ui::TestPage;

// The tests use two states: "active", and "reauth_required", which puts a mark on the Accounts
// entry.
Json account(const std::string& id, const std::string& status = "active") {
  return Json{{"id", id}, {"provider", "google"}, {"display_name", "Work"}, {"status", status}};
}
// The three flags decide how much of the setup counts as done. With an account linked, a calendar
// that is just read leaves two steps open; one that is also writable and the default leaves none
// once ntfy has a topic.
Json calendar(const std::string& id, bool read, bool writable, bool isDefault) {
  return Json{{"id", id},
              {"name", "Home"},
              {"color", "#4a90e2"},
              {"read_enabled", read},
              {"writable", writable},
              {"access_role", "owner"},
              {"is_default_write_target", isDefault}};
}

// A stream that says "change" now and then, so the engine keeps reading the feed.
void streamChangesNowAndThen(AppHarness& h) {
  // Tests that take the server down and bring it up again need this: each "change" makes the
  // engine read the feed, so it notices both without the clock being moved.
  h.server.handle("GET", "/v1/stream", [&h](const elvane::testing::LoopbackServer::Request&, elvane::testing::LoopbackServer::Response& res) {
    res.setChunkedContentProvider("text/event-stream", [&h](std::size_t, elvane::testing::LoopbackServer::Sink& sink) {
      std::string ready = "event: ready\ndata: {}\n\n", change = "event: change\ndata: {}\n\n";
      sink.write(ready.data(), ready.size());
      while (h.server.keepStreaming(std::chrono::milliseconds(100))) {
        // Returning false gives the stream up when the client has gone; the regular end is done()
        // below, once keepStreaming says to stop.
        if (!sink.isWritable() || !sink.write(change.data(), change.size())) return false;
      }
      sink.done();
      return true;
    });
  });
}

TEST(ShellTest, OpeningSendsTheLoadingRequests) {
  AppHarness h;
  h.start();
  ASSERT_TRUE(h.untilLive());
  auto& server = h.server;
  // The loads go out side by side: being live says only that the sync answered.
  auto sent = [&](const std::string& path) { return h.runUntil([&] { return !server.requestsTo(path).empty(); }); };
  EXPECT_TRUE(sent("/v1/me"));
  EXPECT_TRUE(sent("/v1/notification-settings"));
  EXPECT_TRUE(sent("/v1/writes"));
  auto sync = server.requestsTo("/v1/sync");
  ASSERT_FALSE(sync.empty());
  // The first request has no cursor, which is how a read from the start looks.
  EXPECT_EQ(sync[0].target, "/v1/sync?limit=500");
  EXPECT_EQ(sync[0].header("Authorization"), "Bearer elvane_test");
  // The agenda window: today's midnight in the system's zone, 14 days of 24 hours.
  ASSERT_TRUE(sent("/v1/events"));
  auto events = server.requestsTo("/v1/events");
  // Three March plus 14 days is 17 March, with the colons sent as %3A. The window is built before
  // the user's zone is known: midnight in Berlin would have been 23:00 UTC on 2 March.
  EXPECT_EQ(events[0].query, "start=2026-03-03T00%3A00%3A00.000Z&end=2026-03-17T00%3A00%3A00.000Z");
  // The me record gives the time zone and the name.
  ASSERT_TRUE(h.runUntil([&] { return h.shell()->displayName().has_value(); }));
  EXPECT_EQ(h.shell()->timeZone(), "Europe/Berlin");
  // The flag has three states: no value until the settings have answered, then true or false.
  // Waiting for a value first keeps "not known yet" from passing as "not set up".
  ASSERT_TRUE(h.runUntil([&] { return h.shell()->ntfyConfigured().has_value(); }));
  EXPECT_EQ(h.shell()->ntfyConfigured(), false);
  // One registration of each platform action.
  EXPECT_TRUE(h.platform.hotkey);
  EXPECT_EQ(h.platform.deepLinkHandlers.size(), 1u);
  // Keyboard listening is on in the markup.
  EXPECT_TRUE(h.page.find(TestPage::Query::cls("app"))->has("data-shell-keys"));
}

TEST(ShellTest, FirstLiveOpensTheChecklistOnlyWhenRequiredStepsAreMissing) {
  {
    AppHarness h;
    h.start();
    ASSERT_TRUE(h.untilLive());
    // The view changes some time after the status becomes live, so it is polled for.
    ASSERT_TRUE(h.runUntil([&] { return h.shell()->currentView() == View::Start; }));
    ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::cls("start")) != nullptr; }));
    EXPECT_TRUE(h.page.button("Skip for now"));
    // With neither an account nor a calendar nor a topic, all four steps are open.
    EXPECT_EQ(h.navigationLabels()[0], "Getting started \xC2\xB7 4");
    // Once per shell: going back to the agenda stays there whatever the status does.
    h.page.click(h.page.button("Skip for now"));
    h.loop.runPending();
    EXPECT_EQ(h.shell()->currentView(), View::Agenda);
    // This is a second arrival at "live" with the required steps still missing, which must not
    // open the checklist again.
    h.shell()->store().setStatus("syncing");
    h.shell()->store().setStatus("live");
    EXPECT_EQ(h.shell()->currentView(), View::Agenda);
  }
  {
    AppHarness h;
    // An account and a calendar that is read cover the required steps; a calendar to write to and
    // a topic for ntfy are still open.
    h.setSyncChanges(Json::array(
        {upsert("account", account("a1")), upsert("calendar", calendar("c1", true, false, false))}));
    h.start();
    ASSERT_TRUE(h.untilLive());
    h.loop.runPending();
    EXPECT_EQ(h.shell()->currentView(), View::Agenda);
    // Required steps done, optional ones not: the entry stays with the count 2.
    EXPECT_EQ(h.navigationLabels()[0], "Getting started \xC2\xB7 2");
    // The notice belongs to missing required steps, not to the optional ones left here.
    EXPECT_FALSE(h.page.find(TestPage::Query::cls("notice")));
  }
}

TEST(ShellTest, SetupNoticeAboveAnEmptyAgendaLeadsToTheChecklist) {
  AppHarness h;
  h.start();
  ASSERT_TRUE(h.untilLive());
  // The shell may have opened the checklist by itself, so the test goes to the agenda explicitly.
  h.shell()->navigate(View::Agenda);
  h.loop.runPending();
  const ui::DomNode* notice = h.page.find(TestPage::Query::cls("notice"));
  ASSERT_TRUE(notice);
  // The text ends with the label of the button inside the notice.
  EXPECT_EQ(notice->textContent(), "Your agenda is empty because setup isn't finished. Finish setup");
  h.page.click(h.page.button("Finish setup"));
  h.loop.runPending();
  EXPECT_EQ(h.shell()->currentView(), View::Start);
}

TEST(ShellTest, NavigationLabelsCountsAndMarks) {
  // The count falls from 4 to 3 as soon as an account is there, even one that needs a new sign-in.
  // Of the three dependencies two are orphaned, hence "2!" at Tasks. The last case shows that a
  // write in conflict marks Accounts although the account itself is active.
  struct Case {
    const char* name;
    Json changes;
    const char* writes;
    std::vector<std::string> labels;
  } cases[] = {
      {"nothing set up",
       Json::array(),
       R"({"items":[]})",
       {"Getting started \xC2\xB7 4", "Agenda", "Tasks", "Calendars", "Rules", "Accounts", "Notifications",
        "Search /", "Quick add q"}},
      {"orphans and an account needing sign-in",
       Json::array({upsert("account", account("a1", "reauth_required")),
                    upsert("dependency", Json{{"id", "d1"}, {"state", "orphaned"}}),
                    upsert("dependency", Json{{"id", "d2"}, {"state", "orphaned"}}),
                    upsert("dependency", Json{{"id", "d3"}, {"state", "active"}})}),
       R"({"items":[]})",
       {"Getting started \xC2\xB7 3", "Agenda", "Tasks \xC2\xB7 2!", "Calendars", "Rules", "Accounts !",
        "Notifications", "Search /", "Quick add q"}},
      {"writes waiting",
       Json::array({upsert("account", account("a1"))}),
       R"({"items":[{"id":"w1","kind":"create","event_id":"e1","state":"conflict","error":{"message":"x"}}]})",
       {"Getting started \xC2\xB7 3", "Agenda", "Tasks", "Calendars", "Rules", "Accounts !", "Notifications",
        "Search /", "Quick add q"}},
  };
  for (auto& c : cases) {
    AppHarness h;
    h.setSyncChanges(c.changes);
    h.server.answer("GET", "/v1/writes", reply(200, c.writes));
    h.start();
    ASSERT_TRUE(h.untilLive()) << c.name;
    // The labels draw on the sync feed and on the list of writes, which answer separately, so the
    // whole list is waited for.
    ASSERT_TRUE(h.runUntil([&] { return h.navigationLabels() == c.labels; }))
        << c.name << ": " << ::testing::PrintToString(h.navigationLabels());
  }
}

TEST(ShellTest, AllFourStepsDoneLeaveSixViewEntriesAndTheServerBox) {
  AppHarness h;
  // A topic is what makes ntfy count as set up; the empty digest does not matter to the steps.
  h.server.answer(
      "GET", "/v1/notification-settings",
      reply(200, R"({"ntfy":{"base_url":"https://ntfy.sh","topic":"t","token_set":false},"digest":{}})"));
  h.setSyncChanges(
      Json::array({upsert("account", account("a1")), upsert("calendar", calendar("c1", true, true, true))}));
  h.start();
  ASSERT_TRUE(h.untilLive());
  // Six views, search and quick add make 8; with the entry for the checklist there would be 9.
  ASSERT_TRUE(h.runUntil([&] { return h.navigationLabels().size() == 8; }));
  EXPECT_EQ(h.navigationLabels(),
            (std::vector<std::string>{"Agenda", "Tasks", "Calendars", "Rules", "Accounts", "Notifications",
                                      "Search /", "Quick add q"}));
  EXPECT_EQ(h.shell()->currentView(), View::Agenda);
  const ui::DomNode* current = h.page.find(TestPage::Query::role("button").name("Agenda"));
  ASSERT_TRUE(current);
  EXPECT_EQ(current->attr("aria-current"), "page");
  EXPECT_FALSE(h.page.button("Tasks")->has("aria-current"));

  const ui::DomNode* server = h.page.find(TestPage::Query::cls("server"));
  ASSERT_TRUE(server);
  std::string host = "127.0.0.1:" + std::to_string(h.server.port());
  // The visible text is host and port, while the full address with its scheme is in the title.
  EXPECT_EQ(server->children[0]->textContent(), host);
  EXPECT_EQ(server->children[0]->attr("title"), h.server.baseUrl());
  EXPECT_TRUE(h.page.button("Change server / sign out"));

  h.page.click(h.page.button("Tasks"));
  h.loop.runPending();
  // The button is looked up again, because the redraw after the click may have replaced the node
  // found before.
  EXPECT_EQ(h.page.find(TestPage::Query::role("button").name("Tasks"))->attr("aria-current"), "page");
  EXPECT_TRUE(h.page.find(TestPage::Query::role("heading").name("Tasks")));
}

TEST(ShellTest, TheServerBoxNeverShowsAPasswordInTheAddress) {
  AppHarness h;
  // The token and the address are put in place by hand and the root is made directly instead of
  // through start(), so that the stored address can carry a user name and a password.
  h.credentials.secrets()["elvane.token"] = "elvane_t";
  std::string host = "127.0.0.1:" + std::to_string(h.server.port());
  h.storage.set("elvane.url", "http://ada:s3cret@" + host);
  h.makeRoot();
  ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::cls("server")) != nullptr; }));
  const ui::DomNode* server = h.page.find(TestPage::Query::cls("server"));
  EXPECT_EQ(server->children[0]->textContent(), host);
  EXPECT_EQ(server->children[0]->attr("title"), "http://" + host);
  // Searching the whole markup covers attributes as well as visible text.
  EXPECT_EQ(h.page.html().find("s3cret"), std::string::npos);
}

TEST(ShellTest, OnlyTheLatestAgendaAnswerIsApplied) {
  // The handler refers to these three while it serves requests, so they are declared before the
  // harness and outlive its server. The two flags are atomic because the test reads them while the
  // handler may write them.
  Gate gate;
  std::atomic<int> served = 0;
  std::atomic<bool> lateSent = false;
  AppHarness h;
  h.server.handle("GET", "/v1/events", [&](const elvane::testing::LoopbackServer::Request&, elvane::testing::LoopbackServer::Response& res) {
    // The increment and the comparison are one step, so exactly one request sees 0 and is taken
    // for the first.
    bool first = served++ == 0;
    if (first) gate.wait(h.server);  // the opening request answers last
    res.setContent(
        first ? R"({"items":[{"id":"old","title":"Old"}]})" : R"({"items":[{"id":"new","title":"New"}]})",
        "application/json");
    // Set just before the handler returns: it says that the late answer is on its way, not that
    // the shell has read it.
    if (first) lateSent = true;
  });
  h.start();
  ASSERT_TRUE(h.untilLive());
  // The opening request must be in flight before the reload, or the reload is that same request.
  ASSERT_TRUE(h.runUntil([&] { return served.load() >= 1; }));
  // Asks for the window again while the first request is still held at the gate, so two requests
  // are open at once.
  h.shell()->agenda().raiseReloadCount();
  ASSERT_TRUE(h.runUntil([&] {
    return h.shell()->agenda().events().size() == 1 && recordId(*h.shell()->agenda().events()[0]) == "new";
  }));
  // Counted before the gate opens, so that the wait below needs a request sent later than that.
  std::size_t requests = h.server.requestsTo("/v1/events").size();
  gate.open();
  // The late answer of the first request arrives, and changes nothing.
  ASSERT_TRUE(h.runUntil([&] { return lateSent.load(); }));
  h.shell()->agenda().raiseReloadCount();  // one more request after it, answered "new" again
  ASSERT_TRUE(h.runUntil([&] { return h.server.requestsTo("/v1/events").size() > requests; }));
  // The condition never holds, so this just runs the loop for 200 ms, time enough for a late
  // answer that was wrongly applied to show in the list.
  h.loop.runUntil(
      [&] {
        h.loop.runPending();
        return false;
      },
      std::chrono::milliseconds(200));
  ASSERT_EQ(h.shell()->agenda().events().size(), 1u);
  EXPECT_EQ(recordId(*h.shell()->agenda().events()[0]), "new");
}

TEST(ShellTest, TheSelectionFollowsANewAgendaWindowAndOutlivesOtherViews) {
  AppHarness h;
  h.server.answer("GET", "/v1/events", reply(200, R"({"items":[{"id":"e1","title":"Dentist"}]})"));
  h.start();
  // Waits for the events themselves, which a live status does not promise.
  ASSERT_TRUE(h.runUntil([&] { return h.shell()->agenda().events().size() == 1; }));
  h.shell()->agenda().select(h.shell()->agenda().events()[0]);

  // Another view hides the panel without dropping the selection.
  h.shell()->navigate(View::Rules);
  h.loop.runPending();
  EXPECT_FALSE(h.page.find(TestPage::Query::cls("detail")));
  // The selection is state of the agenda, not of the panel, so it is still there while nothing
  // shows it.
  EXPECT_TRUE(h.shell()->agenda().selected());

  // A new window replaces the selected record by the one with its id.
  std::size_t before = h.server.requestsTo("/v1/events").size();
  // In the new answer e1 has moved to second place, so a match by position would pick the wrong
  // record and fail the title check below.
  h.server.answer("GET", "/v1/events",
                  reply(200, R"({"items":[{"id":"e0","title":"Swim"},{"id":"e1","title":"Dentist at 4"}]})"));
  h.shell()->agenda().raiseReloadCount();
  ASSERT_TRUE(h.runUntil([&] { return h.shell()->agenda().events().size() == 2; }));
  EXPECT_GT(h.server.requestsTo("/v1/events").size(), before);
  ASSERT_TRUE(h.shell()->agenda().selected());
  EXPECT_EQ(textOr(*h.shell()->agenda().selected(), "title"), "Dentist at 4");

  // Back on the agenda the panel shows the fresh record.
  h.shell()->navigate(View::Agenda);
  h.loop.runPending();
  EXPECT_TRUE(h.page.find(TestPage::Query::cls("detail")));
  EXPECT_TRUE(h.page.find(TestPage::Query::role("heading").name("Dentist at 4")));

  // A window without it keeps the selection as it was.
  h.server.answer("GET", "/v1/events", reply(200, R"({"items":[{"id":"e0","title":"Swim"}]})"));
  h.shell()->agenda().raiseReloadCount();
  ASSERT_TRUE(h.runUntil([&] { return h.shell()->agenda().events().size() == 1; }));
  EXPECT_EQ(recordId(*h.shell()->agenda().selected()), "e1");
}

// The offline banner over the main area, "<none>" without one.
std::string offlineBanner(AppHarness& h) {
  const ui::DomNode* main = h.page.find(TestPage::Query::tag("main"));
  const ui::DomNode* alert = main ? h.page.find(TestPage::Query::role("alert").withClass("offline")) : nullptr;
  return alert ? alert->textContent() : std::string("<none>");
}

TEST(ShellTest, OfflineTheStatusLineAndABannerOverTheMainAreaSayWhyAndWhenTheNextTryIs) {
  AppHarness h;
  // Only the feed fails; the stream and the other requests keep the answers the harness gives
  // them.
  h.server.answer("GET", "/v1/sync", reply(500, R"({"detail":"boom"})"));
  h.start();
  ASSERT_TRUE(h.runUntil([&] { return h.statusText() == "offline: sync failed: 500"; })) << h.statusText();
  auto banner = [&] { return offlineBanner(h); };
  // Once the stream is open, a failed run is tried again a few seconds later (still 10:00 UTC).
  const std::string said = "Offline: sync failed: 500. Next try at 10:00";
  ASSERT_TRUE(h.runUntil([&] {
    std::string b = banner();
    // Checks the beginning and the end and leaves out what stands between the time and "AM.",
    // which is a special space; the test below spells it out.
    return b.rfind(said, 0) == 0 && b.size() > 3 && b.substr(b.size() - 3) == "AM.";
  })) << banner();
  // The server has to be mended before the clock moves, or the retry that the 5 seconds set off
  // would fail as well.
  h.setSyncChanges(Json::array());
  h.loop.advance(std::chrono::seconds(5));
  ASSERT_TRUE(h.untilLive()) << h.statusText();
  EXPECT_EQ(banner(), "<none>");
}

// A server that does not answer at all is said in words, not in curl's.
TEST(ShellTest, TheBannerSaysAServerThatDoesNotAnswerCannotBeReached) {
  AppHarness h;
  // Stopped before the shell starts, so even the first request finds nobody listening.
  h.server.stop();
  h.start();
  ASSERT_TRUE(h.runUntil([&] { return offlineBanner(h).find("Next try at") != std::string::npos; }))
      << offlineBanner(h);
  // The bytes E2 80 AF are the narrow no-break space before "AM". The literal is split after them
  // because A is a hexadecimal digit and would otherwise be read as part of the escape.
  EXPECT_EQ(offlineBanner(h), "Offline: the server cannot be reached. Next try at 10:00\xE2\x80\xAF" "AM.");
}

TEST(ShellTest, NotificationsViewLoadsItsDataAndRefreshesTheNtfyFlag) {
  AppHarness h;
  h.start();
  ASSERT_TRUE(h.untilLive());
  // Counted once live, so that the sum at the end can be compared with what the visit adds.
  std::size_t settingsBefore = h.server.requestsTo("/v1/notification-settings").size();
  // Replaced after the opening, so the quiet hours found below can come only from what is asked
  // for later.
  h.server.answer(
      "GET", "/v1/me",
      reply(
          200,
          R"({"user":{"display_name":"Ada","timezone":"UTC","quiet_hours":{"start":"22:00","end":"07:00"}},"scopes":[]})"));
  h.shell()->navigate(View::Notifications);
  ASSERT_TRUE(h.runUntil([&] { return h.shell()->notifications().data().has_value(); }));
  const screens::NotificationData& data = *h.shell()->notifications().data();
  // Null here means that ntfy is not set up; the digest is filled all the same.
  EXPECT_TRUE(data.ntfy.is_null());
  EXPECT_EQ(data.digest.value("time", ""), "07:00");
  ASSERT_TRUE(data.quietHours);
  EXPECT_EQ((*data.quietHours)["start"], "22:00");
  // Entering and leaving both ask for the ntfy flag again.
  h.shell()->navigate(View::Agenda);
  EXPECT_TRUE(h.server.waitForRequests(h.server.requestCount()));
  // Three more are the view's own load and one request for the flag each on entering and on
  // leaving.
  ASSERT_TRUE(h.runUntil(
      [&] { return h.server.requestsTo("/v1/notification-settings").size() >= settingsBefore + 3; }));
}

TEST(ShellTest, ReturnedLinksSwitchToAccountsWithTheirNoticeAndReadTheFeedAgain) {
  struct Case {
    // In the first link the reason is shown with a space for the underscore, between direction
    // marks (U+2068 and U+2069) that keep text from outside from reordering the sentence. In the
    // second an empty error counts as no error, so the connected account is what is told. The
    // third says neither and gets the neutral notice.
    const char* link;
    const char* notice;
    int accountsStatus;
    const char* accountsBody;  // not read: any answer starts the feed again
  } cases[] = {
      {"elvane://oauth-done?error=access_denied", "Couldn't link the account (\u2068access denied\u2069).", 200,
       R"({"items":[]})"},
      {"elvane://oauth-done?error=&account_connected=1",
       "Account connected. Choose which calendars to read in Calendars.", 200, "<html>not JSON</html>"},
      {"elvane://oauth-done", "Returned from sign-in.", 500, R"({"detail":"boom"})"},
  };
  for (const auto& c : cases) {
    AppHarness h;
    // The shell asks for the accounts after a return; the last two cases answer with something it
    // cannot use, and the reloads below must still follow.
    h.server.answer("GET", "/v1/accounts", reply(c.accountsStatus, c.accountsBody));
    h.start();
    ASSERT_TRUE(h.untilLive()) << c.link;
    // Settled: the first run and the one the stream's "ready" asked for are done.
    ASSERT_TRUE(h.runUntil([&] {
      return h.server.requestsTo("/v1/sync").size() >= 2 && h.shell()->store().getState().status == "live" &&
             h.shell()->store().getState().cursor.has_value();
    })) << c.link;
    // All three counts are taken once the opening is over, so anything above them was caused by
    // the link.
    std::size_t eventsBefore = h.server.requestsTo("/v1/events").size();
    std::size_t writesBefore = h.server.requestsTo("/v1/writes").size();
    std::size_t syncBefore = h.server.requestsTo("/v1/sync").size();
    h.platform.deliverDeepLink(c.link);
    h.loop.runPending();
    EXPECT_EQ(h.shell()->currentView(), View::Accounts) << c.link;
    const ui::DomNode* notice = h.page.find(TestPage::Query::role("status").withText(c.notice));
    EXPECT_TRUE(notice) << c.link << ": " << h.page.text();
    ASSERT_TRUE(h.runUntil([&] { return !h.server.requestsTo("/v1/accounts").empty(); })) << c.link;
    ASSERT_TRUE(h.runUntil([&] {
      return h.server.requestsTo("/v1/events").size() > eventsBefore &&
             h.server.requestsTo("/v1/writes").size() > writesBefore;
    })) << c.link;
    // The feed is read again from the start.
    ASSERT_TRUE(h.runUntil([&] {
      auto sync = h.server.requestsTo("/v1/sync");
      // Looking from syncBefore on leaves out the opening's own request, which has the same
      // target. Requests that go on from a cursor carry it in the target and do not match.
      for (std::size_t i = syncBefore; i < sync.size(); ++i) {
        if (sync[i].target == "/v1/sync?limit=500") return true;
      }
      return false;
    })) << c.link
        << ": " << [&] {
             // Evaluated only if the wait fails, to list the targets that were asked for instead.
             std::string targets;
             for (const auto& r : h.server.requestsTo("/v1/sync")) targets += r.target + " ";
             return targets;
           }();
  }
}

TEST(ShellTest, QuickAddCommitPostsTheTextWithTheUsersTimeZone) {
  AppHarness h;
  h.server.answer("POST", "/v1/quick-add", reply(202, "{}"));
  h.start();
  // The commit sends the zone known at that moment, so the user's record has to be in first.
  ASSERT_TRUE(h.runUntil([&] { return h.shell() && h.shell()->timeZone() == "Europe/Berlin"; }));
  h.shell()->commitQuickAdd("dentist next Tue 3pm @Family");
  ASSERT_TRUE(h.runUntil([&] { return !h.server.requestsTo("/v1/quick-add").empty(); }));
  auto post = h.server.requestsTo("/v1/quick-add")[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(
      Json::parse(post.body),
      (Json{{"text", "dentist next Tue 3pm @Family"}, {"commit", true}, {"timezone", "Europe/Berlin"}}));
  // 36 characters are the length of a UUID in its usual written form.
  EXPECT_EQ(post.header("Idempotency-Key").size(), 36u);
}

// A quick add the server cannot take waits with its key and goes once sync is
// live again; one it refuses comes back into the overlay; one made is said.
TEST(ShellTest, AQuickAddOfflineWaitsAndIsSentOnceWhenLiveAgain) {
  AppHarness h;
  h.scriptDefaults();
  // Has to come after scriptDefaults, whose answer for the feed it replaces.
  h.server.answer("GET", "/v1/sync", reply(500, R"({"detail":"down"})"));
  streamChangesNowAndThen(h);
  // The 503 leaves the line waiting; the 201 brings the task whose title and due date the status
  // line then repeats.
  h.server.answerSequence("POST", "/v1/quick-add",
                          {reply(503, "unavailable"),
                           reply(201, R"({"task":{"id":"t1","title":"call plumber","due_date":"2026-12-22"}})")});
  h.start();
  ASSERT_TRUE(h.runUntil([&] { return h.statusText() == "offline: sync failed: 500"; })) << h.statusText();
  h.shell()->commitQuickAdd("call plumber tomorrow");
  ASSERT_TRUE(h.runUntil([&] {
    // The wait is told after the reason for being offline, with the number of lines held back.
    return h.statusText() == "offline: sync failed: 500 \xC2\xB7 1 quick add waiting to be sent";
  })) << h.statusText();

  // The server is back: the next sync run goes live and the line is sent again, under its key.
  h.setSyncChanges(Json::array());
  ASSERT_TRUE(h.runUntil([&] { return h.server.requestsTo("/v1/quick-add").size() == 2; })) << h.statusText();
  // 22 December 2026 is a Tuesday, which gives "Tue, Dec 22".
  ASSERT_TRUE(h.runUntil([&] { return h.statusText() == "live \xC2\xB7 Added: call plumber \xC2\xB7 Tue, Dec 22"; }))
      << h.statusText();
  auto posts = h.server.requestsTo("/v1/quick-add");
  // The same key and the same text let the server recognise the second request as a repeat, should
  // the first have got through.
  EXPECT_EQ(posts[0].header("Idempotency-Key"), posts[1].header("Idempotency-Key"));
  EXPECT_EQ(posts[0].body, posts[1].body);
  // The word of it goes after a few seconds; nothing more is sent.
  h.loop.advance(std::chrono::seconds(10));
  EXPECT_TRUE(h.untilLive()) << h.statusText();
  EXPECT_EQ(h.server.requestsTo("/v1/quick-add").size(), 2u);
}

// A task ticked while the server cannot be reached stays ticked, as pending,
// and is completed once the window is live again, under the same key.
TEST(ShellTest, ATaskTickedOfflineStaysTickedAsPendingAndIsSentWhenLiveAgain) {
  AppHarness h;
  Json changes = Json::array(
      {upsert("account", account("a1")), upsert("calendar", calendar("c1", true, true, true)),
       upsert("task", Json{{"id", "t1"}, {"title", "Water plants"}, {"status", "open"}, {"deadline", nullptr}})});
  h.scriptDefaults(changes);
  streamChangesNowAndThen(h);
  // The first completion gets no answer that can be read; the second completes the task.
  h.server.answerSequence("POST", "/v1/tasks/t1/complete",
                          {reply(200, "<html>proxy error</html>"),
                           reply(200, R"({"id":"t1","title":"Water plants","status":"completed"})")});
  h.start();
  ASSERT_TRUE(h.untilLive());
  h.shell()->navigate(View::Tasks);
  h.loop.runPending();
  // Searches the page on each call, since the box is redrawn during the test; null means that the
  // line has gone.
  auto box = [&] { return h.page.field("Complete Water plants"); };
  ASSERT_TRUE(box());
  // The feed fails from here on, after the task has been shown; the "change" events of the stream
  // make the shell notice.
  h.server.answer("GET", "/v1/sync", reply(500, R"({"detail":"down"})"));
  ASSERT_TRUE(h.runUntil([&] { return h.statusText() == "offline: sync failed: 500"; })) << h.statusText();

  h.page.change(box(), "on", true);
  ASSERT_TRUE(h.runUntil([&] { return h.server.requestsTo("/v1/tasks/t1/complete").size() == 1; }));
  // However long it waits, the line stays, ticked and marked pending.
  for (int turn = 0; turn < 20; ++turn) h.loop.runPending();
  ASSERT_TRUE(box());
  EXPECT_TRUE(box()->has("checked"));
  // While the completion is waiting the box cannot be used, so no second one can be started from
  // it.
  EXPECT_TRUE(box()->has("disabled"));
  EXPECT_TRUE(h.page.find(TestPage::Query::cls("tag").withText("pending")));

  // Live again: the completion goes once more under its key, and the line leaves.
  h.setSyncChanges(changes);
  ASSERT_TRUE(h.runUntil([&] { return h.server.requestsTo("/v1/tasks/t1/complete").size() == 2; }))
      << h.statusText();
  ASSERT_TRUE(h.runUntil([&] { return box() == nullptr; })) << h.page.html();
  auto posts = h.server.requestsTo("/v1/tasks/t1/complete");
  EXPECT_EQ(posts[0].header("Idempotency-Key"), posts[1].header("Idempotency-Key"));
  EXPECT_EQ(textOr(*h.shell()->entities().task.get("t1"), "status"), "completed");
}

// "Confirm disconnect" and "Confirm delete" go back on Escape, on leaving the
// view and a few seconds after they were armed.
TEST(ShellTest, ArmedConfirmationsDisarmOnEscapeOnLeavingAndAfterAFewSeconds) {
  AppHarness h;
  Json event = {{"id", "e1"}, {"title", "Dentist"}, {"calendar_id", "c1"}, {"start_at", "2026-03-04T14:00:00Z"},
                {"end_at", "2026-03-04T15:00:00Z"}, {"all_day", false}};
  h.scriptDefaults(Json::array({upsert("account", account("a1")), upsert("calendar", calendar("c1", true, true, true))}));
  h.server.answer("GET", "/v1/events", reply(200, Json{{"items", {event}}}.dump()));
  h.start();
  ASSERT_TRUE(h.untilLive());
  ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::tag("li").withContains("Dentist")) != nullptr; }));
  // Selected once for all rounds. The selection outlives other views, so the panel with its
  // "Delete" is back whenever the agenda is shown.
  h.page.click(h.page.find(TestPage::Query::tag("li").withContains("Dentist")));
  h.loop.runPending();

  struct Confirmation {
    View view;
    const char* arm;
    const char* confirm;
  };
  const Confirmation confirmations[] = {{View::Accounts, "Disconnect", "Confirm disconnect"},
                                        {View::Agenda, "Delete", "Confirm delete"}};
  enum class Way { Escape, Leaving, Waiting };
  // Two buttons and three ways make six rounds in one window. Each has to end with the button back
  // at its first label, where the next one starts.
  for (const Confirmation& c : confirmations) {
    for (Way way : {Way::Escape, Way::Leaving, Way::Waiting}) {
      SCOPED_TRACE(std::string(c.confirm) + " by " +
                   (way == Way::Escape ? "Escape" : way == Way::Leaving ? "leaving the view" : "waiting"));
      h.shell()->navigate(c.view);
      h.loop.runPending();
      ASSERT_TRUE(h.page.button(c.arm)) << h.page.html();
      h.page.click(h.page.button(c.arm));
      h.loop.runPending();
      ASSERT_TRUE(h.page.button(c.confirm));
      // Not before its time.
      h.loop.advance(std::chrono::seconds(3));
      ASSERT_TRUE(h.page.button(c.confirm));
      switch (way) {
        case Way::Escape:
          h.page.keyDown(h.page.button(c.confirm), "Escape");
          break;
        case Way::Leaving:
          // There is no turn of the loop between leaving and returning, so the disarming cannot
          // depend on the other view having been drawn.
          h.shell()->navigate(View::Tasks);
          h.shell()->navigate(c.view);
          break;
        case Way::Waiting:
          h.loop.advance(std::chrono::seconds(2));
          break;
      }
      h.loop.runPending();
      EXPECT_FALSE(h.page.button(c.confirm));
      EXPECT_TRUE(h.page.button(c.arm));
    }
  }
  // Arming and disarming must not send anything: not one request for the account was made in all
  // the rounds.
  EXPECT_TRUE(h.server.requestsTo("/v1/accounts/a1").empty());
}

TEST(ShellTest, ARefusedQuickAddComesBackIntoTheOverlay) {
  AppHarness h;
  h.scriptDefaults();
  // Unlike the 503 of the test above, a 422 is a verdict on the text, so sending it again later
  // would not help.
  h.server.answer("POST", "/v1/quick-add",
                  reply(422, R"({"code":"validation_failed","detail":"The text could not be read."})"));
  h.start();
  ASSERT_TRUE(h.untilLive());
  h.page.command("quick-add");
  // The overlay is drawn in this turn; before it there is no field to type into.
  h.loop.runPending();
  h.page.input(h.page.field("Quick add"), "dentist feb 30");
  h.loop.runPending();
  h.page.pressEnter(h.page.field("Quick add"));
  // The message of the refusal is also the sign that the answer has been handled, so it is what
  // the test waits for.
  ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::role("alert")) != nullptr; })) << h.page.html();
  EXPECT_TRUE(h.shell()->overlays().quickAddOpen());
  ASSERT_TRUE(h.page.field("Quick add"));
  // The typed line is put back, so it can be corrected instead of written again.
  EXPECT_EQ(h.page.field("Quick add")->attr("value"), "dentist feb 30");
  const ui::DomNode* alert = h.page.find(TestPage::Query::role("alert"));
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->textContent(), "The text could not be read. (validation_failed)");
  // The bare "live" shows that the line was neither kept as waiting nor reported as added.
  EXPECT_EQ(h.statusText(), "live");
}

TEST(ShellTest, RuleTestGivesTheMatchesOrNone) {
  AppHarness h;
  // The second answer is a success without "matches", which has to come out as no result rather
  // than as an empty list.
  h.server.answerSequence(
      "POST", "/v1/trigger-rules/test",
      {reply(200, R"({"matches":[{"event":{"id":"e1","title":"Swim"},"would_create":[]}]})"),
       reply(200, R"({"other":1})")});
  h.start();
  RuleForm form;
  form.name = "Swim";
  form.keywords = {"swim"};
  form.taskTitle = "Pack towel";
  form.leadTime = "P1D";
  // The outer optional tells whether the callback has run, the inner one whether it brought
  // matches.
  std::optional<std::optional<Json>> first, second;
  h.shell()->rules().testRule(form, [&](std::optional<Json> m) { first = m; });
  ASSERT_TRUE(h.runUntil([&] { return first.has_value(); }));
  ASSERT_TRUE(first->has_value());
  // The first star opens the outer optional and the second the inner one, which holds the list of
  // matches.
  EXPECT_EQ((**first)[0]["event"]["title"], "Swim");
  h.shell()->rules().testRule(form, [&](std::optional<Json> m) { second = m; });
  ASSERT_TRUE(h.runUntil([&] { return second.has_value(); }));
  EXPECT_FALSE(second->has_value());
  auto sent = h.server.requestsTo("/v1/trigger-rules/test");
  Json body = Json::parse(sent[0].body);
  // A test sends the same fields as saving the rule would take from the form, and no id, as the
  // rule need not exist.
  EXPECT_EQ(body, ruleFields(form));
  EXPECT_FALSE(body.contains("id"));
  EXPECT_FALSE(sent[0].header("Idempotency-Key").empty());
}

// The agenda, the panel beside it and the tasks view get their records from
// the shell and reach the server only through its operations.
TEST(ShellTest, TheAgendaItsPanelAndTheTasksViewAreWiredToTheShell) {
  AppHarness h;
  Json event = {{"id", "e1"},     {"title", "Dentist"}, {"calendar_id", "c1"}, {"start_at", "2026-03-04T14:00:00Z"},
                {"end_at", "2026-03-04T15:00:00Z"}, {"all_day", false}, {"dependency_count", 1}};
  // d1 ties t1 to the event e1, which puts "Request PTO" into the event's panel. d2 hangs on an
  // event that no longer exists, which gives the box of orphans in the tasks view.
  h.scriptDefaults(Json::array(
      {upsert("account", account("a1")), upsert("calendar", calendar("c1", true, true, true)),
       upsert("task", Json{{"id", "t1"}, {"title", "Request PTO"}, {"status", "open"}, {"deadline", nullptr}}),
       upsert("task", Json{{"id", "t2"}, {"title", "Buy a gift"}, {"status", "open"}, {"deadline", nullptr},
                           {"has_orphaned_dependency", true}}),
       upsert("dependency", Json{{"id", "d1"}, {"dependent_task_id", "t1"}, {"state", "active"}, {"lead_time", "P7D"},
                                 {"anchor", {{"type", "event"}, {"event_id", "e1"}}}}),
       upsert("dependency", Json{{"id", "d2"}, {"dependent_task_id", "t2"}, {"state", "orphaned"},
                                 {"anchor", {{"type", "event"}, {"event_id", "gone"}, {"title", "Party"}}}})}));
  h.server.answer("GET", "/v1/events", reply(200, Json{{"items", {event}}}.dump()));
  // The write names e1 as its event, so its error is told in that event's panel.
  h.server.answer("GET", "/v1/writes",
                  reply(200, R"({"items":[{"id":"w1","event_id":"e1","error":{"message":"Quota exceeded"}}]})"));
  h.server.answer("PATCH", "/v1/events/e1/overlay", reply(200, R"({"id":"e1","event_id":"e1","notes":"x"})"));
  // The completion is refused for good, so the line must return unticked rather than wait as it
  // does offline.
  h.server.answer("POST", "/v1/tasks/t1/complete", reply(404, R"({"code":"not_found","title":"Not found"})"));
  h.server.answer("PATCH", "/v1/dependencies/d2", reply(200, R"({"id":"d2","state":"dismissed"})"));
  h.start();
  ASSERT_TRUE(h.untilLive());
  ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::cls("agenda")) != nullptr; }));
  const ui::DomNode* row = h.page.find(TestPage::Query::tag("li").withContains("Dentist"));
  ASSERT_TRUE(row) << h.page.html();
  // A tab index of 0 puts the row into the keyboard's order, without which Enter could not reach
  // it.
  EXPECT_EQ(row->attr("tabindex"), "0");
  EXPECT_TRUE(h.page.keyDown(row, "Enter"));
  ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::cls("detail")) != nullptr; }));
  const ui::DomNode* panel = h.page.find(TestPage::Query::cls("detail"));
  EXPECT_EQ(panel->attr("aria-label"), "Event detail");
  EXPECT_TRUE(h.page.find(TestPage::Query::cls("deplist").withContains("Request PTO")));
  EXPECT_TRUE(h.page.find(TestPage::Query::containing("Couldn't save to the calendar provider: Quota exceeded")));

  // Notes leave through the shell's mutation; the answer redraws.
  std::size_t before = h.server.requestsTo("/v1/events/e1/overlay").size();
  // The notes are sent when the field loses the focus, with the text it holds then.
  h.page.focusOut(h.page.field("Notes"), "Bring the card");
  ASSERT_TRUE(h.runUntil([&] { return h.server.requestsTo("/v1/events/e1/overlay").size() > before; }));
  EXPECT_EQ(Json::parse(h.server.requestsTo("/v1/events/e1/overlay").back().body)["notes"], "Bring the card");

  // Closing clears the selection.
  h.page.click(h.page.button("Close"));
  ASSERT_TRUE(h.runUntil([&] { return !h.shell()->agenda().selected(); }));

  // The tasks view: the orphan box, and a refused completion brings the line back.
  h.shell()->navigate(View::Tasks);
  h.loop.runPending();
  ASSERT_TRUE(h.page.find(TestPage::Query::cls("orphans")));
  ASSERT_TRUE(h.page.field("Complete Request PTO"));
  h.page.change(h.page.field("Complete Request PTO"), "on", true);
  ASSERT_TRUE(h.runUntil([&] { return !h.server.requestsTo("/v1/tasks/t1/complete").empty(); }));
  // The request reaches the server before its answer is applied, so both the box and the pending
  // mark are polled for.
  ASSERT_TRUE(h.runUntil([&] {
    const ui::DomNode* box = h.page.field("Complete Request PTO");
    return box && !box->has("checked") && !h.shell()->store().getState().isPending("t1");
  }));
  h.page.click(h.page.button("Dismiss"));
  // Waited for ahead of the request, as the box goes without the server's word.
  ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::cls("orphans")) == nullptr; }));  // at once
  ASSERT_TRUE(h.runUntil([&] { return !h.server.requestsTo("/v1/dependencies/d2").empty(); }));
  EXPECT_EQ(Json::parse(h.server.requestsTo("/v1/dependencies/d2").back().body)["state"], "dismissed");
}

TEST(ShellTest, EventEditAndDeleteReloadTheAgendaWindowAndDecisionsReloadTheWrites) {
  AppHarness h;
  Json event = {{"id", "e1"}, {"title", "Dentist"}, {"start_at", "2026-03-04T14:00:00Z"}};
  // The list is written with an inner pair of braces so that it becomes an array holding the one
  // event.
  h.server.answer("GET", "/v1/events", reply(200, Json{{"items", {event}}}.dump()));
  h.server.answer("PATCH", "/v1/events/e1", reply(200, event.dump()));
  h.server.answer("DELETE", "/v1/events/e1", reply(204, ""));
  h.server.answer("POST", "/v1/writes/w1/retry", reply(204, ""));
  h.start();
  ASSERT_TRUE(h.runUntil([&] { return h.shell()->agenda().events().size() == 1; }));

  std::size_t eventsBefore = h.server.requestsTo("/v1/events").size();
  std::optional<Result<void>> edited;
  // The last argument before the callback is the scope of the change; this test uses "this", the
  // one on refusals "all".
  h.shell()->agenda().editEvent("e1", Json{{"title", "Dentist"}}, "this",
                       [&](std::optional<Result<void>> r) { edited = r; });
  ASSERT_TRUE(h.runUntil([&] { return edited.has_value(); }));
  EXPECT_TRUE(edited->has_value());
  // Each successful change raises the count by one, and a new count makes the agenda ask for its
  // window again: 1 after the edit, 2 after the deletion.
  EXPECT_EQ(h.shell()->agenda().reloadCount(), 1);
  ASSERT_TRUE(h.runUntil([&] { return h.server.requestsTo("/v1/events").size() > eventsBefore; }));

  // Emptied before the deletion, so that the reload it sets off does not bring e1 back.
  h.server.answer("GET", "/v1/events", reply(200, R"({"items":[]})"));
  std::optional<Result<void>> deleted;
  h.shell()->agenda().deleteEvent("e1", "this", [&](std::optional<Result<void>> r) {
    deleted = r;
    // Looked at inside the callback, to see the list as the deletion left it and not as a reload
    // fills it.
    EXPECT_TRUE(h.shell()->agenda().events().empty());  // dropped at once
  });
  ASSERT_TRUE(h.runUntil([&] { return deleted.has_value(); }));
  EXPECT_TRUE(deleted->has_value());
  EXPECT_EQ(h.shell()->agenda().reloadCount(), 2);

  std::size_t writesBefore = h.server.requestsTo("/v1/writes").size();
  std::optional<Result<void>> decided;
  h.shell()->accounts().decideWrite("w1", "retry", [&](std::optional<Result<void>> r) { decided = r; });
  ASSERT_TRUE(h.runUntil([&] { return decided.has_value(); }));
  // A decision changes what waits to be written, so that list is asked for again.
  ASSERT_TRUE(h.runUntil([&] { return h.server.requestsTo("/v1/writes").size() > writesBefore; }));
}

// A refusal changes nothing in the store, so nothing but the completion itself
// can bring its message onto the page: the shell draws the view again after
// each one (sent when it shows something new).
TEST(ShellTest, EveryCompletionPassedOnIsFollowedByARenderEvenWhenTheStoreStaysAsItWas) {
  AppHarness h;
  h.server.answer("PATCH", "/v1/events/e1",
                  reply(409, R"({"code":"version_conflict","detail":"changed meanwhile"})"));
  h.server.answer("DELETE", "/v1/events/e1", reply(404, R"({"detail":"gone"})"));
  h.server.answer("POST", "/v1/writes/w1/retry", reply(409, R"({"detail":"not failed"})"));
  h.server.answer("POST", "/v1/trigger-rules/test", reply(400, R"({"detail":"bad"})"));
  h.start();
  ASSERT_TRUE(h.untilLive());
  // The stream's "ready" syncs once more; that run must be over before the
  // store is compared.
  ASSERT_TRUE(h.runUntil([&] {
    return h.server.requestsTo("/v1/sync").size() >= 2 && h.shell()->store().getState().status == "live";
  }));
  struct Case {
    const char* name;
    // Each case must call done from inside the completion, as that is the moment from which the
    // draws are counted.
    std::function<void(std::function<void()> done)> run;
  } cases[] = {
      {"refused edit",
       [&](auto done) {
         h.shell()->agenda().editEvent("e1", Json{{"title", "x"}}, "all", [done](std::optional<Result<void>> r) {
           // A refusal arrives as an optional that has a value, and that value is an error with a
           // message to show.
           EXPECT_TRUE(r && !r->has_value() && !r->error().message.empty());
           done();
         });
       }},
      {"refused delete",
       [&](auto done) {
         h.shell()->agenda().deleteEvent("e1", "all", [done](std::optional<Result<void>> r) {
           EXPECT_TRUE(r && !r->has_value());
           done();
         });
       }},
      {"refused write decision",
       [&](auto done) { h.shell()->accounts().decideWrite("w1", "retry", [done](std::optional<Result<void>>) { done(); }); }},
      {"refused rule test",
       [&](auto done) { h.shell()->rules().testRule(RuleForm{}, [done](std::optional<Json>) { done(); }); }},
  };
  for (const Case& c : cases) {
    // Clears draws still due from the case before, which could otherwise pass for the one expected
    // here.
    h.loop.runPending();
    // Keeps hold of the entities as they are now, even if the store publishes new ones meanwhile.
    auto entities = h.shell()->store().getState().entities;
    std::optional<int> rendersAtCompletion;
    c.run([&] { rendersAtCompletion = h.root->renderer().drawCount(); });
    ASSERT_TRUE(h.runUntil([&] { return rendersAtCompletion.has_value(); })) << c.name;
    h.loop.runPending();
    // The count was taken within the completion, so a higher one means a draw after it. Draws
    // count even if the page is sent nothing.
    EXPECT_GT(h.root->renderer().drawCount(), *rendersAtCompletion) << c.name;
    // (A sync page may land meanwhile and publish new entities; what they hold stays.)
    const Entities& now = *h.shell()->store().getState().entities;
    for (EntityKind kind : kEntityKinds) {
      // Compares what each kind holds, so new objects with the same records pass.
      EXPECT_TRUE(now.of(kind).sameContentsAs(entities->of(kind))) << c.name;
    }
  }
}

TEST(ShellTest, OpeningAnEventFromSearchSelectsItOnTheAgenda) {
  AppHarness h;
  // The id has a space, so the path must carry it as %20; unescaped, the lookup would not match
  // this answer.
  h.server.answer("GET", "/v1/events/e%201",
                  reply(200, R"({"id":"e 1","title":"Dentist","start_at":"2026-03-04T14:00:00Z"})"));
  h.start();
  ASSERT_TRUE(h.untilLive());
  // Leaving the agenda first makes the return to it visible below.
  h.shell()->navigate(View::Rules);
  h.page.command("search");
  h.loop.runPending();
  EXPECT_TRUE(h.shell()->overlays().searchOpen());
  h.shell()->overlays().openEventFromSearch("e 1");
  // Search closes at once, before the lookup of the event has its answer.
  EXPECT_FALSE(h.shell()->overlays().searchOpen());
  ASSERT_TRUE(h.runUntil([&] { return h.shell()->agenda().selected() != nullptr; }));
  EXPECT_EQ(h.shell()->currentView(), View::Agenda);
  h.loop.runPending();
  const ui::DomNode* detail = h.page.find(TestPage::Query::cls("detail"));
  ASSERT_TRUE(detail);
  EXPECT_TRUE(h.page.find(TestPage::Query::role("heading").name("Dentist")));
  // A failed lookup changes nothing more.
  h.shell()->agenda().select(nullptr);
  h.shell()->overlays().openEventFromSearch("missing");
  ASSERT_TRUE(h.runUntil([&] { return !h.server.requestsTo("/v1/events/missing").empty(); }));
  h.loop.runPending();
  EXPECT_FALSE(h.shell()->agenda().selected());
}

TEST(ShellTest, TheOverlaysCommitAskAndOpenThroughTheShell) {
  AppHarness h;
  h.scriptDefaults(Json::array({upsert("calendar", {{"id", "c1"}, {"name", "Family"}})}));
  h.server.answer("POST", "/v1/quick-add", reply(202, "{}"));
  h.server.answer("GET", "/v1/search", reply(200, R"({"items":[{"type":"event","id":"e 1","title":"Dentist"}]})"));
  h.server.answer("GET", "/v1/events/e%201", reply(200, R"({"id":"e 1","title":"Dentist"})"));
  h.start();
  ASSERT_TRUE(h.untilLive());
  // Committed lines carry this zone, and the body is compared as a whole further down.
  ASSERT_TRUE(h.runUntil([&] { return h.shell()->timeZone() == "Europe/Berlin"; }));

  // Quick add previews with the store's calendars and commits the trimmed line.
  h.page.command("quick-add");
  h.loop.runPending();
  // The blanks at both ends are there to be trimmed; the body below has the line without them.
  h.page.input(h.page.field("Quick add"), "  dentist next Tue 3pm @Family ");
  h.loop.runPending();
  // The calendar's name stands in the preview because "@Family" matches the one in the store.
  EXPECT_TRUE(h.page.find(TestPage::Query::text("Family").withTag("dd")));
  h.page.pressEnter(h.page.field("Quick add"));
  h.loop.runPending();
  // The overlay closes without waiting for the answer to the commit.
  EXPECT_FALSE(h.shell()->overlays().quickAddOpen());
  ASSERT_TRUE(h.runUntil([&] { return !h.server.requestsTo("/v1/quick-add").empty(); }));
  EXPECT_EQ(Json::parse(h.server.requestsTo("/v1/quick-add")[0].body),
            (Json{{"text", "dentist next Tue 3pm @Family"}, {"commit", true}, {"timezone", "Europe/Berlin"}}));

  // Search asks after its pause; an event row opens the event on the agenda.
  h.shell()->navigate(View::Rules);
  h.page.command("search");
  h.loop.runPending();
  h.page.input(h.page.field("Search"), "dentist");
  // Moves the clock by the pause after typing, at the end of which the question is sent.
  h.loop.advance(std::chrono::milliseconds(80));
  ASSERT_TRUE(h.runUntil([&] { return h.page.find(TestPage::Query::cls("results")) != nullptr; }));
  const ui::DomNode* results = h.page.find(TestPage::Query::cls("results"));
  ASSERT_FALSE(results->children.empty());
  // The one result is the event, so its row comes first.
  h.page.click(results->children[0].get());
  h.loop.runPending();
  EXPECT_FALSE(h.shell()->overlays().searchOpen());
  ASSERT_TRUE(h.runUntil([&] { return h.shell()->agenda().selected() != nullptr; }));
  EXPECT_EQ(h.shell()->currentView(), View::Agenda);

  // Reopened, search is empty; a pause still waiting when the shell closes asks nothing.
  h.page.command("search");
  h.loop.runPending();
  EXPECT_EQ(h.page.field("Search")->attr("value"), "");
  // Types a question but does not move the clock, so its pause is still running when the shell
  // closes. The 200 ms that follow are well past it, and the count of 1 is the search made above.
  h.page.input(h.page.field("Search"), "pack");
  h.shell()->close();
  h.loop.advance(std::chrono::milliseconds(200));
  h.loop.runPending();
  EXPECT_EQ(h.server.requestsTo("/v1/search").size(), 1u);
}

TEST(ShellTest, WindowKeysOpenTheOverlays) {
  AppHarness h;
  h.start();
  // The commands work without waiting for the feed: the test does not ask for a live status.
  h.page.command("quick-add");
  h.loop.runPending();
  EXPECT_TRUE(h.shell()->overlays().quickAddOpen());
  EXPECT_TRUE(h.page.find(TestPage::Query::role("dialog").name("Quick add")));
  h.page.keyDown(h.page.field("Quick add"), "Escape");
  h.loop.runPending();
  EXPECT_FALSE(h.shell()->overlays().quickAddOpen());
  h.page.command("search");
  h.loop.runPending();
  EXPECT_TRUE(h.page.find(TestPage::Query::role("dialog").name("Search")));
  // Calls the handler the shell registered for the shortcut outside the window. Quick add has to
  // open although search is on show.
  h.platform.hotkey();
  h.loop.runPending();
  EXPECT_TRUE(h.shell()->overlays().quickAddOpen());
}

TEST(ShellTest, EnterOnAnAgendaRowMovesTheFocusIntoItsPanelAndClosingHandsItBack) {
  AppHarness h;
  Json event = {{"id", "e1"}, {"title", "Dentist"}, {"calendar_id", "c1"}, {"start_at", "2026-03-04T14:00:00Z"},
                {"end_at", "2026-03-04T15:00:00Z"}, {"all_day", false}};
  h.scriptDefaults(Json::array({upsert("account", account("a1")), upsert("calendar", calendar("c1", true, true, true))}));
  h.server.answer("GET", "/v1/events", reply(200, Json{{"items", {event}}}.dump()));
  h.start();
  ASSERT_TRUE(h.untilLive());
  // Both are looked up afresh on each call, because opening and closing the panel redraws the
  // page.
  auto row = [&] { return h.page.find(TestPage::Query::tag("li").withContains("Dentist")); };
  auto heading = [&] { return h.page.find(TestPage::Query::role("heading").withContains("Dentist")); };
  ASSERT_TRUE(h.runUntil([&] { return row() != nullptr; })) << h.page.html();

  // A click opens the panel and leaves the focus where it is.
  EXPECT_TRUE(h.page.click(row()));
  ASSERT_TRUE(h.runUntil([&] { return heading() != nullptr; }));
  // The attribute marks the element that is to take the focus; a panel opened by mouse must not
  // ask for it.
  EXPECT_FALSE(heading()->has("data-autofocus"));
  // Enter moves it into the panel; Escape there closes it and hands it back to the row.
  h.page.click(h.page.button("Close"));
  h.loop.runPending();
  ASSERT_TRUE(row());
  // Closing hands the focus to the row even though the panel was opened by a click.
  EXPECT_TRUE(row()->has("data-autofocus"));
  EXPECT_TRUE(h.page.keyDown(row(), "Enter"));
  ASSERT_TRUE(h.runUntil([&] { return heading() != nullptr; }));
  EXPECT_TRUE(heading()->has("data-autofocus"));
  // The mark moves rather than being added, so that two elements do not claim the focus together.
  EXPECT_FALSE(row()->has("data-autofocus"));
  EXPECT_TRUE(h.page.keyDown(heading(), "Escape"));
  ASSERT_TRUE(h.runUntil([&] { return heading() == nullptr; }));
  EXPECT_TRUE(row()->has("data-autofocus"));
  // Another view forgets which row had it.
  h.shell()->navigate(View::Tasks);
  h.shell()->navigate(View::Agenda);
  h.loop.runPending();
  // Without forgetting it, coming back to the agenda would pull the focus to a row whose panel was
  // closed long before.
  EXPECT_FALSE(row()->has("data-autofocus"));
}

TEST(ShellTest, F1ListsTheKeysWithTheGlobalShortcutAsBound) {
  AppHarness h;
  // Set before the shell starts, so that it finds the shortcut bound whenever it asks.
  h.platform.shortcut = {QuickAddShortcut::State::Bound, "Ctrl+Alt+N"};
  h.start();
  ASSERT_TRUE(h.untilLive());
  h.page.command("shortcuts");
  h.loop.runPending();
  const ui::DomNode* list = h.page.find(TestPage::Query::role("dialog").name("Keyboard shortcuts"));
  ASSERT_TRUE(list);
  // The key and its description run together in the text with a space between, so one search
  // covers the pair.
  EXPECT_NE(list->textContent().find("Ctrl+Alt+N Quick add from any program"), std::string::npos)
      << list->textContent();
  // Another overlay takes its place; Escape closes it.
  h.page.command("search");
  h.loop.runPending();
  // One overlay at a time: opening search has to remove the list of keys.
  EXPECT_FALSE(h.page.find(TestPage::Query::role("dialog").name("Keyboard shortcuts")));
  h.page.keyDown(h.page.field("Search"), "Escape");
  h.page.command("shortcuts");
  h.loop.runPending();
  // The key is sent to the button inside the list, so Escape has to work from an element within
  // the dialog.
  h.page.keyDown(h.page.button("Close"), "Escape");
  h.loop.runPending();
  EXPECT_FALSE(h.shell()->overlays().shortcutsOpen());
  EXPECT_FALSE(h.page.find(TestPage::Query::role("dialog")));
}

}  // namespace
}  // namespace elvane::app
