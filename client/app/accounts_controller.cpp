/*
 * Draws the accounts screen from the shell's stores and turns what the user does there into calls
 * on the shell's Mutations or the platform. mainArea() gathers fresh Data on each call, while the
 * callbacks are built once by actions() and look up shell_.mutations() each time they run. When
 * that is null the action ends there and its done callback is not called.
 */
#include "client/app/accounts_controller.h"

#include <functional>
#include <utility>

#include "client/app/oauth_return.h"
#include "client/core/records.h"

namespace elvane::app {

AccountsController::AccountsController(ShellContext& shell, Platform* platform)
    : shell_(shell), platform_(platform), view_(actions()), disarm_(shell.loop(), [this] {
        // Runs when the countdown started by onArm ends. The redraw has to be asked for here,
        // because no user input accompanies it.
        view_.disarm();
        shell_.changed();
      }) {}

void AccountsController::left() {
  disarm_.cancel();
  view_.disarm();
}

ui::Node AccountsController::mainArea() {
  screens::AccountsView::Data data{
      .writes = shell_.loads().writes(),
      .notice = notice_,
      .accounts = shell_.entities().account,
      .returnTo = platform_ ? platform_->oauthReturnUrl() : std::string(),
      .eventTitle = [this](const std::string& eventId) { return shell_.eventTitle(eventId); },
      .linkable = shell_.loads().linkableProviders(),
  };
  view_.update(data);
  return view_.view(data);
}

void AccountsController::showReturnedLink(const std::string& link) { notice_ = accountsNoticeFor(link); }

// The writes are fetched again whatever the outcome, refused or without a result, so the list
// follows the server rather than the answer. That fetch is started before done runs, and done may
// be empty.
void AccountsController::decideWrite(const std::string& writeId, const std::string& decision,
                                     MutationDone<Result<void>> done) {
  Mutations* mutations = shell_.mutations();
  if (!mutations) return;  // closed
  mutations->decideWrite(writeId, decision,
                         shell_.passOn<Result<void>>([this, done = std::move(done)](std::optional<Result<void>> result) {
                           shell_.loads().loadWrites();
                           if (done) done(std::move(result));
                         }));
}

screens::AccountsView::Actions AccountsController::actions() {
  return {
      .onConnect =
          [this](const ConnectRequest& request, MutationDone<Result<AccountLink>> done) {
            if (Mutations* m = shell_.mutations()) m->connectAccount(request, shell_.passOn(std::move(done)));
          },
      .onSync =
          [this](const Record& account) {
            if (Mutations* m = shell_.mutations())
              m->syncAccount(recordId(*account), shell_.passOn(ignoreOutcome<bool>()));
          },
      .onDisconnect =
          [this](const Record& account, MutationDone<Result<void>> done) {
            if (Mutations* m = shell_.mutations()) m->disconnectAccount(recordId(*account), shell_.passOn(std::move(done)));
          },
      .onDecide =
          [this](const Record& write, const std::string& decision) {
            decideWrite(recordId(*write), decision, ignoreOutcome<Result<void>>());
          },
      .onArm = [this] { disarm_.start(); },
      .openUrl =
          [this](const std::string& url, std::function<void(std::optional<std::string>)> done) {
            // Without a platform, done is called before openUrl returns, not later through passOn.
            if (!platform_) return done(std::string("No browser to open here."));
            platform_->openExternal(url, shell_.passOn<std::string>(std::move(done)));
          },
  };
}

}  // namespace elvane::app
