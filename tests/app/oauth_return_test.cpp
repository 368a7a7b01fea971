#include "client/app/oauth_return.h"

#include <gtest/gtest.h>

namespace elvane::app {
namespace {

TEST(AccountsNoticeTest, Table) {
  struct Case {
    const char* link;
    const char* notice;
  } cases[] = {
      {"elvane://oauth-done?error=access_denied", "Couldn't link the account (access denied)."},
      {"elvane://oauth-done?error=invalid_grant_type&account_connected=1",
       "Couldn't link the account (invalid grant type)."},
      {"elvane://oauth-done?error=&account_connected=acc_1",
       "Account connected. Choose which calendars to read in Calendars."},
      {"elvane://oauth-done?account_connected=1",
       "Account connected. Choose which calendars to read in Calendars."},
      {"elvane://oauth-done?error=bad%20thing", "Couldn't link the account (bad thing)."},
      {"elvane://oauth-done?account_connected=", "Returned from sign-in."},
      {"elvane://oauth-done", "Returned from sign-in."},
      {"not a link", "Returned from sign-in."},
      {"", "Returned from sign-in."},
  };
  for (const auto& c : cases) EXPECT_EQ(accountsNoticeFor(c.link), c.notice) << c.link;
}

}  // namespace
}  // namespace elvane::app
