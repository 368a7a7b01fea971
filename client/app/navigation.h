// The signed-in window's navigation column and status line.
//
//   Node nav = navigationColumn({.current = "agenda", .stepsNotDone = 2, .showStart = true, …});
//   Node status = statusLine("offline", "sync failed: 500");   // "offline: sync failed: 500"
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/ui/view.h"

namespace elvane::app {

// The views of the signed-in window, in navigation order.
const std::vector<std::string>& shellViews();

// A view's name with its first letter in capitals ("Agenda"); "Getting started" for "start".
std::string viewTitle(const std::string& view);

struct NavigationInputs {
  std::string current;                 // the view shown
  int stepsNotDone = 0;                // getting-started steps not done
  bool showStart = true;               // false once every step is done
  int orphanCount = 0;                 // orphaned dependencies
  bool accountsNeedAttention = false;  // writes waiting, or an account not active
  std::string baseUrl;
  std::function<void(const std::string& view)> onNavigate;
  std::function<void()> onSearch;
  std::function<void()> onQuickAdd;
  std::function<void()> onSignOut;
};

// The label of one view's entry ("Getting started · 4", "Tasks · 2!", "Accounts !").
std::string navigationLabel(const std::string& view, const NavigationInputs& inputs);

ui::Node navigationColumn(const NavigationInputs& inputs);

// The store's status, then ": " and the error when there is one.
ui::Node statusLine(const std::string& status, const std::optional<std::string>& error);

}  // namespace elvane::app
