/*
 * Registers global shortcuts through the desktop portal over the session bus. Each registration
 * runs through asynchronous steps: registerShortcut stores it, createSession asks for a session,
 * bind asks for the keys, and finish gives the caller the outcome. Every portal request goes
 * through call(), which files a Request under its object path; onResponse, or onRequestAnswered
 * when the call itself fails, takes it out and runs its callback. Callbacks carry a registration's
 * id, not a pointer, because it may be unregistered between steps. Once bound, key signals reach
 * the handler through onShortcutSignal.
 */
#include "host/portal_shortcuts.h"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "host/accelerator.h"

namespace elvane::host {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";
// Long enough for the bus to start the portal; a desktop without one answers at once.
constexpr int kProbeTimeoutMs = 10000;
// The Response code of a call that never reached the portal (its own codes are 0, 1 and 2).
constexpr std::uint32_t kCallFailed = 100;

void unrefVariant(GVariant* value) {
  if (value) g_variant_unref(value);
}

// A text entry of an a{sv} dictionary ("s" or "o"), or "".
std::string textIn(GVariant* dictionary, const char* key) {
  if (!dictionary) return "";
  // No expected type is passed, so that both strings and object paths are found. The lookup
  // returns a new reference, which is why it is released below.
  GVariant* value = g_variant_lookup_value(dictionary, key, nullptr);
  if (!value) return "";
  std::string text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    text = g_variant_get_string(value, nullptr);
  }
  g_variant_unref(value);
  return text;
}

// State of one probe, handed through both asynchronous callbacks. It owns its references to the
// cancellable and the bus, and whichever callback ends the probe deletes it.
struct Probe {
  GCancellable* cancel;
  std::function<void(GDBusConnection*)> found;
  GDBusConnection* bus = nullptr;
  ~Probe() {
    if (bus) g_object_unref(bus);
    g_object_unref(cancel);
  }
};

// Accepts a null error, which counts as not cancelled.
bool cancelled(GError* error) { return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

// One shortcut, stored in registrations_ under its keybinderText(). The session is empty until
// CreateSession has succeeded, and bound stays false until the desktop lists the shortcut; key
// signals are ignored until then.
struct PortalShortcuts::Registration {
  ShortcutBinding binding;
  int id = 0;
  Handler handler;
  Answer answer;        // until the desktop has answered
  std::string session;  // the portal session, once there is one
  bool bound = false;
};

// A portal request whose Response signal is still awaited, stored in requests_ under its object
// path. It is taken out of the map before its response callback runs, so the callback runs at most
// once.
struct PortalShortcuts::Request {
  unsigned subscription = 0;
  Response response;
};

namespace {

// What the reply to a portal call needs in order to find its request again.
struct CallContext {
  // Valid only while the call has not been cancelled, because the destructor cancels pending calls
  // and their replies can arrive after the object is gone.
  PortalShortcuts* self;
  std::string path;  // the request path asked for
};

}  // namespace

// Tests for the portal by reading the version property of its shortcuts interface: any successful
// reply is enough, and the number is not looked at. found gets the bus on success and nullptr on
// failure, but is not called at all after a cancel. The probe drops its own bus reference right
// after found returns, so a receiver that keeps the bus must take one, as the constructor does.
void PortalShortcuts::probe(GCancellable* cancel, std::function<void(GDBusConnection* bus)> found) {
  auto* probe = new Probe{G_CANCELLABLE(g_object_ref(cancel)), std::move(found)};
  g_bus_get(
      G_BUS_TYPE_SESSION, cancel,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* probe = static_cast<Probe*>(data);
        GError* error = nullptr;
        probe->bus = g_bus_get_finish(result, &error);
        if (!probe->bus) {
          if (!cancelled(error)) probe->found(nullptr);
          g_error_free(error);
          delete probe;
          return;
        }
        g_dbus_connection_call(
            probe->bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, probe->cancel,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              auto* probe = static_cast<Probe*>(data);
              GError* error = nullptr;
              GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
              if (reply) {
                probe->found(probe->bus);
                g_variant_unref(reply);
              } else {
                if (!cancelled(error)) probe->found(nullptr);
                g_error_free(error);
              }
              delete probe;
            },
            probe);
      },
      probe);
}

