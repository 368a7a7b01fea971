// AccountsController: the accounts view. The linked accounts (connect, sync,
// disconnect), the writes waiting for a decision (retry or cancel, after which
// the writes are fetched again) and the notice of a browser sign-in's return.
//
//   AccountsController accounts(shell, platform);
//   accounts.showReturnedLink("elvane://oauth-done?account_connected=1");
//   Node main = accounts.mainArea();
//
// A browser sign-in opens through the platform; without one (tests) opening
// fails with "No browser to open here.". An armed "Confirm disconnect" goes
// back to "Disconnect" after a few seconds and when the view is left.
#pragma once

#include <optional>
#include <string>

#include "client/app/disarm_timer.h"
#include "client/app/view_controller.h"
#include "client/core/platform.h"
#include "client/screens/accounts_view.h"

namespace elvane::app {

class AccountsController final : public ViewController {
 public:
  // platform may be null.
  AccountsController(ShellContext& shell, Platform* platform);

  ui::Node mainArea() override;
  void left() override;

  // The notice for the link a browser sign-in returned with.
  void showReturnedLink(const std::string& link);
  // Retries or cancels a write, then reloads the writes.
  void decideWrite(const std::string& writeId, const std::string& decision, MutationDone<Result<void>> done);

 private:
  screens::AccountsView::Actions actions();

  ShellContext& shell_;
  Platform* platform_;
  std::optional<screens::AccountsNotice> notice_;
  screens::AccountsView view_;
  DisarmTimer disarm_;
};

}  // namespace elvane::app
