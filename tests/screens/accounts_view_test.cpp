/*
 * Exercises the accounts screen through a rendered test page: the form that adds an account, the
 * list of linked accounts, the writes that failed and the notice. A fixture holds the data the
 * view draws from and records what the view asks for. Completions are stored, not run, so a test
 * can look at the page while a request is pending and then finish it with a result of its choice.
 * After an event or a completion a test calls settle, and after changing fixture data it calls
 * redraw, before it reads the page again.
 */
#include "client/screens/accounts_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/records.h"
#include "client/screens/locale_format.h"
#include "tests/screens/screen_records.h"
#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using ui::ScreenHost;
using ui::TestPage;
using Query = TestPage::Query;
using testing::mapOf;
using testing::partsOf;

// Builds pending write records as well as accounts; both are just an id with fields.
Record account(const std::string& id, Json fields) { return testing::recordWithId(id, std::move(fields)); }

// The data members are what the view is shown, and connects and calls are what it asked for.
// Handlers capture this, so a fixture has to stay where it was built; the tests keep it as a
// local.
struct AccountsFixture {
  std::vector<Record> writes;
  std::optional<AccountsNotice> notice;
  RecordMap accounts;
  std::vector<ConnectRequest> connects;
  // Set when the view calls onConnect, and replaced by the next request. It is empty until then,
  // and calling an empty std::function throws, so click the form button first.
  std::function<void(std::optional<Result<AccountLink>>)> connectDone;
  std::vector<std::string> calls;
  std::function<void(std::optional<Result<void>>)> disconnectDone;
  // Called with an empty optional when the browser was opened, or with the reason when it was not.
  std::function<void(std::optional<std::string>)> openDone;
  // Empty means the server has not said what it can link, which is different from a list that
  // lacks a provider.
  std::optional<std::vector<std::string>> linkable;
  ScreenHost host;
  // Sync, disconnect, decisions and opened addresses go into calls as a verb and its subject, such
  // as "sync a2", so one comparison checks both what happened and in which order. Connect requests
  // keep their own list because tests look at their fields.
  AccountsView view{{
      .onConnect = [this](const ConnectRequest& r, auto done) { connects.push_back(r); connectDone = host.passOn(std::move(done)); },
      .onSync = [this](const Record& a) { calls.push_back("sync " + recordId(*a)); },
      .onDisconnect = [this](const Record& a, auto done) { calls.push_back("disconnect " + recordId(*a)); disconnectDone = host.passOn(std::move(done)); },
      .onDecide = [this](const Record& w, const std::string& d) { calls.push_back(d + " " + recordId(*w)); },
      .openUrl = [this](const std::string& url, auto done) { calls.push_back("open " + url); openDone = host.passOn(std::move(done)); },
  }};

  // The locale fixes how dates read, as in 3/10/2026. It is not held by the fixture, so the
  // destructor sets it again to keep en_US from reaching later tests.
  AccountsFixture() {
    setDisplayLocale("en_US");
    host.show([this] {
      // Data is put together afresh from the members on each draw, which is why a test can assign
      // a member and call redraw. The title lookup knows e1 alone and answers "an event" for other
      // ids.
      AccountsView::Data data{.writes = writes, .notice = notice, .accounts = accounts, .returnTo = "elvane://oauth-done",
                              .eventTitle = [](const std::string& id) { return id == "e1" ? "Team offsite" : "an event"; },
                              .linkable = linkable};
      view.update(data);
      return view.view(data);
    });
  }
  ~AccountsFixture() { setDisplayLocale(""); }
  TestPage& page() { return host.page(); }
  // Finds the field by its label on each call, so no node is held across the redraw that settle
  // may bring.
  void pick(const std::string& field, const std::string& value) {
    page().change(page().field(field), value);
    host.settle();
  }
  void type(const std::string& field, const std::string& text) {
    page().input(page().field(field), text);
    host.settle();
  }
  std::string value(const std::string& field) { return page().field(field)->attr("value"); }
  // The button reads Continue for providers that sign in through the browser and Connect for the
  // others. Gives null when the page has neither.
  const ui::DomNode* formButton() {
    const ui::DomNode* b = page().button("Connect");
    return b ? b : page().button("Continue");
  }
};

