/*
 * Drives the notification settings form through loading, editing, saving and being refused. The
 * fixture plays the server: a test puts a record in server and redraws, and the view fills its
 * form from the first record it sees in a visit. Pressing Save appends the form to saves and keeps
 * the completion callback, so the test decides when and how the save ends. The form's state lives
 * in the view between draws, which is why later records do not reach it until visit changes.
 */
#include "client/screens/notification_settings_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ui/screen_host.h"

namespace elvane::screens {
namespace {

using ui::ScreenHost;
using ui::TestPage;
using Query = TestPage::Query;

// The digest part is the same in every test; the ntfy record and the quiet hours vary. A null ntfy
// or a missing quiet record stands for something not set up.
NotificationData loaded(Json ntfy, std::optional<Json> quiet) {
  return {std::move(ntfy), Json{{"enabled", true}, {"time", "07:30"}, {"send_when_empty", false}}, std::move(quiet)};
}

struct NotificationsFixture {
  // Empty means still loading. The draw closure reads this and visit afresh each time, so a change
  // takes effect at the next redraw.
  std::optional<NotificationData> server;
  std::uint64_t visit = 1;
  std::vector<NotificationForm> saves;
  // Holds the callback of the latest save only, and is empty until Save has been pressed; calling
  // an empty std::function throws.
  std::function<void(std::optional<ResultRecord>)> saveDone;
  ScreenHost host;
  NotificationSettingsView view{{.onSave = [this](const NotificationForm& f, auto done) {
    saves.push_back(f);
    // The callback goes through the host before it is kept, because the test calls it later,
    // outside the event that started the save.
    saveDone = host.passOn(std::move(done));
  }}};

  NotificationsFixture() {
    host.show([this] { return view.view({.server = server, .visit = visit}); });
  }
  TestPage& page() { return host.page(); }
  // The field is dereferenced directly, so it must be on the page; a field that may be absent is
  // looked up through page() instead.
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
  // A saved token is never put in the field. The record says merely that one is set, and the
  // placeholder passes that on.
  EXPECT_EQ(f.value("ntfy access token"), "");
  EXPECT_EQ(f.page().field("ntfy access token")->attr("placeholder"), "Token saved. Type to replace.");
  EXPECT_EQ(f.page().field("ntfy access token")->attr("autocomplete"), "off");
  EXPECT_EQ(f.value("Quiet from"), "23:00");
  EXPECT_EQ(f.value("Digest time"), "07:30");

  // A later load does not refill the form during the visit; a new visit does.
  f.page().input(f.page().field("ntfy topic"), "typed");
  // Each value differs from the first load, so whatever the fields show next tells which record
  // filled them.
  f.server = loaded(Json{{"base_url", "https://other.example"}, {"topic", "new"}, {"token_set", false}}, std::nullopt);
  f.host.redraw();
  EXPECT_EQ(f.value("ntfy server"), "https://push.example");
  f.visit = 2;
  // The new visit also discards the topic typed during the old one.
  f.host.redraw();
  EXPECT_EQ(f.value("ntfy server"), "https://other.example");
  EXPECT_EQ(f.value("ntfy topic"), "new");
}

TEST(NotificationSettingsViewTest, WithoutNtfyOrQuietHours) {
  NotificationsFixture f;
  // With no ntfy record the form offers a default server and an empty topic; with no quiet hours
  // the box is unchecked and the time fields are not drawn at all.
  f.server = loaded(nullptr, std::nullopt);
  f.host.redraw();
  EXPECT_EQ(f.value("ntfy server"), "https://ntfy.sh");
  EXPECT_EQ(f.value("ntfy topic"), "");
  EXPECT_EQ(f.page().field("ntfy access token")->attr("placeholder"), "Access token (only for protected topics)");
  EXPECT_EQ(f.page().field("ntfy topic")->attr("placeholder"), "Topic (leave empty to turn ntfy off)");
  const ui::DomNode* quiet = f.page().field("Don't nag me during quiet hours");
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->has("checked"));
  EXPECT_FALSE(f.page().field("Quiet from"));

  f.page().change(quiet, "on", true);
  f.host.settle();
  // Turning quiet hours on brings up the time fields with a default span, since the server gave
  // none.
  EXPECT_EQ(f.value("Quiet from"), "22:00");
  EXPECT_EQ(f.value("Quiet until"), "07:00");
}

TEST(NotificationSettingsViewTest, SaveSendsTheFormAndSavedGoesWithAnyChange) {
  NotificationsFixture f;
  f.server = loaded(Json{{"base_url", "https://ntfy.sh"}, {"topic", "ada"}, {"token_set", false}},
                    Json{{"start", "22:00"}, {"end", "07:00"}});
  f.host.redraw();
  f.page().input(f.page().field("ntfy access token"), "tk_secret");
  // Unchecking hides the time fields but does not clear them, as the saved form shows below.
  f.page().change(f.page().field("Don't nag me during quiet hours"), "", false);
  f.host.settle();
  EXPECT_FALSE(f.page().field("Quiet from"));
  f.page().click(f.page().button("Save"));
  ASSERT_EQ(f.saves.size(), 1u);
  EXPECT_EQ(f.saves[0].ntfyToken, "tk_secret");
  EXPECT_FALSE(f.saves[0].quietOn);
  EXPECT_EQ(f.saves[0].quietStart, "22:00");  // the times stay in the form
  EXPECT_TRUE(f.saves[0].digestEnabled);

  // Read before the answer arrives, so the check below can tell that a successful save moved this
  // attribute on as well as emptying the token field.
  std::string revision = f.page().field("ntfy access token")->attr("data-set-value");
  f.saveDone(ResultRecord::success());
  f.host.settle();
  ASSERT_TRUE(f.status());
  EXPECT_EQ(f.status()->textContent(), "Saved.");
  EXPECT_TRUE(f.status()->hasClass("mut"));
  EXPECT_EQ(f.value("ntfy access token"), "");
  EXPECT_NE(f.page().field("ntfy access token")->attr("data-set-value"), revision);

  // Editing any field makes "Saved." untrue of what is on screen, so one keystroke has to remove
  // it.
  f.page().input(f.page().field("ntfy topic"), "ada2");
  f.host.settle();
  EXPECT_FALSE(f.status());
}

// Unlike a success, a refusal leaves the typed token in place, so the user can correct the topic
// and save again without entering it anew.
TEST(NotificationSettingsViewTest, ARefusalShowsItsMessageAndKeepsEveryValue) {
  NotificationsFixture f;
  f.server = loaded(nullptr, std::nullopt);
  f.host.redraw();
  f.page().input(f.page().field("ntfy topic"), "ada");
  f.page().input(f.page().field("ntfy access token"), "tk");
  f.page().click(f.page().button("Save"));
  f.saveDone(ResultRecord::failure("That topic is taken."));
  f.host.settle();
  EXPECT_EQ(f.status()->textContent(), "That topic is taken.");
  EXPECT_TRUE(f.status()->hasClass("warn"));
  EXPECT_EQ(f.value("ntfy topic"), "ada");
  EXPECT_EQ(f.value("ntfy access token"), "tk");

  // No answer at all changes nothing.
  f.page().click(f.page().button("Save"));
  // Nullopt is neither success nor failure. The message from the earlier refusal stays, although
  // Save was pressed again in between.
  f.saveDone(std::nullopt);
  f.host.settle();
  EXPECT_EQ(f.status()->textContent(), "That topic is taken.");
}

}  // namespace
}  // namespace elvane::screens
