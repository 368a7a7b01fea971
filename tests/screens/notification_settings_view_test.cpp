/*
 * Drives NotificationSettingsView through a drawn page, with the test playing the server. A test
 * sets the fixture's server and visit, redraws, types or clicks, and finds the submitted form in
 * saves or the ping count in testPings. The view's answer callbacks are kept rather than called,
 * so the test decides when an answer comes and whether it is a success, a refusal or no answer.
 * After an answer, host.settle() comes before the page is read again.
 */
#include "client/screens/notification_settings_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using ui::ScreenHost;
using ui::TestPage;
using Query = TestPage::Query;

// The parts go by position: ntfy, digest, quiet hours. The digest is fixed, on at 07:30, and
// delivery keeps its default unless a test sets it afterwards.
NotificationData loaded(Json ntfy, std::optional<Json> quiet) {
  return {std::move(ntfy), Json{{"enabled", true}, {"time", "07:30"}, {"send_when_empty", false}}, std::move(quiet)};
}

struct NotificationsFixture {
  // Empty until a test fills it, which the view shows as loading.
  std::optional<NotificationData> server;
  std::uint64_t visit = 1;
  std::vector<NotificationForm> saves;
  std::function<void(std::optional<Result<void>>)> saveDone;
  int testPings = 0;
  std::function<void(std::optional<Result<void>>)> testDone;
  ScreenHost host;
  NotificationSettingsView view{{.onSave =
                                     [this](const NotificationForm& f, auto done) {
                                       saves.push_back(f);
                                       // Kept, not run: the save stays unanswered until the test
                                       // calls saveDone itself.
                                       saveDone = host.passOn(std::move(done));
                                     },
                                 .onTestPing =
                                     [this](auto done) {
                                       ++testPings;
                                       testDone = host.passOn(std::move(done));
                                     }}};

  NotificationsFixture() {
    host.show([this] {
      // Made anew at each draw from server and visit, so a test only has to change those fields
      // and redraw.
      NotificationSettingsView::Data data{.server = server, .visit = visit, .timeZone = "America/New_York"};
      view.update(data);  // as the shell draws it: the data first, then the view
      return view.view(data);
    });
  }
  TestPage& page() { return host.page(); }
  // For fields known to be drawn, as the result is dereferenced at once. Whether a field is there
  // at all is asked of page().field().
  std::string value(const std::string& field) { return page().field(field)->attr("value"); }
  const ui::DomNode* status() { return page().find(Query::role("status")); }
};

TEST(NotificationSettingsViewTest, LoadingUntilTheRecordArrivesThenFilledOnce) {
  NotificationsFixture f;
  EXPECT_EQ(f.page().text(), "Loading\xE2\x80\xA6");

  f.server = loaded(Json{{"base_url", "https://push.example"}, {"topic", "ada"}, {"token_set", true}},
                    Json{{"start", "23:00"}, {"end", "06:00"}});
  f.host.redraw();
  EXPECT_EQ(f.value("ntfy server"), "https://push.example");
  EXPECT_EQ(f.value("ntfy topic"), "ada");
  // The record says only that a token is set, not what it is, so the field is empty and the
  // placeholder tells the user that one is saved.
  EXPECT_EQ(f.value("ntfy access token"), "");
  EXPECT_EQ(f.page().field("ntfy access token")->attr("placeholder"), "Token saved. Type to replace.");
  EXPECT_EQ(f.page().field("ntfy access token")->attr("autocomplete"), "off");
  EXPECT_EQ(f.value("Quiet from"), "23:00");
  EXPECT_EQ(f.value("Digest time"), "07:30");

  // A later load does not refill the form during the visit; a new visit does.
  f.page().input(f.page().field("ntfy topic"), "typed");
  // The server field, which nobody typed in, must keep its old value too: the whole form is held
  // for the visit, not just the edited fields.
  f.server = loaded(Json{{"base_url", "https://other.example"}, {"topic", "new"}, {"token_set", false}}, std::nullopt);
  f.host.redraw();
  EXPECT_EQ(f.value("ntfy server"), "https://push.example");
  // Only the visit number changes, and that is enough to fill the form again from the record; the
  // typed topic is dropped.
  f.visit = 2;
  f.host.redraw();
  EXPECT_EQ(f.value("ntfy server"), "https://other.example");
  EXPECT_EQ(f.value("ntfy topic"), "new");
}

