/*
 * Binds accelerators through keybinder and keeps one registration per key combination, stored
 * under keybinder's text for it. Registering and unregistering both parse the accelerator into
 * that text, so different spellings of the same keys meet at one entry. keybinder is given a raw
 * pointer to the registration, which the map owns.
 */
#include "host/keybinder_shortcuts.h"

#include <keybinder.h>

#include <utility>
#include <variant>

#include "host/accelerator.h"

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

std::string alreadyRegisteredMessage(const std::string& accelerator) {
  return "HotKey already registered: " + accelerator;
}

KeybinderShortcuts::KeybinderShortcuts() { keybinder_init(); }

KeybinderShortcuts::~KeybinderShortcuts() {
  for (auto& [keys, registration] : registrations_) {
    keybinder_unbind_all(registration->keys.c_str());
  }
}

std::optional<std::string> KeybinderShortcuts::registerShortcut(const std::string& accelerator,
                                                                Handler handler) {
  auto parsed = parseAccelerator(accelerator);
  if (auto* error = std::get_if<AcceleratorError>(&parsed)) return error->message;
  const std::string keys = std::get<Accelerator>(parsed).keybinderText();
  // Two texts for the same keys ("CommandOrControl+K", "Ctrl+K") are one shortcut.
  if (registrations_.count(keys)) return alreadyRegisteredMessage(accelerator);
  auto registration = std::make_unique<Registration>();
  registration->accelerator = accelerator;
  registration->keys = keys;
  registration->id = nextId_++;
  registration->handler = std::move(handler);
  // The pointer stays valid when the registration moves into the map, since only the unique_ptr
  // moves. If binding fails, the registration is freed on return, though its id stays used up.
  if (!keybinder_bind(registration->keys.c_str(), onKeys, registration.get())) {
    return "Failed to register shortcut " + accelerator + ": the keys are taken by another program";
  }
  registrations_.emplace(keys, std::move(registration));
  return std::nullopt;
}

void KeybinderShortcuts::unregisterShortcut(const std::string& accelerator) {
  auto parsed = parseAccelerator(accelerator);
  // Text that does not parse cannot have been registered, so there is nothing to undo.
  if (!std::holds_alternative<Accelerator>(parsed)) return;
  auto it = registrations_.find(std::get<Accelerator>(parsed).keybinderText());
  if (it == registrations_.end()) return;
  // Unbound before the erase, because keybinder's callback data points at the registration about
  // to be freed.
  keybinder_unbind(it->second->keys.c_str(), onKeys);
  registrations_.erase(it);
}

}  // namespace elvane::host