// Subscribes to both key signals for the object's whole life, before there is any session. The
// subscriptions are not tied to a session or shortcut, so onShortcutSignal has to sort out which
// registration is meant.
PortalShortcuts::PortalShortcuts(GDBusConnection* bus)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), cancel_(g_cancellable_new()) {
  for (auto [signal, id] : {std::pair{"Activated", &activated_}, std::pair{"Deactivated", &deactivated_}}) {
    *id = g_dbus_connection_signal_subscribe(bus_, kPortalName, kShortcutsInterface, signal, kPortalPath,
                                             nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                             &PortalShortcuts::onShortcutSignal, this, nullptr);
  }
}

PortalShortcuts::~PortalShortcuts() {
  // Cancelling comes first: pending calls then end with a cancelled error, which onRequestAnswered
  // checks before it touches this object. Registrations still waiting are dropped without an
  // answer. The bus is released last because the unsubscribing and closing below still use it.
  g_cancellable_cancel(cancel_);
  g_dbus_connection_signal_unsubscribe(bus_, activated_);
  g_dbus_connection_signal_unsubscribe(bus_, deactivated_);
  for (auto& [path, request] : requests_) g_dbus_connection_signal_unsubscribe(bus_, request->subscription);
  for (auto& [keys, registration] : registrations_) {
    if (!registration->session.empty()) closeSession(registration->session);
  }
  g_object_unref(cancel_);
  g_object_unref(bus_);
}

std::string PortalShortcuts::nextToken() { return "elvane" + std::to_string(nextToken_++); }

