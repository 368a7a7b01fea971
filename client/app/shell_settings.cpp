// The shell's wiring of the settings views: calendars, trigger rules,
// accounts and notifications. Each callback runs the mutation (or the shell's
// own call) and passes its completion on, so a redraw follows every answer.
#include "client/app/shell.h"

#include "client/core/records.h"
#include "client/screens/calendars_view.h"

namespace elvane::app {

using ui::Node;

namespace {

// The completion of an operation whose outcome the view does not show.
template <typename T>
MutationDone<T> ignore() {
  // The result is dropped, so a failure looks the same as a success to the caller; passOn still
  // gets a completion to wrap.
  return [](std::optional<T>) {};
}

}  // namespace

// The view is a plain function called anew on each draw with the store's current calendars, unlike
// the rules, accounts and notifications views, which are members.
Node Shell::calendarsArea() {
  return screens::calendarsView({
      .calendars = store_.getState().entities->calendar,
      .onRead =
          [this](const Record& calendar, bool on) {
            // The patch names one field only, so switching reading leaves writable out of the
            // request, and the other way round below.
            if (mutations_) mutations_->patchCalendar(recordId(*calendar), {{"read_enabled", on}}, passOn(ignore<bool>()));
          },
      .onWritable =
          [this](const Record& calendar, bool on) {
            if (mutations_) mutations_->patchCalendar(recordId(*calendar), {{"writable", on}}, passOn(ignore<bool>()));
          },
      .onDefault =
          [this](const Record& calendar) {
            // The default is chosen, not toggled: there is no on/off value here, and it goes
            // through its own mutation instead of a patch.
            if (mutations_) mutations_->setDefaultWriteTarget(recordId(*calendar), passOn(ignore<bool>()));
          },
  });
}

// The callbacks capture the shell and test mutations_ at each call, not when the actions are
// built, so they follow whatever it holds at that moment.
screens::RulesView::Actions Shell::rulesActions() {
  return {
      .onToggle =
          [this](const Record& rule, bool active) {
            if (mutations_) mutations_->setRuleActive(recordId(*rule), active, passOn(ignore<bool>()));
          },
      .onDelete =
          [this](const Record& rule) {
            if (mutations_) mutations_->deleteRule(recordId(*rule), passOn(ignore<bool>()));
          },
      .onTest = [this](const RuleForm& request, auto done) { testRule(request, std::move(done)); },
      .onCreate =
          [this](const RuleForm& request, std::function<void(bool)> done) {
            if (!mutations_) return;
            // The form learns only yes or no: a result of true gives done(true), while false and a
            // missing result both give done(false).
            mutations_->createRule(request, passOn<bool>([done = std::move(done)](std::optional<bool> created) {
                                     done(created.value_or(false));
                                   }));
          },
  };
}

Node Shell::rulesArea() {
  const Entities& entities = *store_.getState().entities;
  return rules_.view({.rules = entities.rule, .calendars = entities.calendar});
}

// Connecting and disconnecting hand their result back to the view through done, while a sync or a
// decision on a write reports nothing to it.
screens::AccountsView::Actions Shell::accountsActions() {
  return {
      .onConnect =
          [this](const ConnectRequest& request, MutationDone<ConnectResult> done) {
            if (mutations_) mutations_->connectAccount(request, passOn(std::move(done)));
          },
      .onSync =
          [this](const Record& account) {
            if (mutations_) mutations_->syncAccount(recordId(*account), passOn(ignore<bool>()));
          },
      .onDisconnect =
          [this](const Record& account, MutationDone<ResultRecord> done) {
            if (mutations_) mutations_->disconnectAccount(recordId(*account), passOn(std::move(done)));
          },
      .onDecide =
          [this](const Record& write, const std::string& decision) {
            decideWrite(recordId(*write), decision, ignore<ResultRecord>());
          },
      .openUrl =
          [this](const std::string& url, std::function<void(std::optional<std::string>)> done) {
            // Without a platform done runs at once, inside this call, with the message to show;
            // otherwise openExternal gets the completion wrapped by passOn.
            if (!inputs_.platform) return done(std::string("No browser to open here."));
            inputs_.platform->openExternal(url, passOn<std::string>(std::move(done)));
          },
  };
}

Node Shell::accountsArea() {
  // The accounts come from the store but the writes from loads_, so the two are refreshed by
  // different requests and may briefly disagree.
  return accounts_.view({
      .writes = loads_.writes(),
      .notice = accountsNotice_,
      .accounts = store_.getState().entities->account,
      .returnTo = inputs_.platform ? inputs_.platform->oauthReturnUrl() : std::string(),
      .eventTitle = [this](const std::string& eventId) { return eventTitle(eventId); },
  });
}

screens::NotificationSettingsView::Actions Shell::notificationsActions() {
  return {.onSave =
              [this](const NotificationForm& form, MutationDone<ResultRecord> done) {
                if (mutations_) mutations_->saveNotificationSettings(form, passOn(std::move(done)));
              },
          // The answer changes how the last ping went: the settings are read again.
          .onTestPing =
              [this](MutationDone<ResultRecord> done) {
                if (!mutations_) return;
                // The order matters: result is tested before it is moved into done. A ping without
                // a result starts no reload, but done still hears of it.
                mutations_->sendTestPing(passOn<ResultRecord>([this, done = std::move(done)](auto result) {
                  if (result) loads_.loadNotificationData();
                  done(std::move(result));
                }));
              }};
}

Node Shell::notificationsArea() {
  // Settings loaded before this visit are withheld, so the view is not filled from an old answer.
  // With 2 loads remembered from before, a count of 2 passes nullopt, and a count of 3 passes the
  // data.
  bool loadedThisVisit = loads_.notificationDataLoads() > notificationLoadsBeforeVisit_;
  return notifications_.view({.server = loadedThisVisit ? loads_.notificationData() : std::nullopt,
                              .visit = notificationVisits_,
                              .timeZone = timeZone()});
}

}  // namespace elvane::app
