// GlobalShortcuts: system-wide keyboard shortcuts.
//
//   shortcuts.registerShortcut({.id = "quick-add", .description = "Quick add",
//                               .accelerator = "CommandOrControl+Shift+Space"},
//                              [](const ShortcutEvent& e) { if (e.state == "Pressed") ... },
//                              [](Result<BoundShortcut> bound) { ... bound->trigger ... });
//
// The desktop may bind other keys than the ones asked for (the user picks them
// in a dialog of the desktop's) or refuse: the answer names the keys as the
// desktop describes them, or the reason there is no shortcut. A second
// registration of the same keys fails with "HotKey already registered: " and
// the shortcut; the first stays in force. Answers and events arrive on the UI
// thread; an answer may come inside the call or in a later loop turn.
#pragma once

#include <functional>
#include <string>

#include "client/core/result.h"

namespace elvane::host {

// What a desktop needs to bind one shortcut.
struct ShortcutBinding {
  std::string id;           // stable across runs: desktops keep the user's choice of keys under it
  std::string description;  // how the desktop's settings name the shortcut
  std::string accelerator;  // the preferred keys, "CommandOrControl+Shift+Space"
};

struct ShortcutEvent {
  std::string shortcut;  // the accelerator that fired, as registered
  int id = 0;            // the registration's id
  std::string state;     // "Pressed" or "Released"
};

struct BoundShortcut {
  int id = 0;           // as in ShortcutEvent::id
  std::string trigger;  // the keys as the desktop shows them: "Ctrl+Shift+Space"
};

// Error codes of a registration's answer.
inline constexpr char kShortcutAlreadyRegistered[] = "already-registered";  // the first registration stays
inline constexpr char kShortcutInvalid[] = "invalid-accelerator";
inline constexpr char kShortcutRefused[] = "refused";          // the desktop (or its user) declined
inline constexpr char kShortcutUnavailable[] = "unavailable";  // this desktop offers no way to bind keys

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const ShortcutEvent&)>;
  using Answer = std::function<void(Result<BoundShortcut>)>;
  virtual ~GlobalShortcuts() = default;
  virtual void registerShortcut(const ShortcutBinding& binding, Handler handler, Answer answer) = 0;
  // Nothing is sent for the shortcut afterwards; unknown keys are ignored.
  virtual void unregisterShortcut(const std::string& accelerator) = 0;
};

// "HotKey already registered: " + accelerator.
std::string alreadyRegisteredMessage(const std::string& accelerator);

}  // namespace elvane::host