TEST(NotificationSettingsViewTest, WithoutNtfyOrQuietHours) {
  NotificationsFixture f;
  f.server = loaded(nullptr, std::nullopt);
  f.host.redraw();
  EXPECT_EQ(f.value("ntfy server"), "https://ntfy.sh");
  EXPECT_EQ(f.value("ntfy topic"), "");
  EXPECT_EQ(f.page().field("ntfy access token")->attr("placeholder"), "Access token (only for protected topics)");
  EXPECT_EQ(f.page().field("ntfy topic")->attr("placeholder"), "Topic (leave empty to turn ntfy off)");
  // Without quiet hours in the record the box is clear and the time fields are not drawn. Ticking
  // it brings them in, filled with 22:00 and 07:00.
  const ui::DomNode* quiet = f.page().field("Don't nag me during quiet hours");
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->has("checked"));
  EXPECT_FALSE(f.page().field("Quiet from"));

  f.page().change(quiet, "on", true);
  f.host.settle();
  EXPECT_EQ(f.value("Quiet from"), "22:00");
  EXPECT_EQ(f.value("Quiet until"), "07:00");
}

TEST(NotificationSettingsViewTest, SaveSendsTheFormAndSavedGoesWithAnyChange) {
  NotificationsFixture f;
  f.server = loaded(Json{{"base_url", "https://ntfy.sh"}, {"topic", "ada"}, {"token_set", false}},
                    Json{{"start", "22:00"}, {"end", "07:00"}});
  f.host.redraw();
  f.page().input(f.page().field("ntfy access token"), "tk_secret");
  f.page().change(f.page().field("Don't nag me during quiet hours"), "", false);
  f.host.settle();
  EXPECT_FALSE(f.page().field("Quiet from"));
  f.page().click(f.page().button("Save"));
  ASSERT_EQ(f.saves.size(), 1u);
  EXPECT_EQ(f.saves[0].ntfyToken, "tk_secret");
  EXPECT_FALSE(f.saves[0].quietOn);
  EXPECT_EQ(f.saves[0].quietStart, "22:00");  // the times stay in the form
  // Not touched in this test, so it is the loaded digest setting that comes back in the saved
  // form.
  EXPECT_TRUE(f.saves[0].digestEnabled);

  // Noted before the answer: after a save the field must be empty and carry a different
  // data-set-value, since here the view, not the user, changed the text.
  std::string revision = f.page().field("ntfy access token")->attr("data-set-value");
  f.saveDone(Result<void>());
  f.host.settle();
  ASSERT_TRUE(f.status());
  EXPECT_EQ(f.status()->textContent(), "Saved.");
  EXPECT_TRUE(f.status()->hasClass("mut"));
  EXPECT_EQ(f.value("ntfy access token"), "");
  EXPECT_NE(f.page().field("ntfy access token")->attr("data-set-value"), revision);

  f.page().input(f.page().field("ntfy topic"), "ada2");
  f.host.settle();
  EXPECT_FALSE(f.status());
}

TEST(NotificationSettingsViewTest, ARefusalShowsItsMessageAndKeepsEveryValue) {
  NotificationsFixture f;
  f.server = loaded(nullptr, std::nullopt);
  f.host.redraw();
  f.page().input(f.page().field("ntfy topic"), "ada");
  f.page().input(f.page().field("ntfy access token"), "tk");
  f.page().click(f.page().button("Save"));
  // Unlike a success, a refusal must not clear the token, so the user can change the topic and
  // save again without retyping it.
  f.saveDone(fail("refused", "That topic is taken."));
  f.host.settle();
  EXPECT_EQ(f.status()->textContent(), "That topic is taken.");
  EXPECT_TRUE(f.status()->hasClass("warn"));
  EXPECT_EQ(f.value("ntfy topic"), "ada");
  EXPECT_EQ(f.value("ntfy access token"), "tk");

  // No answer at all changes nothing.
  f.page().click(f.page().button("Save"));
  f.saveDone(std::nullopt);
  f.host.settle();
  EXPECT_EQ(f.status()->textContent(), "That topic is taken.");
}