TEST(AccountsViewTest, PresetsFillTheServerFieldAndTheirHints) {
  struct Case {
    const char* preset;
    const char* address;
    const char* hintStart;
  } cases[] = {
      {"icloud", "https://caldav.icloud.com", "Apple ID email; password must be an app-specific password (appleid.apple.com)"},
      {"fastmail", "https://caldav.fastmail.com/dav/", "Full email address"},
      {"yahoo", "https://caldav.calendar.yahoo.com", "Yahoo email; use an app password (Account Security"},
      {"aol", "https://caldav.aol.com", "AOL email; use an app password"},
      {"nextcloud", "", "Nextcloud username; use an app password. Server URL is https://your-nextcloud.example/remote.php/dav (or just https://your-nextcloud.example)."},
      {"generic", "", "as required by your server"},
  };
  AccountsFixture f;
  f.pick("Provider", "caldav");
  // Nothing was picked under Service yet, so the first preset must fill the address by itself.
  EXPECT_EQ(f.value("Server URL"), "https://caldav.icloud.com");  // iCloud first
  EXPECT_EQ(f.page().field("Server URL")->attr("placeholder"), "https://\xE2\x80\xA6");
  EXPECT_EQ(f.page().field("Username")->attr("autocomplete"), "off");
  EXPECT_EQ(f.page().field("App password")->attr("autocomplete"), "off");
  EXPECT_EQ(f.page().field("App password")->attr("type"), "password");
  for (const auto& c : cases) {
    // An address is typed before each pick so that the preset has to overwrite it. Without this,
    // Nextcloud and generic, which expect an empty field, would pass even if the pick did nothing.
    // The first row also picks the service that is already chosen, and that must refill the field
    // too.
    f.type("Server URL", "https://typed.example");
    std::string revision = f.page().field("Server URL")->attr("data-set-value");
    f.pick("Service", c.preset);
    EXPECT_EQ(f.value("Server URL"), c.address) << c.preset;
    // The attribute must change when the form itself replaces the text; it is read after typing,
    // so the typing cannot account for the difference.
    EXPECT_NE(f.page().field("Server URL")->attr("data-set-value"), revision) << c.preset;
    EXPECT_TRUE(f.page().find(Query::containing(c.hintStart).withTag("p"))) << c.preset;
  }
}

// No CalDAV row but one touches the server address, because the default preset has filled it; that
// row empties it and the form becomes incomplete. A user name of one space counts as given, so the
// check must not trim.
TEST(AccountsViewTest, WhatMakesARequestComplete) {
  struct Case {
    const char* name;
    const char* provider;
    std::vector<std::pair<const char*, const char*>> typed;
    bool complete;
  } cases[] = {
      {"google", "google", {}, true},
      {"caldav without a user name", "caldav", {{"App password", "pw"}}, false},
      {"caldav with a one-space user name", "caldav", {{"Username", " "}, {"App password", "pw"}}, true},
      {"caldav without a password", "caldav", {{"Username", "ada"}}, false},
      {"caldav with the server emptied", "caldav", {{"Server URL", ""}, {"Username", "ada"}, {"App password", "pw"}}, false},
      {"ics without a feed", "ics", {{"Name", "Holidays"}}, false},
      {"ics with a feed", "ics", {{"Feed URL", "https://example.com/a.ics"}}, true},
  };
  for (const auto& c : cases) {
    // A new fixture per row, since the form keeps typed text when the provider changes and one row
    // would complete the next.
    AccountsFixture f;
    f.pick("Provider", c.provider);
    for (const auto& [field, text] : c.typed) f.type(field, text);
    EXPECT_EQ(!f.formButton()->has("disabled"), c.complete) << c.name;
  }
}

