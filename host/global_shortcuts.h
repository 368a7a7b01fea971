// GlobalShortcuts: system-wide keyboard shortcuts.
//
//   auto error = shortcuts.registerShortcut("CommandOrControl+Shift+Space",
//                                           [](const ShortcutEvent& e) { if (e.state == "Pressed") ... });
//
// A second registration of the same accelerator text fails with
// "HotKey already registered: " and the shortcut; the first stays in force.
// Events arrive on the UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace elvane::host {

struct ShortcutEvent {
  std::string shortcut;  // the accelerator that fired, as registered
  int id = 0;            // the registration's id
  std::string state;     // "Pressed" or "Released"
};

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const ShortcutEvent&)>;
  virtual ~GlobalShortcuts() = default;
  // nullopt on success, else the error text.
  virtual std::optional<std::string> registerShortcut(const std::string& accelerator, Handler handler) = 0;
  virtual void unregisterShortcut(const std::string& accelerator) = 0;
};

// "HotKey already registered: " + accelerator.
std::string alreadyRegisteredMessage(const std::string& accelerator);

}  // namespace elvane::host
