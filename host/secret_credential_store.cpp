/*
 * Keeps credentials in the desktop keyring without blocking the caller. read(), write() and
 * remove() each allocate a Call and queue it to the Worker's thread, where begin() starts the
 * time-out and the first libsecret request. A libsecret callback either starts the next step or
 * ends in finish(), which posts the answer to the UI loop and deletes the Call. A write passes
 * three checks before it stores anything. On destruction the worker cancels and drains its calls,
 * and their answers are dropped.
 */
#include "host/secret_credential_store.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace elvane::host {
namespace {

// libsecret matches the schema name as well as the "key" attribute, so changing either would leave
// tokens already stored unfound. The schema is static because requests use it after this function
// returns.
const SecretSchema* tokenSchema() {
  static const SecretSchema schema = {
      "app.elvane.Desktop",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// The collection a Secret Service keeps in memory only, by its standard path and alias.
constexpr const char* kSessionCollectionPath = "/org/freedesktop/secrets/collection/session";
// The alias is looked up too, because a service may keep its in-memory collection under a path
// other than the standard one.
constexpr const char* kSessionAlias = "session";

// Without a session bus GLib would try to start one (dbus-launch); a client
// that finds none simply works without a keyring.
bool sessionBusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  // With XDG_RUNTIME_DIR=/run/user/1000 this looks for /run/user/1000/bus, the usual socket of a
  // user's session bus.
  std::string socket = std::string(runtime) + "/bus";
  return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

}  // namespace

// The worker thread: a GLib main loop of its own, on which every libsecret
// call starts and finishes. Answers are handed to the UI loop.
struct SecretCredentialStore::Worker {
  enum class Op { Read, Write, Remove };

  // One call under way. Owned by the worker's context until it finishes.
  struct Call {
    Worker* worker;
    Op op;
    std::string key;
    std::string value;
    // Only one of the two callbacks is set: readDone for Op::Read, writeDone for the other
    // operations.
    std::function<void(std::optional<std::string>)> readDone;
    std::function<void(bool)> writeDone;
    GCancellable* cancellable = nullptr;
    guint timeoutSource = 0;
    SecretService* service = nullptr;  // a write's service, once reached
    std::string defaultPath = {};      // a write's default collection
  };

  Worker(EventLoop& loop, std::chrono::milliseconds timeout) : loop(loop), timeout(timeout) {
    context = g_main_context_new();
    mainLoop = g_main_loop_new(context, FALSE);
    // Set before the thread starts and not changed afterwards, so begin() can read it without the
    // lock.
    available = sessionBusConfigured();
    thread = std::thread([this] {
      // Makes this context the thread's default, so that the asynchronous GLib calls begun here
      // also deliver their callbacks here.
      g_main_context_push_thread_default(context);
      g_main_loop_run(mainLoop);
      // Cancel what is still under way and let the cancellations finish.
      for (Call* call : calls) g_cancellable_cancel(call->cancellable);
      while (!calls.empty()) g_main_context_iteration(context, TRUE);
      // Calls queued after the quit still start (and end at once, stopping).
      while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
      g_main_context_pop_thread_default(context);
    });
  }

  // The order matters: stopping is set first so that no call finishing from now on posts an
  // answer, then the loop is told to quit, and the context is released only after the thread that
  // runs it has ended.
  ~Worker() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    // Quitting from inside the context means the loop is already running when it is told to stop;
    // a quit sent directly could come before g_main_loop_run and be lost.
    invoke([](Worker* w) { g_main_loop_quit(w->mainLoop); });
    thread.join();
    g_main_loop_unref(mainLoop);
    g_main_context_unref(context);
  }

  // Runs fn on the worker's thread.
  void invoke(void (*fn)(Worker*)) {
    struct Job {
      Worker* worker;
      void (*fn)(Worker*);
    };
    auto* job = new Job{this, fn};
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          j->fn(j->worker);
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
  }

  // Hands the call over to the worker thread, which owns it from here on. Calls are begun in turn
  // but not held back for one another, so a read started right after a write may be answered
  // before the write has stored its value.
  void start(Call* call) {
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Call*>(data);
          c->worker->begin(c);
          return G_SOURCE_REMOVE;
        },
        call, nullptr);
  }

  // On the worker thread.
  void begin(Call* call) {
    bool stop;
    {
      std::lock_guard lock(mutex);
      stop = stopping;
    }
    if (stop || !available) {
      // The call is not in calls yet and has no timer or cancellable, which finish() allows for.
      finish(call, std::nullopt, false);
      return;
    }
    calls.push_back(call);
    call->cancellable = g_cancellable_new();
    // One timer covers the whole call, not each step: with the default of 4000 ms, a write's three
    // checks and the store itself share those four seconds.
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Call*>(data);
          // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first to keep
          // finish() from looking up a source that is gone. The cancellation then reaches the
          // pending step's callback as an error, and that callback ends the call.
          c->timeoutSource = 0;
          g_cancellable_cancel(c->cancellable);
          return G_SOURCE_REMOVE;
        },
        call, nullptr);
    call->timeoutSource = g_source_attach(timer, context);
    g_source_unref(timer);

    switch (call->op) {
      case Op::Read:
        secret_password_lookup(tokenSchema(), call->cancellable, &Worker::lookedUp, call, "key",
                               call->key.c_str(), nullptr);
        break;
      case Op::Write:
        // First a check that cannot prompt: storing into a missing or locked
        // keyring would open a password dialog and wait for it.
        secret_service_get(SECRET_SERVICE_NONE, call->cancellable, &Worker::gotService, call);
        break;
      case Op::Remove:
        secret_password_clear(tokenSchema(), call->cancellable, &Worker::cleared, call, "key",
                              call->key.c_str(), nullptr);
        break;
    }
  }

  static void lookedUp(GObject*, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_finish(result, &error);
    std::optional<std::string> value;
    // A missing entry and a failed lookup both leave secret null, so the reader gets nullopt for
    // either.
    if (secret) value = std::string(secret);
    secret_password_free(secret);
    if (error) g_error_free(error);
    call->worker->finish(call, std::move(value), false);
  }

  // First step of a write: without a service there is nothing to store into, and the write reports
  // false.
  static void gotService(GObject*, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    call->service = secret_service_get_finish(result, &error);
    if (error) g_error_free(error);
    if (!call->service) {
      call->worker->finish(call, std::nullopt, false);
      return;
    }
    secret_collection_for_alias(call->service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                call->cancellable, &Worker::gotDefaultCollection, call);
  }

  static void gotDefaultCollection(GObject*, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_finish(result, &error);
    if (error) g_error_free(error);
    // No collection comes back when no default keyring exists; that case and a locked one end
    // here, since storing would prompt.
    bool usable = collection && !secret_collection_get_locked(collection);
    // The path is copied because the collection is released next, while the following step still
    // has to compare it.
    if (usable) call->defaultPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
    if (collection) g_object_unref(collection);
    // The in-memory collection forgets the token when the service ends: no better than none.
    if (!usable || call->defaultPath == kSessionCollectionPath) {
      call->worker->finish(call, std::nullopt, false);
      return;
    }
    secret_collection_for_alias(call->service, kSessionAlias, SECRET_COLLECTION_NONE, call->cancellable,
                                &Worker::gotSessionCollection, call);
  }

  static void gotSessionCollection(GObject*, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    SecretCollection* session = secret_collection_for_alias_finish(result, &error);
    if (error) g_error_free(error);
    // If the "session" alias leads to the same object path as the default collection, the default
    // is in memory only and the write is skipped. A failed lookup or an unset alias does not stop
    // the write.
    bool inMemory = session && call->defaultPath == g_dbus_proxy_get_object_path(G_DBUS_PROXY(session));
    if (session) g_object_unref(session);
    if (inMemory) {
      call->worker->finish(call, std::nullopt, false);
      return;
    }
    secret_password_store(tokenSchema(), SECRET_COLLECTION_DEFAULT, "Elvane API token", call->value.c_str(),
                          call->cancellable, &Worker::stored, call, "key", call->key.c_str(), nullptr);
  }

  static void stored(GObject*, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    gboolean ok = secret_password_store_finish(result, &error);
    if (error) g_error_free(error);
    call->worker->finish(call, std::nullopt, ok && !error);
  }

  static void cleared(GObject*, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    secret_password_clear_finish(result, &error);  // false also when nothing was stored
    // Success is judged by the error alone, so removing a key that was never stored reports true.
    bool ok = error == nullptr;
    if (error) g_error_free(error);
    call->worker->finish(call, std::nullopt, ok);
  }

  // Hands the answer to the UI loop and frees the call (worker thread).
  void finish(Call* call, std::optional<std::string> value, bool ok) {
    // The timer holds a bare pointer to the call, so it has to be destroyed before the call is
    // deleted. The id is zero when the timer has already fired or was never set.
    if (call->timeoutSource) {
      GSource* source = g_main_context_find_source_by_id(context, call->timeoutSource);
      if (source) g_source_destroy(source);
    }
    if (call->cancellable) g_object_unref(call->cancellable);
    if (call->service) g_object_unref(call->service);
    // The drain loop in the thread function waits for this list to become empty; a call that
    // begin() turned away is simply not found.
    std::erase(calls, call);
    bool stop;
    {
      std::lock_guard lock(mutex);
      stop = stopping;
    }
    // While stopping, the callback is not posted but destroyed unused together with the call
    // below.
    if (!stop) {
      if (call->op == Op::Read) {
        // The callback and the value move into the task, which therefore does not depend on the
        // call deleted below.
        loop.post([done = std::move(call->readDone), value = std::move(value)] {
          if (done) done(value);
        });
      } else {
        loop.post([done = std::move(call->writeDone), ok] {
          if (done) done(ok);
        });
      }
    }
    delete call;
  }

  EventLoop& loop;
  std::chrono::milliseconds timeout;
  GMainContext* context = nullptr;
  GMainLoop* mainLoop = nullptr;
  bool available = false;
  std::vector<Call*> calls;  // worker thread only
  // Guards stopping, which the destructor sets on its own thread while begin() and finish() read
  // it on the worker's.
  std::mutex mutex;
  bool stopping = false;
  std::thread thread;
};

SecretCredentialStore::SecretCredentialStore(EventLoop& loop, std::chrono::milliseconds timeout)
    : loop_(loop), worker_(std::make_unique<Worker>(loop, timeout)) {}

// Defined here because unique_ptr needs the complete Worker type to delete it; the header only
// declares it.
SecretCredentialStore::~SecretCredentialStore() = default;

void SecretCredentialStore::read(const std::string& key, ReadDone done) {
  // The raw pointer is released by finish(), which every path through the worker ends in.
  worker_->start(new Worker::Call{worker_.get(), Worker::Op::Read, key, "", std::move(done), {}});
}

void SecretCredentialStore::write(const std::string& key, const std::string& value, WriteDone done) {
  worker_->start(new Worker::Call{worker_.get(), Worker::Op::Write, key, value, {}, std::move(done)});
}

void SecretCredentialStore::remove(const std::string& key, WriteDone done) {
  worker_->start(new Worker::Call{worker_.get(), Worker::Op::Remove, key, "", {}, std::move(done)});
}

}  // namespace elvane::host