TEST(AccountsViewTest, ConnectRequestsByProvider) {
  AccountsFixture f;
  // Google is the provider shown before any pick.
  EXPECT_TRUE(f.page().find(Query::text("You'll sign in with Google and come back here.")));
  f.pick("Provider", "ics");
  f.type("Feed URL", "https://example.com/a.ics");
  f.page().click(f.page().button("Connect"));
  ASSERT_EQ(f.connects.size(), 1u);
  EXPECT_EQ(f.connects[0].provider, "ics");
  EXPECT_EQ(f.connects[0].url, "https://example.com/a.ics");
  EXPECT_EQ(f.connects[0].name, "");  // no name: mutations send none
  f.host.settle();
  // The request is still open, because connectDone has not been called, and the button must refuse
  // a second click meanwhile.
  EXPECT_TRUE(f.page().button("Connect")->has("disabled"));  // busy

  // The failure's message is shown word for word and its code is not. The button works again
  // afterwards, as the second request below relies on.
  f.connectDone(fail("not_a_feed", "That address is not a calendar feed."));
  f.host.settle();
  EXPECT_EQ(f.page().find(Query::role("status"))->textContent(), "That address is not a calendar feed.");
  EXPECT_TRUE(f.page().find(Query::role("status"))->hasClass("warn"));

  // Switching providers keeps what was typed.
  f.pick("Provider", "caldav");
  f.type("Username", " ");
  f.type("App password", "app-pw");
  f.pick("Provider", "ics");
  EXPECT_EQ(f.value("Feed URL"), "https://example.com/a.ics");
  f.pick("Provider", "caldav");
  EXPECT_EQ(f.value("Username"), " ");
  f.page().click(f.page().button("Connect"));
  ASSERT_EQ(f.connects.size(), 2u);
  // Service and address were never touched, so the request has to carry the preset's own values.
  EXPECT_EQ(f.connects[1].flavor, "icloud");
  EXPECT_EQ(f.connects[1].serverUrl, "https://caldav.icloud.com");
  // The space must reach the request unchanged, just as it counted as a user name for the button.
  EXPECT_EQ(f.connects[1].username, " ");
  EXPECT_EQ(f.connects[1].password, "app-pw");

  // Success clears the password but keeps user name and address. The changed attribute shows that
  // the form emptied the field itself.
  std::string revision = f.page().field("App password")->attr("data-set-value");
  f.connectDone(AccountLink{"linked", ""});
  f.host.settle();
  const ui::DomNode* status = f.page().find(Query::role("status"));
  EXPECT_EQ(status->textContent(), "Connected. Choose which calendars to read in Calendars.");
  EXPECT_TRUE(status->hasClass("mut"));
  EXPECT_EQ(f.value("App password"), "");
  EXPECT_NE(f.page().field("App password")->attr("data-set-value"), revision);
  EXPECT_EQ(f.value("Username"), " ");
  EXPECT_EQ(f.value("Server URL"), "https://caldav.icloud.com");
}

