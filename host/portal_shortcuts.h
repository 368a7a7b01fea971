// PortalShortcuts: GlobalShortcuts through the GlobalShortcuts desktop portal
// (org.freedesktop.portal.GlobalShortcuts on the session bus), the way a
// Wayland desktop lets a program have system-wide keys.
//
//   GCancellable* cancel = g_cancellable_new();
//   PortalShortcuts::probe(cancel, [&](GDBusConnection* bus) {   // null: no portal here
//     if (bus) shortcuts = std::make_unique<PortalShortcuts>(bus);
//   });
//
// Each registration is a portal session of its own:
//   1. CreateSession; its Response names the session.
//   2. BindShortcuts with the binding's id, its description and the accelerator as
//      the preferred trigger ("CTRL+SHIFT+space"); the desktop may let its user
//      pick other keys, or decline.
//   3. A successful Response that lists the id binds the shortcut, with the
//      desktop's trigger_description as the trigger (the accelerator, written
//      for a person, when the desktop gives none). Anything else is a refusal:
//      the session is closed and the keys may be registered again.
// From then on the portal's Activated for that session and id sends "Pressed",
// Deactivated "Released". The same keys twice are refused as "already
// registered" while the first registration is asked for or bound.
//
// Runs on the GLib main context (the UI thread); nothing of it runs after it
// is destroyed, which closes its sessions.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/global_shortcuts.h"

namespace elvane::host {

class PortalShortcuts final : public GlobalShortcuts {
 public:
  // Asks the session bus whether a GlobalShortcuts portal is there (starting
  // the portal when the bus can). `found` gets the bus when it is, null when
  // not; it is not called once `cancel` is cancelled.
  static void probe(GCancellable* cancel, std::function<void(GDBusConnection* bus)> found);

  explicit PortalShortcuts(GDBusConnection* bus);
  ~PortalShortcuts() override;
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  void registerShortcut(const ShortcutBinding& binding, Handler handler, Answer answer) override;
  void unregisterShortcut(const std::string& accelerator) override;

  struct Registration;
  struct Request;

 private:
  using Response = std::function<void(std::uint32_t code, GVariant* results)>;
  // Calls a portal method whose answer is a Request's Response signal;
  // `parameters` (floating) carry `token` as the options' handle_token.
  void call(const char* method, GVariant* parameters, const std::string& token, Response response);
  std::string nextToken();
  std::string requestPath(const std::string& token) const;
  Registration* find(int id);
  void createSession(int id);
  void bind(int id, const std::string& session);
  void finish(int id, Result<BoundShortcut> outcome);
  void closeSession(const std::string& session);

  static void onRequestAnswered(GObject* source, GAsyncResult* result, gpointer data);
  static void onResponse(GDBusConnection*, const char*, const char* path, const char*, const char*,
                         GVariant* parameters, gpointer self);
  static void onShortcutSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                               GVariant* parameters, gpointer self);

  GDBusConnection* bus_;
  GCancellable* cancel_;
  unsigned activated_ = 0;
  unsigned deactivated_ = 0;
  std::map<std::string, std::unique_ptr<Registration>> registrations_;  // by keybinder's form of the keys
  std::map<std::string, std::unique_ptr<Request>> requests_;            // by request object path
  int nextId_ = 1;
  int nextToken_ = 1;
};

}  // namespace elvane::host
