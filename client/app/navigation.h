// The signed-in window's navigation column, status line and offline banner.
//
//   Node nav = navigationColumn({.current = View::Agenda, .stepsNotDone = 2, .showStart = true, …});
//   Node status = statusLine("offline", "sync failed: 500");   // "offline: sync failed: 500"
//   Node banner = offlineBanner("sync failed: 500", nextTryAt, zone);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/app/views.h"
#include "client/ui/view.h"

namespace elvane::app {

struct NavigationInputs {
  View current = View::Agenda;         // the view shown
  int stepsNotDone = 0;                // getting-started steps not done
  bool showStart = true;               // false once every step is done
  int orphanCount = 0;                 // orphaned dependencies
  bool accountsNeedAttention = false;  // writes waiting, or an account not active
  std::string baseUrl;
  std::function<void(View view)> onNavigate;
  std::function<void()> onSearch;
  std::function<void()> onQuickAdd;
  std::function<void()> onSignOut;
};

// The label of one view's entry ("Getting started · 4", "Tasks · 2!", "Accounts !").
std::string navigationLabel(View view, const NavigationInputs& inputs);

ui::Node navigationColumn(const NavigationInputs& inputs);

// The store's status, then ": " and the error when there is one, then " · " and
// the notice when there is one ("live · No task for this link: …").
ui::Node statusLine(const std::string& status, const std::optional<std::string>& error,
                    const std::optional<std::string>& notice = std::nullopt);

// The banner over the main area while sync is offline (role alert): "Offline:
// <reason>." and, when a next try is set up, " Next try at 10:02 AM." (its
// time of day in zone).
ui::Node offlineBanner(const std::string& reason, std::optional<std::int64_t> nextTryAt, const std::string& zone);

}  // namespace elvane::app