// The portal names a request after the caller's unique bus name (without its
// ":", every "." made "_") and the handle_token it was given.
std::string PortalShortcuts::requestPath(const std::string& token) const {
  std::string sender = g_dbus_connection_get_unique_name(bus_);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// The Response signal is subscribed to before the call goes out, so an answer
// that comes at once is not missed.
void PortalShortcuts::call(const char* method, GVariant* parameters, const std::string& token,
                           Response response) {
  // The token must be the one placed in the parameters as handle_token; otherwise the subscription
  // would wait on a path the portal does not use.
  const std::string path = requestPath(token);
  auto request = std::make_unique<Request>();
  request->response = std::move(response);
  request->subscription = g_dbus_connection_signal_subscribe(bus_, kPortalName, kRequestInterface, "Response",
                                                             path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             &PortalShortcuts::onResponse, this, nullptr);
  requests_[path] = std::move(request);
  // The reply to the call only names the request; the actual result comes later in the Response
  // signal. The call consumes the floating parameters, so callers do not release them.
  g_dbus_connection_call(bus_, kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel_,
                         &PortalShortcuts::onRequestAnswered, new CallContext{this, path});
}

void PortalShortcuts::onRequestAnswered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CallContext> context(static_cast<CallContext*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // This test has to come before any use of context->self, which may already be destroyed when the
  // call was cancelled.
  if (cancelled(error)) {
    g_error_free(error);
    return;
  }
  PortalShortcuts* self = context->self;
  auto it = self->requests_.find(context->path);
  // The Response signal can overtake this reply. onResponse has then removed the request and run
  // its callback, and only the reply is left to release.
  if (it == self->requests_.end()) {
    if (error) g_error_free(error);
    unrefVariant(reply);
    return;
  }
  // No Response will follow a failed call, so the callback is run from here with null results,
  // which the callbacks must be able to take.
  if (!reply) {
    g_error_free(error);
    std::unique_ptr<Request> request = std::move(it->second);
    self->requests_.erase(it);
    g_dbus_connection_signal_unsubscribe(self->bus_, request->subscription);
    request->response(kCallFailed, nullptr);
    return;
  }
  // A portal older than handle tokens names the request itself: listen there.
  const char* handle = nullptr;
  // The handle is borrowed from the reply, so the reply may be released only after the last use of
  // it below.
  g_variant_get(reply, "(&o)", &handle);
  if (context->path != handle) {
    std::unique_ptr<Request> request = std::move(it->second);
    self->requests_.erase(it);
    g_dbus_connection_signal_unsubscribe(self->bus_, request->subscription);
    request->subscription = g_dbus_connection_signal_subscribe(
        self->bus_, kPortalName, kRequestInterface, "Response", handle, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &PortalShortcuts::onResponse, self, nullptr);
    self->requests_[handle] = std::move(request);
  }
  g_variant_unref(reply);
}

void PortalShortcuts::onResponse(GDBusConnection*, const char*, const char* path, const char*, const char*,
                                 GVariant* parameters, gpointer data) {
  auto* self = static_cast<PortalShortcuts*>(data);
  auto it = self->requests_.find(path);
  // A signal with an unexpected signature is ignored and the request keeps waiting.
  if (it == self->requests_.end() || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  std::unique_ptr<Request> request = std::move(it->second);
  // The request leaves the map before its callback runs, because the callback may start the next
  // call, as CreateSession's does through bind(), and so change requests_.
  self->requests_.erase(it);
  g_dbus_connection_signal_unsubscribe(self->bus_, request->subscription);
  std::uint32_t code = 0;
  GVariant* results = nullptr;
  // The "@" format returns results with a reference of its own, released after the callback; a
  // callback that wants to keep anything must copy it.
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  request->response(code, results);
  g_variant_unref(results);
}

// Returns null when the registration has been removed, which callbacks use to notice an
// unregistering while they waited. A new registration of the same keys gets a new id, so a late
// response for the old one is not taken for it.
PortalShortcuts::Registration* PortalShortcuts::find(int id) {
  for (auto& [keys, registration] : registrations_) {
    if (registration->id == id) return registration.get();
  }
  return nullptr;
}

// Bad accelerators and keys already taken are answered at once, before the function returns;
// otherwise the answer comes from finish(). The entry is stored before the portal is asked, so a
// second request for the same keys is refused even while the first is still waiting.
void PortalShortcuts::registerShortcut(const ShortcutBinding& binding, Handler handler, Answer answer) {
  auto parsed = parseAccelerator(binding.accelerator);
  if (auto* error = std::get_if<AcceleratorError>(&parsed))
    return answer(fail(kShortcutInvalid, error->message));
  const std::string keys = std::get<Accelerator>(parsed).keybinderText();
  if (registrations_.count(keys)) {
    return answer(fail(kShortcutAlreadyRegistered, alreadyRegisteredMessage(binding.accelerator)));
  }
  auto registration = std::make_unique<Registration>();
  registration->binding = binding;
  registration->id = nextId_++;
  registration->handler = std::move(handler);
  registration->answer = std::move(answer);
  // Read before the move below, which leaves the pointer empty.
  const int id = registration->id;
  registrations_.emplace(keys, std::move(registration));
  createSession(id);
}

// 1. CreateSession.
void PortalShortcuts::createSession(int id) {
  const std::string token = nextToken();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // A second token names the session, while the first one names the request and is also passed to
  // call().
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(nextToken().c_str()));
  call("CreateSession", g_variant_new("(a{sv})", &options), token,
       [this, id](std::uint32_t code, GVariant* results) {
         Registration* registration = find(id);
         if (!registration) return;
         std::string session = code == 0 ? textIn(results, "session_handle") : "";
         if (session.empty()) {
           finish(id, fail(kShortcutRefused, "The desktop opened no shortcut session for " +
                                                 registration->binding.accelerator));
           return;
         }
         // Stored before binding, so that a refusal, an unregistering or the destructor can close
         // the session while BindShortcuts is still under way.
         registration->session = session;
         bind(id, session);
       });
}

// 2. BindShortcuts, with the keys asked for as the preferred trigger.
void PortalShortcuts::bind(int id, const std::string& session) {
  // Both lookups here rely on the caller: the registration was found just before this call, and
  // registerShortcut has already parsed the same accelerator.
  Registration* registration = find(id);
  const ShortcutBinding& binding = registration->binding;
  const std::string trigger = std::get<Accelerator>(parseAccelerator(binding.accelerator)).portalTrigger();
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&properties, "{sv}", "description",
                        g_variant_new_string(binding.description.c_str()));
  g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(sa{sv})", binding.id.c_str(), &properties);
  const std::string token = nextToken();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  GVariant* parameters = g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &options);
  call("BindShortcuts", parameters, token, [this, id](std::uint32_t code, GVariant* results) {
    // 3. Bound when the answer lists our id.
    Registration* registration = find(id);
    if (!registration) return;
    GVariant* bound = code == 0 && results
                          ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))
                          : nullptr;
    // Stays unset when the answer does not list our id, which means refusal. Empty means bound but
    // without a description, so the text of the keys asked for is used instead. Otherwise it is
    // the desktop's own wording.
    std::optional<std::string> trigger;
    if (bound) {
      GVariantIter iter;
      g_variant_iter_init(&iter, bound);
      const char* shortcutId = nullptr;
      GVariant* properties = nullptr;
      // Each round borrows the id but gets a new reference to the properties, so the latter is
      // released every time, matched or not.
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &shortcutId, &properties)) {
        if (registration->binding.id == shortcutId) trigger = textIn(properties, "trigger_description");
        g_variant_unref(properties);
      }
      g_variant_unref(bound);
    }
    if (!trigger) {
      finish(id, fail(kShortcutRefused, "The desktop did not bind " + registration->binding.accelerator));
      return;
    }
    if (trigger->empty()) {
      trigger = std::get<Accelerator>(parseAccelerator(registration->binding.accelerator)).displayText();
    }
    registration->bound = true;
    finish(id, BoundShortcut{id, *trigger});
  });
}

