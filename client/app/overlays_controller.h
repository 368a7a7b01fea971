// OverlaysController: the overlays over every view. Quick add (a line
// previewed as it is typed, committed through the shell's quick-add outbox),
// search (a typed question answered through runQuery on the shell's API
// client) and the list of the window's keys; at most one is open.
//
//   OverlaysController overlays(shell, loop, now, commit, [this](const std::string& id) { showEvent(id); },
//                               platform);
//   overlays.openSearch();                    // "/" or Control+K
//   overlays.openShortcuts();                 // F1 or Control+?
//   overlays.update();                        // after every change of the shell's state
//   app.add(overlays.views());
//   overlays.version();                       // moves whenever views() may draw otherwise
//
// Both overlays live as long as the shell: the quick-add line outlives a close.
// Opening an event from search closes search and hands its id to openEvent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/app/view_controller.h"
#include "client/core/event_loop.h"
#include "client/core/platform.h"
#include "client/screens/overlays/quick_add_overlay.h"
#include "client/screens/overlays/search_overlay.h"
#include "client/ui/version.h"

namespace elvane::app {

class OverlaysController {
 public:
  // now: the current Unix time in milliseconds (null: the system clock).
  // commit: what a committed line goes to; openEvent: an event opened from
  // search; platform: where the list of keys reads the global shortcut (may be null).
  OverlaysController(ShellContext& shell, EventLoop& loop, std::function<std::int64_t()> now,
                     std::function<void(const std::string& line)> commit,
                     std::function<void(const std::string& eventId)> openEvent, Platform* platform);

  // Quick add, search, then the keys: each draws nothing while closed.
  std::vector<ui::Node> views();
  // Hands both overlays the shell's current state.
  void update();
  // Where what the overlays show stands: bumped by every change of their own
  // state (opened, closed, a handler of theirs ran) and of what they take in
  // from the shell (the calendars, the zones).
  const ui::Version& version() const { return version_; }
  // A handler drawn in the overlays ran.
  void handled() { version_.bump(); }
  // Closes both; search forgets its text, its waiting pause and its question in flight.
  void close();

  void openSearch();
  void openQuickAdd();
  void openShortcuts();
  bool searchOpen() const { return searchOpen_; }
  bool quickAddOpen() const { return quickAddOpen_; }
  bool shortcutsOpen() const { return shortcutsOpen_; }

  // Opens quick add again with a line the server refused and its message.
  void restoreQuickAdd(const std::string& line, const std::string& message);
  // Closes search and opens the event (openEvent).
  void openEventFromSearch(const std::string& eventId);

 private:
  screens::QuickAddOverlay::Data quickAddData();
  screens::SearchOverlay::Data searchData();

  ShellContext& shell_;
  std::function<void(const std::string&)> commit_;
  std::function<void(const std::string&)> openEvent_;
  Platform* platform_;
  bool searchOpen_ = false;
  bool quickAddOpen_ = false;
  bool shortcutsOpen_ = false;
  screens::QuickAddOverlay quickAdd_;
  screens::SearchOverlay search_;
  // What update() took in last.
  RecordMap calendars_;
  std::string timeZone_;
  std::string systemZone_;
  ui::Version version_;
};

}  // namespace elvane::app
