// RulesController: the trigger rules view. The rules with their switches and
// delete buttons, and the form that previews and creates a rule; every change
// goes through the shell's mutations, the preview through the shell's API
// client, each with a redraw after its answer.
//
//   RulesController rules(shell);
//   Node main = rules.mainArea();
//   rules.testRule(form, [](std::optional<Json> matches) { … });
#pragma once

#include <functional>
#include <optional>

#include "client/app/view_controller.h"
#include "client/screens/rules_view.h"

namespace elvane::app {

class RulesController final : public ViewController {
 public:
  explicit RulesController(ShellContext& shell);

  ui::Node mainArea() override;

  // POST /v1/trigger-rules/test with the rule fields of the form; done gets
  // `matches`, or none (the rules view then says it could not preview the
  // rule); a redraw follows.
  void testRule(const RuleForm& form, std::function<void(std::optional<Json> matches)> done);

 private:
  screens::RulesView::Actions actions();

  ShellContext& shell_;
  screens::RulesView view_;
};

}  // namespace elvane::app
