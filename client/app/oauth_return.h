// The notice the Accounts view shows after a browser sign-in returns to the
// program through a deep link such as "elvane://oauth-done?error=access_denied".
//
//   accountsNoticeFor("elvane://oauth-done?error=access_denied")
//       -> {"Couldn't link the account (⁨access denied⁩).", failed}
//   accountsNoticeFor("elvane://oauth-done?account_connected=1")
//       -> {"Account connected. Choose which calendars to read in Calendars."}
//   accountsNoticeFor("not a link") -> {"Returned from sign-in."}
//
// The reason comes from the link: it is cut to 200 bytes ("…") and isolated
// (U+2068 … U+2069 around it, see outside_text.h) so that no direction mark in
// it can turn the sentence around it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/screens/accounts_view.h"

namespace elvane::app {

screens::AccountsNotice accountsNoticeFor(std::string_view link);

// The value of a query key of a link (percent-decoded, "+" as a blank), or
// nullopt when the key is absent. nullopt for every key when the link has no
// scheme.
std::optional<std::string> linkQueryValue(std::string_view link, std::string_view key);

// A part of a link percent-decoded, "+" as a blank (a broken escape stays as it is).
std::string decodeLinkComponent(std::string_view part);

}  // namespace elvane::app
