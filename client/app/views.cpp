/*
 * Maps each view to its id and title, and an id back to its view. viewNamed and viewTitle both
 * build on viewId, so the ids are spelled in one place.
 */
#include "client/app/views.h"

#include <cctype>

namespace elvane::app {

const std::vector<View>& shellViews() {
  static const std::vector<View> views = {View::Start, View::Agenda,   View::Tasks,        View::Calendars,
                                          View::Rules, View::Accounts, View::Notifications};
  return views;
}

std::string_view viewId(View view) {
  switch (view) {
    case View::Start:
      return "start";
    case View::Agenda:
      return "agenda";
    case View::Tasks:
      return "tasks";
    case View::Calendars:
      return "calendars";
    case View::Rules:
      return "rules";
    case View::Accounts:
      return "accounts";
    case View::Notifications:
      return "notifications";
  }
  // Reached only by a value that is no enumerator.
  return "agenda";
}

std::optional<View> viewNamed(std::string_view id) {
  for (View view : shellViews()) {
    if (viewId(view) == id) return view;
  }
  return std::nullopt;
}

std::string viewTitle(View view) {
  if (view == View::Start) return "Getting started";
  std::string title(viewId(view));
  // toupper needs a value in the unsigned char range; no id is empty, so title[0] exists.
  title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  return title;
}

}  // namespace elvane::app
