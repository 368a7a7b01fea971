/*
 * Checks the notice that accountsNoticeFor makes from the link that ends an account sign-in: its
 * text, whether it counts as a failure, and how outside text in it is contained.
 */
#include "client/app/oauth_return.h"

#include <gtest/gtest.h>

#include <string>

namespace elvane::app {
namespace {

TEST(AccountsNoticeTest, Table) {
  // A non-empty error wins over account_connected, and an empty value counts as absent.
  // Underscores in the reason become spaces.
  struct Case {
    const char* link;
    const char* notice;
  } cases[] = {
      {"elvane://oauth-done?error=access_denied", "Couldn't link the account (\u2068access denied\u2069)."},
      {"elvane://oauth-done?error=invalid_grant_type&account_connected=1",
       "Couldn't link the account (\u2068invalid grant type\u2069)."},
      {"elvane://oauth-done?error=&account_connected=acc_1",
       "Account connected. Choose which calendars to read in Calendars."},
      {"elvane://oauth-done?account_connected=1",
       "Account connected. Choose which calendars to read in Calendars."},
      {"elvane://oauth-done?error=bad%20thing", "Couldn't link the account (\u2068bad thing\u2069)."},
      {"elvane://oauth-done?account_connected=", "Returned from sign-in."},
      {"elvane://oauth-done", "Returned from sign-in."},
      {"not a link", "Returned from sign-in."},
      {"", "Returned from sign-in."},
  };
  for (const auto& c : cases) {
    screens::AccountsNotice notice = accountsNoticeFor(c.link);
    EXPECT_EQ(notice.text, c.notice) << c.link;
    // The expected flag comes from the wording, so a new failure row must start with "Couldn't".
    EXPECT_EQ(notice.failed, std::string(c.notice).starts_with("Couldn't")) << c.link;
  }
}

// The reason is outside text: a right-to-left override in it stays inside its
// isolate, and a reason of 120 KB makes a notice of a line, not of 120 KB.
TEST(AccountsNoticeTest, TheReasonIsIsolatedAndCut) {
  // %E2%80%AE is the UTF-8 form of U+202E, the override character.
  EXPECT_EQ(accountsNoticeFor("elvane://oauth-done?error=%E2%80%AEdenied").text,
            "Couldn't link the account (\u2068\u202Edenied\u2069).");
  std::string notice = accountsNoticeFor("elvane://oauth-done?error=" + std::string(120 * 1024, 'x')).text;
  // 200 characters stay, and the ellipsis goes inside the isolate, before its closing mark.
  EXPECT_EQ(notice, "Couldn't link the account (\u2068" + std::string(200, 'x') + "\u2026\u2069).");
}

}  // namespace
}  // namespace elvane::app
