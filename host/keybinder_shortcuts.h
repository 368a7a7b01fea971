// KeybinderShortcuts: GlobalShortcuts on X11 through libkeybinder-3.0.
//
// keybinder itself lets one process bind the same keys twice (and then fires
// both handlers), so the "already registered" refusal is our own bookkeeping.
// keybinder reports key presses only, so handlers receive "Pressed" events.
// Create after gtk_init(); UI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/global_shortcuts.h"

namespace elvane::host {

class KeybinderShortcuts final : public GlobalShortcuts {
 public:
  KeybinderShortcuts();
  ~KeybinderShortcuts() override;

  std::optional<std::string> registerShortcut(const std::string& accelerator, Handler handler) override;
  void unregisterShortcut(const std::string& accelerator) override;

  struct Registration;

 private:
  std::map<std::string, std::unique_ptr<Registration>> registrations_;  // by keybinder's form
  int nextId_ = 1;
};

}  // namespace elvane::host
