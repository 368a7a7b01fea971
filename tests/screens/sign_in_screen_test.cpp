#include "client/screens/sign_in_screen.h"

#include <gtest/gtest.h>

#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using ui::TestPage;

// One sign-in screen on the screen host, with a probe the test answers by hand
// (the answer is passed on as the root does: a redraw follows it).
class SignInHarness {
 public:
  SignInHarness()
      : screen_({.verify =
                     [this](const std::string& address, const std::string& token,
                            std::function<void(const ProbeResult&)> done) {
                       probes.push_back({address, token});
                       answer = host.passOn(std::move(done));
                     },
                 .onConnected = [this](const Connection& c) { connected.push_back(c); }}) {
    host.show([this] { return screen_.view({.baseUrl = "https://elvane.example.com"}); });
  }

  ui::ScreenHost host;
  TestPage& page = host.page();
  std::vector<std::pair<std::string, std::string>> probes;
  std::function<void(const ProbeResult&)> answer;
  std::vector<Connection> connected;

 private:
  SignInScreen screen_;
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
  EXPECT_FALSE(page.field("Server URL")->has("data-set-value"));  // what is typed is the user's
  page.input(page.field("Server URL"), " my.server.example// ");
  page.focusOut(page.field("Server URL"), " my.server.example// ");
  h.host.settle();
  const ui::DomNode* field = page.field("Server URL");
  EXPECT_EQ(field->attr("value"), "https://my.server.example");
  std::string written = field->attr("data-set-value");
  EXPECT_FALSE(written.empty());
  // Typing afterwards is not overwritten by later renders: the revision stays.
  page.input(page.field("Server URL"), "https://my.server.example/x");
  h.host.settle();
  EXPECT_EQ(page.field("Server URL")->attr("data-set-value"), written);
  EXPECT_EQ(page.field("Server URL")->attr("value"), "https://my.server.example/x");
  // Losing focus again writes the normalised address over it once more.
  page.focusOut(page.field("Server URL"), "https://my.server.example/x");
  h.host.settle();
  EXPECT_NE(page.field("Server URL")->attr("data-set-value"), written);
  written = page.field("Server URL")->attr("data-set-value");
  // Rendering by itself changes nothing: a redraw asks for no second overwrite.
  h.host.redraw();
  EXPECT_EQ(page.field("Server URL")->attr("data-set-value"), written);
}

TEST(SignInScreenTest, EnterInEitherFieldSubmitsWhatTheFieldsHold) {
  for (const char* fieldName : {"Server URL", "API token"}) {
    SignInHarness h;
    auto& page = h.page;
    page.input(page.field("Server URL"), "localhost:8787");
    page.input(page.field("API token"), "elvane_abc ");
    h.host.settle();
    page.pressEnter(page.field(fieldName));
    h.host.settle();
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
  h.host.settle();
  page.click(page.button("Connect"));
  h.host.settle();
  h.answer(fail("not-a-token", "That doesn't look like an Elvane token (they start with elvane_)."));
  h.host.settle();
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
  h.host.settle();
  EXPECT_FALSE(page.find(TestPage::Query::role("alert")));
}

TEST(SignInScreenTest, SuccessHandsOnTheNormalisedAddressAndTrimmedToken) {
  SignInHarness h;
  auto& page = h.page;
  page.input(page.field("API token"), "  elvane_secret \t");
  h.host.settle();
  page.submit(page.find(TestPage::Query::cls("login")));
  h.answer(ProbedServer{.name = "Ada", .canWrite = true, .baseUrl = "https://elvane.example.com"});
  ASSERT_EQ(h.connected.size(), 1u);
  EXPECT_EQ(h.connected[0].baseUrl, "https://elvane.example.com");
  EXPECT_EQ(h.connected[0].token, "elvane_secret");
  EXPECT_EQ(h.connected[0].name, "Ada");
  EXPECT_TRUE(h.connected[0].canWrite);
}

}  // namespace
}  // namespace elvane::screens
