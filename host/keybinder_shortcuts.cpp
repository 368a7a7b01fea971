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
  for (auto& [accelerator, registration] : registrations_) {
    keybinder_unbind_all(registration->keys.c_str());
  }
}

std::optional<std::string> KeybinderShortcuts::registerShortcut(const std::string& accelerator,
                                                                Handler handler) {
  if (registrations_.count(accelerator)) return alreadyRegisteredMessage(accelerator);
  auto parsed = parseAccelerator(accelerator);
  if (auto* error = std::get_if<AcceleratorError>(&parsed)) return error->message;
  auto registration = std::make_unique<Registration>();
  registration->accelerator = accelerator;
  registration->keys = std::get<Accelerator>(parsed).keybinderText();
  registration->id = nextId_++;
  registration->handler = std::move(handler);
  if (!keybinder_bind(registration->keys.c_str(), onKeys, registration.get())) {
    return "Failed to register shortcut " + accelerator + ": the keys are taken by another program";
  }
  registrations_.emplace(accelerator, std::move(registration));
  return std::nullopt;
}

void KeybinderShortcuts::unregisterShortcut(const std::string& accelerator) {
  auto it = registrations_.find(accelerator);
  if (it == registrations_.end()) return;
  keybinder_unbind(it->second->keys.c_str(), onKeys);
  registrations_.erase(it);
}

}  // namespace elvane::host
