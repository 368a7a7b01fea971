#include "client/screens/sign_in_screen.h"

#include <gtest/gtest.h>

#include "client/core/test_loop.h"
#include "client/ui/page_renderer.h"
#include "client/ui/test_page.h"

namespace elvane::screens {
namespace {

using ui::TestPage;

// Hosts one sign-in screen on a test page, with a probe the test answers by hand.
class SignInHarness : public ui::PageEventSink {
 public:
  SignInHarness()
      : screen_({.baseUrl = "https://elvane.example.com",
                 .verify =
                     [this](const std::string& address, const std::string& token,
                            std::function<void(const ProbeResult&)> done) {
                       probes.push_back({address, token});
                       answer = std::move(done);
                     },
                 .onConnected = [this](const Connection& c) { connected.push_back(c); },
                 .invalidate = [this] { renderer_.invalidate(); }}),
        renderer_(loop, page, [this] { return screen_.view(); }) {
    page.connect(*this);
    page.load();
  }
  void handlePageEvent(const ui::PageEvent& e) override { renderer_.dispatch(e); }

  TestLoop loop;
  TestPage page;
  std::vector<std::pair<std::string, std::string>> probes;
  std::function<void(const ProbeResult&)> answer;
  std::vector<Connection> connected;

 private:
  SignInScreen screen_;
  ui::PageRenderer renderer_;
};

TEST(SignInScreenTest, ShowsTheFormWithTheStoredAddress) {
  SignInHarness h;
  auto& page = h.page;
  ASSERT_TRUE(page.find(TestPage::Query::cls("login")));
  EXPECT_TRUE(page.find(TestPage::Query::role("heading").name("Elvane")));
  EXPECT_EQ(page.field("Server URL")->attr("value"), "https://elvane.example.com");
  const ui::DomNode* token = page.field("API token");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->attr("type"), "password");
  EXPECT_EQ(token->attr("autocomplete"), "off");
  EXPECT_EQ(token->attr("placeholder"), "elvane_\xE2\x80\xA6 API token");
  EXPECT_TRUE(page.button("Connect"));
  EXPECT_FALSE(page.find(TestPage::Query::role("alert")));
}

TEST(SignInScreenTest, AddressIsNormalisedWhenTheFieldLosesFocus) {
  SignInHarness h;
  auto& page = h.page;
  page.input(page.field("Server URL"), " my.server.example// ");
  page.focusOut(page.field("Server URL"), " my.server.example// ");
  h.loop.runPending();
  const ui::DomNode* field = page.field("Server URL");
  EXPECT_EQ(field->attr("value"), "https://my.server.example");
  EXPECT_TRUE(field->has("data-set-value"));
  // Typing afterwards is not overwritten by later renders.
  page.input(page.field("Server URL"), "https://my.server.example/x");
  h.loop.runPending();
  EXPECT_FALSE(page.field("Server URL")->has("data-set-value"));
}

TEST(SignInScreenTest, EnterInEitherFieldSubmitsWhatTheFieldsHold) {
  for (const char* fieldName : {"Server URL", "API token"}) {
    SignInHarness h;
    auto& page = h.page;
    page.input(page.field("Server URL"), "localhost:8787");
    page.input(page.field("API token"), "elvane_abc ");
    h.loop.runPending();
    page.pressEnter(page.field(fieldName));
    h.loop.runPending();
    ASSERT_EQ(h.probes.size(), 1u) << fieldName;
    EXPECT_EQ(h.probes[0].first, "localhost:8787") << fieldName;  // as it stands in the field
    EXPECT_EQ(h.probes[0].second, "elvane_abc ") << fieldName;
    const ui::DomNode* button = page.button("Checking\xE2\x80\xA6");
    ASSERT_TRUE(button) << fieldName;
    EXPECT_TRUE(button->has("disabled"));
  }
}

TEST(SignInScreenTest, FailureShowsTheMessageAsAlertAndKeepsTheFields) {
  SignInHarness h;
  auto& page = h.page;
  page.input(page.field("API token"), "nope");
  h.loop.runPending();
  page.click(page.button("Connect"));
  h.loop.runPending();
  h.answer({.ok = false,
            .message = "That doesn't look like an Elvane token (they start with elvane_).",
            .name = "",
            .canWrite = false,
            .baseUrl = ""});
  h.loop.runPending();
  const ui::DomNode* alert = page.find(TestPage::Query::role("alert"));
  ASSERT_TRUE(alert);
  EXPECT_TRUE(alert->hasClass("warn"));
  EXPECT_EQ(alert->textContent(), "That doesn't look like an Elvane token (they start with elvane_).");
  EXPECT_EQ(page.field("API token")->attr("value"), "nope");
  EXPECT_EQ(page.field("Server URL")->attr("value"), "https://elvane.example.com");
  EXPECT_TRUE(page.button("Connect"));
  EXPECT_TRUE(h.connected.empty());

  // A new attempt clears the error while it runs.
  page.click(page.button("Connect"));
  h.loop.runPending();
  EXPECT_FALSE(page.find(TestPage::Query::role("alert")));
}

TEST(SignInScreenTest, SuccessHandsOnTheNormalisedAddressAndTrimmedToken) {
  SignInHarness h;
  auto& page = h.page;
  page.input(page.field("API token"), "  elvane_secret \t");
  h.loop.runPending();
  page.submit(page.find(TestPage::Query::cls("login")));
  h.answer(
      {.ok = true, .message = "", .name = "Ada", .canWrite = true, .baseUrl = "https://elvane.example.com"});
  ASSERT_EQ(h.connected.size(), 1u);
  EXPECT_EQ(h.connected[0].baseUrl, "https://elvane.example.com");
  EXPECT_EQ(h.connected[0].token, "elvane_secret");
  EXPECT_EQ(h.connected[0].name, "Ada");
  EXPECT_TRUE(h.connected[0].canWrite);
}

}  // namespace
}  // namespace elvane::screens