// The order is Continue, a redirect result, openUrl with its address, and then the result of
// opening. The status line waits for that last step, because until then it is not known whether to
// say "finish in your browser" or that the browser did not open.
TEST(AccountsViewTest, BrowserSignInOpensTheAddressThenAsksToFinishThere) {
  AccountsFixture f;
  f.pick("Provider", "microsoft");
  EXPECT_TRUE(f.page().find(Query::text("You'll sign in with Microsoft and come back here.")));
  f.page().click(f.page().button("Continue"));
  ASSERT_EQ(f.connects.size(), 1u);
  // The return address comes from the view's data and is passed along in the request.
  EXPECT_EQ(f.connects[0].returnTo, "elvane://oauth-done");
  f.connectDone(AccountLink{"redirect", "https://login.example/authorize?x=1"});
  f.host.settle();
  EXPECT_EQ(f.calls, (std::vector<std::string>{"open https://login.example/authorize?x=1"}));
  EXPECT_FALSE(f.page().find(Query::role("status")));  // not before the browser was asked
  f.openDone(std::nullopt);
  f.host.settle();
  const ui::DomNode* status = f.page().find(Query::role("status"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->textContent(), "Finish signing in in your browser; this window updates when you return.");
  EXPECT_TRUE(status->hasClass("warn"));

  // The first attempt leaves the form usable, so Continue can be clicked again. This time opening
  // fails, and the reason follows a fixed prefix.
  f.page().click(f.page().button("Continue"));
  f.connectDone(AccountLink{"redirect", "https://login.example/2"});
  f.openDone(std::string("Not allowed to open url https://login.example/2"));
  f.host.settle();
  EXPECT_EQ(f.page().find(Query::role("status"))->textContent(),
            "Couldn't open the browser: Not allowed to open url https://login.example/2");
}

TEST(AccountsViewTest, AccountLinesAndTheDisconnectConfirmation) {
  AccountsFixture f;
  EXPECT_TRUE(f.page().find(Query::text("No accounts linked yet.")));
  // The second account has an empty display name and no sync time, so its line falls back to the
  // external account id and "not synced yet".
  f.accounts = mapOf({account("a1", {{"display_name", "Ada"}, {"provider", "google"}, {"status", "active"},
                                     {"last_synced_at", "2026-03-10T14:00:00Z"}}),
                      account("a2", {{"display_name", ""}, {"external_account_id", "ada@example.com"},
                                     {"provider", "caldav"}, {"status", "reauth_required"}})});
  f.host.redraw();
  auto lines = f.page().findAll(Query::tag("li"));
  ASSERT_EQ(lines.size(), 2u);
  std::vector<std::string> first = partsOf(lines[0]);
  ASSERT_EQ(first.size(), 6u);
  // Only the beginning is compared, as the time after the comma is left open. The part is then
  // replaced by a fixed word so that the whole line can be compared at once.
  EXPECT_EQ(first[3].rfind("synced 3/10/2026, ", 0), 0u) << first[3];
  first[3] = "synced";
  EXPECT_EQ(first, (std::vector<std::string>{"Ada", "google", "Connected", "synced", "Sync now", "Disconnect"}));
  EXPECT_EQ(partsOf(lines[1]), (std::vector<std::string>{"ada@example.com", "caldav", "Needs sign-in again",
                                                         "not synced yet", "Sync now", "Disconnect"}));
  EXPECT_TRUE(f.page().find(Query::text("Needs sign-in again"))->hasClass("warn"));
  EXPECT_TRUE(f.page().find(Query::text("Connected"))->hasClass("mut"));

  // Names of the buttons directly inside one list line. It searches the page again on each call,
  // so it can be used after a redraw; the line index must exist.
  auto buttonsOf = [&](int line) {
    std::vector<std::string> names;
    for (const ui::DomNode* b : f.page().findAll(Query::role("button"))) {
      if (b->parent == f.page().findAll(Query::tag("li"))[line]) names.push_back(b->textContent());
    }
    return names;
  };
  // The first click only arms the button, which changes its text; nothing is sent yet.
  f.page().click(f.page().findAll(Query::role("button").name("Disconnect"))[0]);
  f.host.settle();
  EXPECT_EQ(buttonsOf(0), (std::vector<std::string>{"Sync now", "Confirm disconnect"}));
  // The first line now says "Confirm disconnect", so the second account's button is the one left
  // with this name. Clicking it must also disarm the first, as one account at a time can await
  // confirmation.
  f.page().click(f.page().button("Disconnect"));  // the second account's
  f.host.settle();
  EXPECT_EQ(buttonsOf(0), (std::vector<std::string>{"Sync now", "Disconnect"}));
  EXPECT_EQ(buttonsOf(1), (std::vector<std::string>{"Sync now", "Confirm disconnect"}));
  EXPECT_TRUE(f.page().button("Confirm disconnect")->hasClass("danger"));

  f.page().click(f.page().button("Confirm disconnect"));
  f.disconnectDone(fail("refused", "The account is busy."));
  f.host.settle();
  // A refusal takes the confirmation back, so another try needs both clicks again.
  EXPECT_FALSE(f.page().button("Confirm disconnect"));
  // The refusal shows in the form's message line, under the add-account button.
  const ui::DomNode* status = f.page().find(Query::role("status"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->textContent(), "The account is busy.");
  EXPECT_EQ(status->parent, f.formButton()->parent);

  f.page().click(f.page().findAll(Query::role("button").name("Sync now"))[1]);
  // One disconnect, for a2: arming a1 and then moving to a2 sent nothing.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"disconnect a2", "sync a2"}));
}

TEST(AccountsViewTest, PendingWritesAndTheNotice) {
  AccountsFixture f;
  EXPECT_FALSE(f.page().find(Query::cls("orphans")));
  // The first write has a known kind, state and event. The second has no event id and a kind
  // without a label, so its line must show the raw "move" and the fallback title.
  f.writes = {account("w1", {{"kind", "split"}, {"event_id", "e1"}, {"state", "conflict"},
                             {"error", {{"message", "The event changed."}}}}),
              account("w2", {{"kind", "move"}, {"state", "rejected"}, {"error", {{"message", "No."}}}})};
  f.notice = AccountsNotice{.text = "Couldn't link the account (access denied).", .failed = true};
  f.host.redraw();
  const ui::DomNode* box = f.page().find(Query::cls("orphans"));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->attr("role"), "alert");
  auto lines = f.page().findAll(Query::tag("li"));
  // At least two, because the page may hold other list items; the failed writes have to come first
  // for the indexes below to fit.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(f.page().find(Query::tag("h2"))->textContent(), "Changes that didn't reach the calendar \xC2\xB7 2");
  EXPECT_EQ(partsOf(lines[0]), (std::vector<std::string>{
                                   "Change to this and following events: \xE2\x80\x9CTeam offsite\xE2\x80\x9D",
                                   "Changed on the calendar meanwhile: The event changed.", "Retry",
                                   "Keep calendar's version"}));
  // The literal is split after the opening quote mark because a hex escape takes in all hex digits
  // that follow, and the "a" of "an" would be read as one.
  EXPECT_EQ(partsOf(lines[1]), (std::vector<std::string>{"move: \xE2\x80\x9C" "an event\xE2\x80\x9D",
                                                         "Rejected: No.", "Retry", "Keep calendar's version"}));
  const ui::DomNode* notice = f.page().find(Query::text("Couldn't link the account (access denied)."));
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->hasClass("warn"));

  f.page().click(f.page().findAll(Query::role("button").name("Retry"))[0]);
  f.page().click(f.page().findAll(Query::role("button").name("Keep calendar's version"))[1]);
  // Keeping the calendar's version is reported as the decision "cancel", with the id of the write
  // whose button was clicked.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"retry w1", "cancel w2"}));
}

