/*
 * Turns accelerator texts into X11 key grabs and sends each press to the handler registered for
 * it. Registering and unregistering both look the text up in registrations_ by its parsed
 * keybinder form, so different spellings meet at one entry. keybinder holds a raw pointer to that
 * entry's Registration and passes it back to onKeys, so the keys are unbound before the
 * Registration is freed.
 */
#include "host/keybinder_shortcuts.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <utility>
#include <variant>

#include "host/accelerator.h"
#include "host/desktop_libraries.h"

namespace elvane::host {

struct KeybinderShortcuts::Registration {
  std::string accelerator;
  std::string keys;  // keybinder's form
  int id = 0;
  Handler handler;
};

namespace {

void onKeys(const char* /*keystring*/, void* data) {
  auto* registration = static_cast<KeybinderShortcuts::Registration*>(data);
  registration->handler(ShortcutEvent{registration->accelerator, registration->id, "Pressed"});
}

}  // namespace

KeybinderShortcuts::KeybinderShortcuts() : keybinder_(**keybinderLibrary()) { keybinder_.init(); }

KeybinderShortcuts::~KeybinderShortcuts() {
  for (auto& [keys, registration] : registrations_) {
    keybinder_.unbind_all(registration->keys.c_str());
  }
}

bool KeybinderShortcuts::isAvailable() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  // The library is asked for last, so this check does not load it on a display that is not X11.
  return display && GDK_IS_X11_DISPLAY(display) && keybinderLibrary();
#else
  return false;
#endif
}

void KeybinderShortcuts::registerShortcut(const ShortcutBinding& binding, Handler handler, Answer answer) {
  const std::string& accelerator = binding.accelerator;
  auto parsed = parseAccelerator(accelerator);
  if (auto* error = std::get_if<AcceleratorError>(&parsed))
    return answer(fail(kShortcutInvalid, error->message));
  const Accelerator& keys = std::get<Accelerator>(parsed);
  // Two texts for the same keys ("CommandOrControl+K", "Ctrl+K") are one shortcut.
  if (registrations_.count(keys.keybinderText())) {
    return answer(fail(kShortcutAlreadyRegistered, alreadyRegisteredMessage(accelerator)));
  }
  auto registration = std::make_unique<Registration>();
  registration->accelerator = accelerator;
  registration->keys = keys.keybinderText();
  registration->id = nextId_++;
  registration->handler = std::move(handler);
  // The pointer stays valid after the move into the map, since only the unique_ptr moves. On
  // refusal the Registration is freed and its id stays used: if 3 is refused, the next attempt
  // gets 4.
  if (!keybinder_.bind(registration->keys.c_str(), onKeys, registration.get())) {
    return answer(fail(kShortcutUnavailable, "Failed to register shortcut " + accelerator +
                                                 ": the keys are taken by another program"));
  }
  // Takes the id while registration still owns the object; the next line moves it away.
  BoundShortcut bound{registration->id, keys.displayText()};
  registrations_.emplace(registration->keys, std::move(registration));
  answer(std::move(bound));
}

void KeybinderShortcuts::unregisterShortcut(const std::string& accelerator) {
  auto parsed = parseAccelerator(accelerator);
  // Text that does not parse was never registered, so there is nothing to undo.
  if (!std::holds_alternative<Accelerator>(parsed)) return;
  auto it = registrations_.find(std::get<Accelerator>(parsed).keybinderText());
  if (it == registrations_.end()) return;
  keybinder_.unbind(it->second->keys.c_str(), onKeys);
  registrations_.erase(it);
}

}  // namespace elvane::host
