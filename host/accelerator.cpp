/*
 * Reads a shortcut from text into four modifier flags and one keysym name, then writes that in
 * three notations. Parsing is a single pass from left to right that returns the first problem as
 * an AcceleratorError. The writers share one modifier order (control, alt, shift, super), so the
 * order typed is not preserved.
 */
#include "host/accelerator.h"

#include <array>
#include <cctype>
#include <utility>

namespace elvane::host {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: std::tolower is undefined for a negative char other than
  // EOF, which bytes above 127 can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Named keys: the accelerator name (lower case) and the X keysym name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kNamedKeys{{
    {"space", "space"},
    {"enter", "Return"},
    {"return", "Return"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"plus", "plus"},
    {"minus", "minus"},
    {"comma", "comma"},
    {"period", "period"},
    {"slash", "slash"},
}};

constexpr std::array<std::pair<char, std::string_view>, 13> kPunctuation{{
    {'+', "plus"},
    {'-', "minus"},
    {'=', "equal"},
    {',', "comma"},
    {'.', "period"},
    {'/', "slash"},
    {';', "semicolon"},
    {'\'', "apostrophe"},
    {'[', "bracketleft"},
    {']', "bracketright"},
    {'\\', "backslash"},
    {'`', "grave"},
    {'*', "asterisk"},
}};

// Leaves out untouched when it returns false. Single characters are tried first, so "f" is the
// letter and never reaches the function key branch.
bool keyName(std::string_view name, std::string& out) {
  std::string l = lower(name);
  if (l.size() == 1 && std::isalnum(static_cast<unsigned char>(l[0]))) {
    out = l;
    return true;
  }
  if (name.size() == 1) {
    for (auto [c, sym] : kPunctuation) {
      if (name[0] == c) {
        out = sym;
        return true;
      }
    }
  }
  for (auto [accel, sym] : kNamedKeys) {
    if (l == accel) {
      out = sym;
      return true;
    }
  }
  // Two or three characters allow one or two digits: "f12" builds 1, then 12, and gives "F12";
  // "f05" gives "F5", while "f0" and "f25" fail the range check.
  if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < l.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(l[i]))) return false;
      n = n * 10 + (l[i] - '0');
    }
    if (n < 1 || n > 24) return false;
    out = "F" + std::to_string(n);
    return true;
  }
  return false;
}

}  // namespace

std::string Accelerator::keybinderText() const {
  std::string text;
  if (control) text += "<Control>";
  if (alt) text += "<Alt>";
  if (shift) text += "<Shift>";
  if (super) text += "<Super>";
  return text + key;
}

// Each modifier brings its own "+", so a key without modifiers gets no leading one.
std::string Accelerator::portalTrigger() const {
  std::string text;
  if (control) text += "CTRL+";
  if (alt) text += "ALT+";
  if (shift) text += "SHIFT+";
  if (super) text += "LOGO+";
  return text + key;
}

std::string Accelerator::displayText() const {
  std::string text;
  if (control) text += "Ctrl+";
  if (alt) text += "Alt+";
  if (shift) text += "Shift+";
  if (super) text += "Super+";
  std::string shown = key;
  // Only the first letter changes: "a" shows as "A", and "Page_Up" stays as it is. The check keeps
  // an Accelerator with no key set from being indexed.
  if (!shown.empty()) shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
  return text + shown;
}

std::variant<Accelerator, AcceleratorError> parseAccelerator(std::string_view text) {
  Accelerator accelerator;
  bool haveKey = false;
  std::size_t start = 0;
  for (;;) {
    // In "Control++" the first "+" is at 7 and ends "Control"; the next search starts at 8 and
    // finds the last character there, so it becomes the part "+". In "Control+" the start equals
    // the size, which substr accepts, and the empty part is reported.
    std::size_t plus = text.find('+', start);
    // "Control++" names the plus key: a "+" right before the end is the key itself.
    if (plus != std::string_view::npos && plus + 1 == text.size() && plus == start)
      plus = std::string_view::npos;
    std::string_view part =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (part.empty()) return AcceleratorError{"empty part in accelerator: " + std::string(text)};
    // Anything after the key is refused, a modifier too: "Space+Shift" fails here. Repeated
    // modifiers pass, since they set the same flag again.
    if (haveKey) return AcceleratorError{"the key must come last in accelerator: " + std::string(text)};
    std::string l = lower(part);
    // "CommandOrControl" is Control here; the Command key itself is Super.
    if (l == "commandorcontrol" || l == "commandorctrl" || l == "cmdorctrl" || l == "cmdorcontrol" ||
        l == "control" || l == "ctrl") {
      accelerator.control = true;
    } else if (l == "alt" || l == "option") {
      accelerator.alt = true;
    } else if (l == "shift") {
      accelerator.shift = true;
    } else if (l == "super" || l == "meta" || l == "command" || l == "cmd") {
      accelerator.super = true;
    } else if (keyName(part, accelerator.key)) {
      haveKey = true;
    } else {
      return AcceleratorError{"unknown key \"" + std::string(part) +
                              "\" in accelerator: " + std::string(text)};
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Text made of modifiers alone, such as "Ctrl+Shift", gets through the loop and is refused here.
  if (!haveKey) return AcceleratorError{"no key in accelerator: " + std::string(text)};
  return accelerator;
}

}  // namespace elvane::host