// The form starts on the first provider the server can link, and one it
// cannot link says so before Continue, whose button stays disabled.
TEST(AccountsViewTest, TheFormStartsOnAProviderTheServerCanLinkAndSaysWhichItCannot) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> linkable;
    std::string first;
    std::string googleNote;  // what choosing Google says; "" for nothing
  };
  const Case cases[] = {
      {"not said", std::nullopt, "google", ""},
      {"caldav and ics", std::vector<std::string>{"caldav", "ics"}, "caldav",
       "This server can't link Google accounts. It can link: CalDAV, ICS feed."},
      {"ics only", std::vector<std::string>{"ics"}, "ics", "This server can't link Google accounts. It can link: ICS feed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountsFixture f;
    // The fixture has already drawn once without a list. Until the user picks a provider, the
    // redraw must move the form to the first one that can be linked.
    f.linkable = c.linkable;
    f.host.redraw();
    const ui::DomNode* selected = nullptr;
    // The page can hold a Service list too, with a selected option of its own, so the label of the
    // enclosing list decides.
    for (const ui::DomNode* option : f.page().findAll(Query::tag("option")))
      if (option->has("selected") && option->closest("select")->attr("aria-label") == "Provider") selected = option;
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->attr("value"), c.first);
    f.pick("Provider", "google");
    const ui::DomNode* note = f.page().find(Query::role("note"));
    EXPECT_EQ(note ? note->textContent() : "", c.googleNote);
    // Google needs no typed fields, so the button may be disabled only when the note is shown.
    EXPECT_EQ(f.formButton()->has("disabled"), !c.googleNote.empty());
    // A pick is the user's: it stays.
    f.host.redraw();
    // Continue belongs to Google here; had the form gone back to CalDAV or ICS, the button would
    // read Connect.
    EXPECT_TRUE(f.page().button("Continue"));
  }
}

// A status without a label, such as "paused", comes back unchanged, so the page still shows
// something for a value it does not know.
TEST(AccountStatusLabelTest, Table) {
  EXPECT_EQ(accountStatusLabel("active"), "Connected");
  EXPECT_EQ(accountStatusLabel("reauth_required"), "Needs sign-in again");
  EXPECT_EQ(accountStatusLabel("disabled"), "Disabled");
  EXPECT_EQ(accountStatusLabel("paused"), "paused");
  EXPECT_EQ(writeKindLabel("create"), "Create");
  EXPECT_EQ(writeKindLabel("update"), "Edit");
  EXPECT_EQ(writeKindLabel("delete"), "Delete");
}

}  // namespace
}  // namespace elvane::screens