// An error wins over the time: the refused row has both last_sent_at and last_error, and shows
// only the error. The time is shown in the user's zone: 15:04:05Z on 2 March is 10:04:05 in New
// York, five hours behind.
TEST(NotificationSettingsViewTest, HowTheLastPingWent) {
  struct Case {
    const char* name;
    Json delivery;
    const char* line;  // the text under the ntfy fields, "" for none
    const char* cls;
  } cases[] = {
      {"never sent", nullptr, "", ""},
      {"nothing yet", Json{{"last_sent_at", nullptr}, {"last_error", nullptr}}, "", ""},
      {"sent", Json{{"last_sent_at", "2026-03-02T15:04:05.000Z"}, {"last_error", nullptr}},
       "Last ping sent 3/2/2026, 10:04:05\xE2\x80\xAF" "AM", "mut"},
      {"refused", Json{{"last_sent_at", "2026-03-02T15:04:05.000Z"}, {"last_error", "unauthorized (401)"}},
       "ntfy refused the last ping: unauthorized (401)", "warn"},
  };
  for (const auto& c : cases) {
    NotificationsFixture f;
    f.server = loaded(Json{{"base_url", "https://push.example"}, {"topic", "ada"}, {"token_set", true}}, std::nullopt);
    f.server->delivery = c.delivery;
    f.host.redraw();
    // Looks for either wording, so a row that expects no line fails if one of the two is drawn.
    const ui::DomNode* line = f.page().find(Query::tag("p").withContains("Last ping sent"));
    if (!line) line = f.page().find(Query::tag("p").withContains("ntfy refused the last ping"));
    if (std::string(c.line).empty()) {
      EXPECT_FALSE(line) << c.name;
      continue;
    }
    ASSERT_TRUE(line) << c.name;
    EXPECT_EQ(line->textContent(), c.line) << c.name;
    EXPECT_EQ(line->attr("class"), c.cls) << c.name;
  }
}

TEST(NotificationSettingsViewTest, SendATestPing) {
  struct Case {
    const char* name;
    std::optional<Result<void>> answer;
    const char* status;  // "" for none
    const char* cls;
  } cases[] = {
      {"accepted", Result<void>(), "ntfy accepted the test ping.", "mut"},
      {"refused", fail("ntfy-refused", "ntfy refused the test ping: forbidden (403)"),
       "ntfy refused the test ping: forbidden (403)", "warn"},
      {"no answer", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    NotificationsFixture f;
    f.server = loaded(nullptr, std::nullopt);
    f.host.redraw();
    f.page().click(f.page().button("Send a test ping"));
    f.host.settle();
    ASSERT_EQ(f.testPings, 1) << c.name;
    ASSERT_TRUE(f.status()) << c.name;
    // Stands between the click and the answer; each kind of answer replaces it or takes it away.
    EXPECT_EQ(f.status()->textContent(), "Sending\xE2\x80\xA6") << c.name;
    f.testDone(c.answer);
    f.host.settle();
    // No answer removes the sending line and puts nothing in its place, whereas after a save
    // without an answer the earlier message is shown.
    if (std::string(c.status).empty()) {
      EXPECT_FALSE(f.status()) << c.name;
      continue;
    }
    ASSERT_TRUE(f.status()) << c.name;
    EXPECT_EQ(f.status()->textContent(), c.status) << c.name;
    EXPECT_EQ(f.status()->attr("class"), c.cls) << c.name;
  }
}

}  // namespace
}  // namespace elvane::screens
