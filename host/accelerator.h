// Accelerator: a keyboard shortcut written as text, modifier names and one key
// name joined by "+", for example "CommandOrControl+Shift+Space".
//
//   auto parsed = parseAccelerator("CommandOrControl+Shift+Space");
//   parsed->keybinderText() == "<Control><Shift>space"   // on Linux, Command means Control
//   parsed->portalTrigger() == "CTRL+SHIFT+space"         // the desktop portal's form
//   parsed->displayText() == "Ctrl+Shift+Space"
//
// Names are matched without regard to case. Modifiers: Command/Cmd/CommandOrControl/
// CmdOrCtrl/Control/Ctrl (Control here), Alt/Option, Shift, Super/Meta. Keys: a
// letter, a digit, F1-F24, Space, Enter/Return, Tab, Escape/Esc, Backspace,
// Delete, Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right, Plus,
// Minus, and single punctuation characters.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace elvane::host {

struct Accelerator {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;  // the X keysym name: "space", "a", "F5", "Return", "plus"

  // The accelerator in the form keybinder and GTK read.
  std::string keybinderText() const;
  // The form the GlobalShortcuts desktop portal reads (modifiers CTRL, ALT,
  // SHIFT, LOGO, then the keysym name).
  std::string portalTrigger() const;
  // The keys as a person reads them.
  std::string displayText() const;
};

struct AcceleratorError {
  std::string message;
};

std::variant<Accelerator, AcceleratorError> parseAccelerator(std::string_view text);

}  // namespace elvane::host
