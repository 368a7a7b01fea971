/*
 * Joins the rules view to the shell: mainArea() hands it the current rules and calendars at each
 * draw, and actions() turns its clicks into calls on the shell. The shell's mutations may be null,
 * so each handler asks for them when it runs and does nothing without them.
 */
#include "client/app/rules_controller.h"

#include <utility>

#include "client/core/records.h"

namespace elvane::app {

// The handlers only capture this while view_ is being built; they reach shell_ later, when a click
// runs them.
RulesController::RulesController(ShellContext& shell) : shell_(shell), view_(actions()) {}

ui::Node RulesController::mainArea() {
  const Entities& entities = shell_.entities();
  return view_.view({.rules = entities.rule, .calendars = entities.calendar, .localZone = shell_.systemZone()});
}

void RulesController::testRule(const RuleForm& form, std::function<void(std::optional<Json>)> done) {
  shell_.api().testTriggerRule(ruleFields(form),
                               shell_.guard().wrap([this, done = std::move(done)](const ApiResponse& r) {
                                 const Json* record = r.record();
                                 const Json* matches = record ? arrayField(*record, "matches") : nullptr;
                                 // The matches point into the response, so done gets a copy. It
                                 // gets none when the record or its matches array is missing.
                                 done(matches ? std::optional<Json>(*matches) : std::nullopt);
                                 // After done, so that the redraw shows what the view has just
                                 // taken in.
                                 shell_.changed();
                               }));
}

screens::RulesView::Actions RulesController::actions() {
  return {
      .onToggle =
          [this](const Record& rule, bool active) {
            if (Mutations* m = shell_.mutations())
              m->setRuleActive(recordId(*rule), active, shell_.passOn(ignoreOutcome<bool>()));
          },
      .onDelete =
          [this](const Record& rule) {
            if (Mutations* m = shell_.mutations()) m->deleteRule(recordId(*rule), shell_.passOn(ignoreOutcome<bool>()));
          },
      .onTest = [this](const RuleForm& request, auto done) { testRule(request, std::move(done)); },
      .onCreate =
          [this](const RuleForm& request, std::function<void(bool)> done) {
            Mutations* m = shell_.mutations();
            if (!m) return;
            m->createRule(request, shell_.passOn<bool>([done = std::move(done)](std::optional<bool> created) {
                            // No value counts as a failure: true gives done(true), while false and
                            // nullopt both give done(false).
                            done(created.value_or(false));
                          }));
          },
  };
}

}  // namespace elvane::app
