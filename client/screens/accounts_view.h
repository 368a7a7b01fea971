// AccountsView: the calendar accounts — linked, watched, unlinked — and the
// changes the server could not write to a calendar (view id "accounts").
//
// One view lives as long as the shell; the shell draws it while "accounts" is shown:
//
//   AccountsView accounts_{{.onConnect = [this](const ConnectRequest& r, auto done) { connect(r, std::move(done)); },
//                           .onSync = [this](const Record& a) { syncAccount(a); },
//                           .onDisconnect = [this](const Record& a, auto done) { disconnect(a, std::move(done)); },
//                           .onDecide = [this](const Record& w, const std::string& d) { decideWrite(w, d); },
//                           .openUrl = [this](const std::string& url, auto done) { openExternal(url, std::move(done)); }}};
//   main.add(accounts_.view({.writes = writes_, .notice = notice_, .accounts = entities.account,
//                            .returnTo = platform.oauthReturnUrl(),
//                            .eventTitle = [this](const std::string& id) { return eventTitle(id); }}));
//
// Top to bottom: the writes waiting for a decision (only when there are any),
// the notice of a return from a browser sign-in, the accounts with "Sync now"
// and "Disconnect" (a second click, "Confirm disconnect", disconnects; Escape
// on it or disarm() puts "Disconnect" back, and arming calls onArm), and
// the form that adds an account: Google or Microsoft through the browser,
// CalDAV through a service preset or any server, an ICS feed by address. Where
// the server says which providers it can link, the form starts on the first of
// them (until the user picks one), and a provider it cannot link says so
// under the choice ("This server can't link Google accounts. …") with its
// button disabled.
//
// Connecting: the button is disabled while busy or while the request is
// incomplete (CalDAV needs server, user name and app password, blanks
// counting; ICS needs the feed address). A "redirect" answer opens the
// sign-in address outside the window and then asks the user to finish there;
// "linked" says so and empties only the app password field; a refusal shows
// its message. The app password is never kept beyond the form.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "client/core/lifetime_guard.h"
#include "client/core/mutations.h"
#include "client/core/record_map.h"
#include "client/ui/view.h"

namespace elvane::screens {

// A line over the accounts, left by a return from a browser sign-in.
struct AccountsNotice {
  std::string text;
  bool failed = false;  // the account was not linked: drawn as a warning
};

class AccountsView {
 public:
  struct Actions {  // fixed for the view's life
    std::function<void(const ConnectRequest& request, MutationDone<Result<AccountLink>> done)> onConnect =
        nullptr;
    std::function<void(const Record& account)> onSync = nullptr;
    std::function<void(const Record& account, MutationDone<Result<void>> done)> onDisconnect = nullptr;
    std::function<void(const Record& write, const std::string& decision)> onDecide = nullptr;  // "retry" or "cancel"
    // "Disconnect" was clicked: "Confirm disconnect" is armed.
    std::function<void()> onArm = nullptr;
    // Opens url outside the window; done gets none on success, else the host's error text.
    std::function<void(const std::string& url, std::function<void(std::optional<std::string> error)> done)>
        openUrl = nullptr;
  };
  struct Data {  // handed in on every render
    std::vector<Record> writes = {};    // waiting for a decision, in the server's order
    std::optional<AccountsNotice> notice = std::nullopt;  // left by a return from a browser sign-in
    RecordMap accounts = {};
    std::string returnTo = {};  // where a browser sign-in comes back to
    std::function<std::string(const std::string& eventId)> eventTitle = nullptr;
    // The providers the server can link ("caldav", "ics", …); none: it has not said.
    std::optional<std::vector<std::string>> linkable = std::nullopt;
  };

  explicit AccountsView(Actions actions);
  AccountsView(const AccountsView&) = delete;
  AccountsView& operator=(const AccountsView&) = delete;

  // Takes in the data before a draw: the form moves to the first provider the
  // server can link while the user has not picked one.
  void update(const Data& data);
  ui::Node view(const Data& data);

  // Puts an armed "Confirm disconnect" back to "Disconnect".
  void disarm() { awaitingDisconnect_.reset(); }

  // The connect request the form stands for now.
  ConnectRequest request(const std::string& returnTo) const;
  bool complete() const;

 private:
  ui::Node pendingWrites(const Data& data) const;
  ui::Node accountList(const Data& data);
  ui::Node accountLine(const Record& account);
  ui::Node addForm(const Data& data);
  ui::Node providerFields();
  void connect(const std::string& returnTo);
  void disconnect(const Record& account);

  Actions actions_;
  std::string provider_ = "google";
  bool providerPicked_ = false;  // by the user: the server's list no longer moves it
  std::string preset_;
  std::string serverUrl_;
  std::string username_;
  std::string password_;
  std::string feedUrl_;
  std::string feedName_;
  std::optional<std::string> message_;
  bool busy_ = false;
  std::optional<std::string> awaitingDisconnect_;  // the account id
  std::uint64_t serverRevision_ = 0;    // raised when a preset writes the server field
  std::uint64_t passwordRevision_ = 0;  // raised when the app password field is emptied
  LifetimeGuard answers_;
};

// "Connected" for "active", "Needs sign-in again", "Disabled"; any other status as it is.
std::string accountStatusLabel(const std::string& status);
// "Create", "Edit", "Delete", "Change to this and following events"; any other kind as it is.
std::string writeKindLabel(const std::string& kind);

}  // namespace elvane::screens
