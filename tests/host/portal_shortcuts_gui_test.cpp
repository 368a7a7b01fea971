// Global shortcuts through the GlobalShortcuts desktop portal, in the test
// process: the real xdg-desktop-portal with the test backend (test_portal.h)
// on the private display's session bus, and the route DesktopShortcuts takes
// with and without it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/desktop_shortcuts.h"
#include "host/portal_shortcuts.h"
#include "tests/e2e/support/test_portal.h"
#include "tests/host/private_display.h"

namespace elvane::host {
namespace {

// Runs the GLib main context until condition holds (or the patience ends).
bool pumpUntil(const std::function<bool()>& condition) {
  // The deadline is fixed once, before the first check. A condition that already holds returns
  // true without running the loop at all.
  const auto end = std::chrono::steady_clock::now() + e2e::kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // FALSE makes the iteration return at once when no source is ready. A blocking one could sleep
    // with nothing to wake it, and the deadline above would not be looked at again.
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

// Runs the GLib main context for a while.
void pumpFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

// The session bus when it offers the portal, else null (the caller unrefs it).
GDBusConnection* probedBus() {
  GCancellable* cancel = g_cancellable_new();
  bool answered = false;
  GDBusConnection* found = nullptr;
  // The callback writes to this function's locals by reference, so the loop is pumped until it has
  // run before found is read.
  PortalShortcuts::probe(cancel, [&](GDBusConnection* bus) {
    answered = true;
    // Takes a reference of its own, so the connection outlives the callback; this is the one the
    // caller gives back.
    if (bus) found = G_DBUS_CONNECTION(g_object_ref(bus));
  });
  EXPECT_TRUE(pumpUntil([&] { return answered; }));
  g_object_unref(cancel);
  return found;
}

// One chord in two spellings: registered as "CommandOrControl+Shift+Space", answered with the
// trigger "Ctrl+Shift+Space".
const ShortcutBinding kQuickAdd{"quick-add", "Quick add", "CommandOrControl+Shift+Space"};

// One registration's answer: the trigger, or "error: " and the code.
struct Registered {
  // Empty until the answer comes, which is how registerAndWait tells waiting from a refusal.
  std::optional<std::string> outcome;
  void operator()(Result<BoundShortcut> bound) {
    outcome = bound ? bound->trigger : "error: " + bound.error().code;
  }
};

// The callback shares ownership of the answer, so one that arrives after the wait has given up
// still writes to live memory. A wait that runs out returns "no answer", which fails the caller's
// comparison as well.
std::string registerAndWait(GlobalShortcuts& shortcuts, const ShortcutBinding& binding,
                            GlobalShortcuts::Handler onKeys) {
  auto registered = std::make_shared<Registered>();
  shortcuts.registerShortcut(binding, std::move(onKeys),
                             [registered](Result<BoundShortcut> bound) { (*registered)(std::move(bound)); });
  EXPECT_TRUE(pumpUntil([&] { return registered->outcome.has_value(); })) << binding.accelerator;
  return registered->outcome.value_or("no answer");
}

TEST(PortalShortcutsTest, BindsOncePerKeysAndReportsPressAndRelease) {
  // session() dereferences a pointer that is filled in the environment's SetUp, so readiness is
  // asserted before it is used.
  ASSERT_TRUE(PrivateDisplay::ready());
  e2e::TestPortal portal(PrivateDisplay::session());
  ASSERT_TRUE(portal.ready()) << portal.error();
  GDBusConnection* bus = probedBus();
  ASSERT_TRUE(bus);
  PortalShortcuts shortcuts(bus);
  g_object_unref(bus);

  std::vector<std::string> events;
  auto onKeys = [&](const ShortcutEvent& e) {
    events.push_back(e.shortcut + " " + std::to_string(e.id) + " " + e.state);
  };
  EXPECT_EQ(registerAndWait(shortcuts, kQuickAdd, onKeys), "Ctrl+Shift+Space");
  // The id and label differ from the first binding, so the clash can only come from the keys: both
  // spellings mean Ctrl+Shift+Space.
  EXPECT_EQ(registerAndWait(shortcuts, {"again", "Again", "Ctrl+Shift+Space"}, onKeys),
            "error: already-registered")
      << "the same keys, however written";
  ASSERT_EQ(portal.bindings().size(), 1u) << "the refused one never reached the desktop";

  ASSERT_TRUE(portal.activate("quick-add"));
  // The press is awaited before the release is sent, which fixes the order of the two events. They
  // arrive only while the loop is pumped.
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));
  ASSERT_TRUE(portal.deactivate("quick-add"));
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
  // An event carries the accelerator as it was registered, not the trigger that the registration
  // answered with.
  EXPECT_EQ(events, (std::vector<std::string>{"CommandOrControl+Shift+Space 1 Pressed",
                                              "CommandOrControl+Shift+Space 1 Released"}));
}

TEST(PortalShortcutsTest, ADeclinedBindingLeavesTheKeysFreeToAskAgain) {
  ASSERT_TRUE(PrivateDisplay::ready());
  e2e::TestPortal portal(PrivateDisplay::session(), {.refuse = true});
  ASSERT_TRUE(portal.ready()) << portal.error();
  GDBusConnection* bus = probedBus();
  ASSERT_TRUE(bus);
  PortalShortcuts shortcuts(bus);
  g_object_unref(bus);

  auto ignore = [](const ShortcutEvent&) {};
  // Had this refusal kept the keys, the second call would answer "already-registered", as in the
  // test above.
  EXPECT_EQ(registerAndWait(shortcuts, kQuickAdd, ignore), "error: refused");
  EXPECT_EQ(registerAndWait(shortcuts, kQuickAdd, ignore), "error: refused");
  EXPECT_EQ(portal.bindings().size(), 2u) << "asked again, not refused as already registered";
}

TEST(DesktopShortcutsTest, TakesThePortalWhenTheBusOffersItAndTheKeyGrabOtherwise) {
  ASSERT_TRUE(PrivateDisplay::ready());
  using Route = DesktopShortcuts::Route;
  // Declared outside both blocks, so it outlives the two objects that log to it and collects their
  // lines in order.
  std::vector<std::string> log;
  auto logged = [&](const std::string& line) { log.push_back(line); };
  {
    DesktopShortcuts withoutPortal(logged);
    // Nothing is asked of the desktop before start(); a registration made
    // until the route is chosen waits for it.
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(withoutPortal.route(), Route::Choosing);
    EXPECT_TRUE(log.empty());
    withoutPortal.start();
    // Waiting for this answer also waits for the route to be chosen, so the route can be read
    // right after it.
    EXPECT_EQ(registerAndWait(withoutPortal, kQuickAdd, [](const ShortcutEvent&) {}), "Ctrl+Shift+Space");
    EXPECT_EQ(withoutPortal.route(), Route::KeyGrab);
  }
  {
    // The portal is up before start() looks for it.
    e2e::TestPortal portal(PrivateDisplay::session());
    ASSERT_TRUE(portal.ready()) << portal.error();
    DesktopShortcuts withPortal(logged);
    withPortal.start();
    EXPECT_EQ(registerAndWait(withPortal, kQuickAdd, [](const ShortcutEvent&) {}), "Ctrl+Shift+Space");
    EXPECT_EQ(withPortal.route(), Route::Portal);
    // Both routes answer "Ctrl+Shift+Space", so the count shows that the request really went
    // through the portal.
    EXPECT_EQ(portal.bindings().size(), 1u);
  }
  EXPECT_EQ(log, (std::vector<std::string>{routeLogLine(Route::KeyGrab), routeLogLine(Route::Portal)}))
      << "one line per choice";
}

}  // namespace
}  // namespace elvane::host
