// The views of the signed-in window: what its main area can show.
//
//   shell.navigate(View::Tasks);
//   viewId(View::Start);                  // "start", as the checklist's steps name it
//   viewNamed("calendars");               // View::Calendars; none for an unknown name
//   viewTitle(View::Start);               // "Getting started"
//
// A new view is one more enumerator here (and its place in shellViews()) and
// a controller that draws its main area and column (view_controller.h), on its
// line of the shell's table (Shell::controllerOf).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace elvane::app {

enum class View { Start, Agenda, Tasks, Calendars, Rules, Accounts, Notifications };

// Every view, in navigation order.
const std::vector<View>& shellViews();

// The view's id ("start", "agenda", "tasks", …).
std::string_view viewId(View view);

// The view with that id, or none.
std::optional<View> viewNamed(std::string_view id);

// The view's name with its first letter in capitals ("Agenda"); "Getting started" for Start.
std::string viewTitle(View view);

}  // namespace elvane::app
