/*
 * Builds the navigation column, the status line and the offline banner from plain values. Nothing
 * is kept between calls, so a changed count or error shows only in newly built nodes. Clicks go
 * back out through the callbacks in NavigationInputs.
 */
#include "client/app/navigation.h"

#include "client/screens/locale_format.h"
#include "client/screens/server_address.h"

namespace elvane::app {

using ui::el;
using ui::Node;

// Start carries its count even at 0, while Tasks gets one only above zero: 2 orphans give "Tasks ·
// 2!", and 0 falls through to the plain title.
std::string navigationLabel(View view, const NavigationInputs& inputs) {
  if (view == View::Start) return "Getting started \xC2\xB7 " + std::to_string(inputs.stepsNotDone);
  if (view == View::Tasks && inputs.orphanCount > 0)
    return "Tasks \xC2\xB7 " + std::to_string(inputs.orphanCount) + "!";
  if (view == View::Accounts && inputs.accountsNeedAttention) return "Accounts !";
  return viewTitle(view);
}

Node navigationColumn(const NavigationInputs& inputs) {
  Node nav = el("nav").label("Views");
  for (View view : shellViews()) {
    // With the Start entry left out while Start is still the current view, no button carries
    // aria-current.
    if (view == View::Start && !inputs.showStart) continue;
    Node button = el("button").attr("type", "button").text(navigationLabel(view, inputs));
    if (view == inputs.current) button.attr("aria-current", "page");
    // Copied into the click handler, which runs after this function has returned, when inputs may
    // be gone.
    auto onNavigate = inputs.onNavigate;
    button.onClick([onNavigate, view] {
      if (onNavigate) onNavigate(view);
    });
    nav.add(std::move(button));
  }
  // Wraps a callback so that an unset one makes its button do nothing; calling an empty
  // std::function would throw.
  auto call = [](std::function<void()> fn) {
    return [fn = std::move(fn)] {
      if (fn) fn();
    };
  };
  nav.add({
      el("button")
          .attr("type", "button")
          .onClick(call(inputs.onSearch))
          .add({ui::text("Search "), el("kbd").text("/")}),
      el("button")
          .attr("type", "button")
          .onClick(call(inputs.onQuickAdd))
          .add({ui::text("Quick add "), el("kbd").text("q")}),
      el("div").cls("server").add({
          // A password in the address is never shown, not even in the tooltip.
          el("div")
              .attr("title", screens::withoutUserInfo(inputs.baseUrl))
              .add(ui::isolated(screens::hostAndPort(inputs.baseUrl))),
          el("button")
              .attr("type", "button")
              .onClick(call(inputs.onSignOut))
              .text("Change server / sign out"),
      }),
  });
  return nav;
}

Node statusLine(const std::string& status, const std::optional<std::string>& error,
                const std::optional<std::string>& notice) {
  Node line = el("div").cls("status").role("status").text(status);
  // An empty error counts as none, or the line would end in a bare ": ". The notice follows the
  // same rule.
  if (error && !error->empty()) line.add({ui::text(": "), ui::isolated(*error)});
  if (notice && !notice->empty()) line.add({ui::text(" \xC2\xB7 "), ui::text(*notice)});
  return line;
}

Node offlineBanner(const std::string& reason, std::optional<std::int64_t> nextTryAt, const std::string& zone) {
  Node banner = el("div").cls("offline").role("alert").add({ui::text("Offline: "), ui::isolated(reason)});
  banner.text(".");
  // Only an unset nextTryAt leaves this sentence out; a value of 0 would still be shown as a time.
  if (nextTryAt) banner.add(ui::text(" Next try at " + screens::formatHourAndMinute(*nextTryAt, zone) + "."));
  return banner;
}

}  // namespace elvane::app
