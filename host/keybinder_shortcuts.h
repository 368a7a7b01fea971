// KeybinderShortcuts: GlobalShortcuts on X11 through libkeybinder-3.0.
//
// keybinder itself lets one process bind the same keys twice (and then fires
// both handlers), so the "already registered" refusal is our own bookkeeping.
// keybinder reports key presses only, so handlers receive "Pressed" events.
// Answers come inside the call; the trigger is the keys asked for, as written
// for a person ("Ctrl+Shift+Space"). X11 only: create after gtk_init(), on a
// display where isAvailable() holds (keybinder is opened then, not at start);
// UI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/desktop_libraries.h"
#include "host/global_shortcuts.h"

namespace elvane::host {

class KeybinderShortcuts final : public GlobalShortcuts {
 public:
  KeybinderShortcuts();
  ~KeybinderShortcuts() override;

  // Whether keys can be grabbed here: an X11 display, and keybinder loads.
  static bool isAvailable();

  void registerShortcut(const ShortcutBinding& binding, Handler handler, Answer answer) override;
  void unregisterShortcut(const std::string& accelerator) override;

  struct Registration;

 private:
  const KeybinderLibrary& keybinder_;
  std::map<std::string, std::unique_ptr<Registration>> registrations_;  // by keybinder's form
  int nextId_ = 1;
};

}  // namespace elvane::host