// Answers the registration; a refused one is closed and forgotten.
void PortalShortcuts::finish(int id, Result<BoundShortcut> outcome) {
  Registration* registration = find(id);
  if (!registration) return;
  // The answer is moved out first because erasing a refused registration destroys it. It is called
  // last, when the maps are settled, so it may itself register the same keys again.
  Answer answer = std::move(registration->answer);
  if (!outcome) {
    if (!registration->session.empty()) closeSession(registration->session);
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
      if (it->second->id == id) {
        registrations_.erase(it);
        break;
      }
    }
  }
  if (answer) answer(std::move(outcome));
}

// Sends Close without waiting for a reply. No cancellable is passed, since the destructor calls
// this after cancelling cancel_.
void PortalShortcuts::closeSession(const std::string& session) {
  g_dbus_connection_call(bus_, kPortalName, session.c_str(), kSessionInterface, "Close", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// Does nothing when the accelerator does not parse or is not registered. If the desktop has not
// answered yet, the pending answer is discarded uncalled, and later responses no longer find the
// id.
void PortalShortcuts::unregisterShortcut(const std::string& accelerator) {
  auto parsed = parseAccelerator(accelerator);
  if (!std::holds_alternative<Accelerator>(parsed)) return;
  auto it = registrations_.find(std::get<Accelerator>(parsed).keybinderText());
  if (it == registrations_.end()) return;
  if (!it->second->session.empty()) closeSession(it->second->session);
  registrations_.erase(it);
}

void PortalShortcuts::onShortcutSignal(GDBusConnection*, const char*, const char*, const char*,
                                       const char* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<PortalShortcuts*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const char* session = nullptr;
  const char* shortcutId = nullptr;
  // Both texts are borrowed from parameters; the two nullptrs skip the timestamp and the options.
  g_variant_get(parameters, "(&o&sta{sv})", &session, &shortcutId, nullptr, nullptr);
  const std::string state = std::string(signal) == "Activated" ? "Pressed" : "Released";
  for (auto& [keys, registration] : self->registrations_) {
    // The session is compared as well as the id, because the id alone does not say which session a
    // signal belongs to.
    if (!registration->bound || registration->session != session || registration->binding.id != shortcutId)
      continue;
    // The handler may unregister: call a copy, after the lookup is done.
    Handler handler = registration->handler;
    ShortcutEvent event{registration->binding.accelerator, registration->id, state};
    handler(event);
    // Leave the loop at once: if the handler unregistered this shortcut, the iterator points to an
    // erased entry.
    return;
  }
}

}  // namespace elvane::host
