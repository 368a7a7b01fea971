/*
 * Puts one GlobalShortcuts interface in front of whichever backend the desktop turns out to have.
 * Registrations queue in waiting_ while the route is Choosing; start() probes the portal, and the
 * probe's callback ends in choose(), which fixes the route and replays the queue. From then on
 * calls go straight to the backend, or are refused when there is none.
 */
#include "host/desktop_shortcuts.h"

#include <gio/gio.h>

#include <utility>

#include "host/keybinder_shortcuts.h"
#include "host/portal_shortcuts.h"

namespace elvane::host {

std::string routeLogLine(DesktopShortcuts::Route route) {
  switch (route) {
    case DesktopShortcuts::Route::Portal:
      return "global shortcut: the desktop portal (org.freedesktop.portal.GlobalShortcuts)";
    case DesktopShortcuts::Route::KeyGrab:
      return "global shortcut: a key grab on the X11 display";
    case DesktopShortcuts::Route::None:
      return "global shortcut: none on this desktop (no GlobalShortcuts portal, no X11 display); "
             "bind `elvane --quick-add` to a key in the keyboard settings";
    case DesktopShortcuts::Route::Choosing:
      // Leaves the switch for the line below it, which also covers a value outside the
      // enumeration.
      break;
  }
  return "global shortcut: not chosen yet";
}

DesktopShortcuts::DesktopShortcuts(Log log) : log_(std::move(log)), cancel_(g_cancellable_new()) {}

void DesktopShortcuts::start() {
  if (started_) return;
  started_ = true;
  PortalShortcuts::probe(cancel_, [this](GDBusConnection* bus) {
    // A bus connection means the portal can be used; with null the key grab is tried next.
    if (bus) return choose(Route::Portal, std::make_unique<PortalShortcuts>(bus));
    if (KeybinderShortcuts::isAvailable())
      return choose(Route::KeyGrab, std::make_unique<KeybinderShortcuts>());
    choose(Route::None, nullptr);
  });
}

DesktopShortcuts::~DesktopShortcuts() {
  // The probe's callback holds this object, so a probe still running is cancelled before the
  // reference is dropped.
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
}

void DesktopShortcuts::choose(Route route, std::unique_ptr<GlobalShortcuts> backend) {
  // Route and backend are set before the replay; with the route still Choosing, registerShortcut
  // would only queue each registration again.
  route_ = route;
  backend_ = std::move(backend);
  if (log_) log_(routeLogLine(route));
  // Moved to a local list, so answers that call back into this object cannot disturb the loop.
  std::vector<Waiting> waiting = std::move(waiting_);
  waiting_.clear();
  for (Waiting& registration : waiting) {
    registerShortcut(registration.binding, std::move(registration.handler), std::move(registration.answer));
  }
}

void DesktopShortcuts::registerShortcut(const ShortcutBinding& binding, Handler handler, Answer answer) {
  if (route_ == Route::Choosing) {
    waiting_.push_back({binding, std::move(handler), std::move(answer)});
    return;
  }
  if (!backend_) {
    return answer(fail(kShortcutUnavailable, "No global shortcut on this desktop: " + binding.accelerator +
                                                 " cannot be bound here"));
  }
  backend_->registerShortcut(binding, std::move(handler), std::move(answer));
}

void DesktopShortcuts::unregisterShortcut(const std::string& accelerator) {
  if (route_ == Route::Choosing) {
    // Drops each waiting registration of these keys, duplicates included, without calling its
    // answer.
    std::erase_if(waiting_, [&](const Waiting& w) { return w.binding.accelerator == accelerator; });
    return;
  }
  if (backend_) backend_->unregisterShortcut(accelerator);
}

}  // namespace elvane::host
