// Getting started: the four setup steps, and the checklist screen that shows
// them (view id "start").
//
//   auto steps = gettingStartedSteps(entities.account, entities.calendar, ntfyConfigured);
//   if (!requiredStepsDone(steps)) …                    // the setup notice, first "live"
//   Node view = gettingStartedView({.name = "Ada", .steps = steps,
//                                   .quickAddShortcut = platform.quickAddShortcut(),
//                                   .onGo = [&](const std::string& view) { go(view); },
//                                   .onDone = [&] { go("agenda"); }});
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/platform.h"
#include "client/core/record_map.h"
#include "client/ui/view.h"

namespace elvane::screens {

struct GettingStartedStep {
  std::string id;     // "account", "read", "write", "reminders"
  std::string title;  // what the step asks for
  std::string hint;   // one muted sentence of help
  bool done = false;
  bool required = false;  // setup counts as finished only with it
  std::string view;       // the view that does the step
};

// The four steps, always in the same order, from the account and calendar
// records and the ntfy flag (true: the notification settings have ntfy; false:
// they have none; nullopt: not loaded yet, or loading failed).
std::vector<GettingStartedStep> gettingStartedSteps(const RecordMap& accounts, const RecordMap& calendars,
                                                    std::optional<bool> ntfyConfigured);

// Every required step is done.
bool requiredStepsDone(const std::vector<GettingStartedStep>& steps);

// The number of steps not done, optional ones included.
int stepsNotDone(const std::vector<GettingStartedStep>& steps);

struct GettingStartedInputs {
  std::optional<std::string> name;  // the user's display name, once known
  std::vector<GettingStartedStep> steps;
  // Bound: a line names its keys; Unavailable: a line says how to bind
  // `elvane --quick-add` instead; Unknown: nothing is said.
  QuickAddShortcut quickAddShortcut = {};
  std::function<void(const std::string& view)> onGo;
  std::function<void()> onDone;
};

ui::Node gettingStartedView(const GettingStartedInputs& inputs);

}  // namespace elvane::screens
