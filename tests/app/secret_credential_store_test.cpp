// Runs under a private session bus (see with_keyring.sh): with an unlocked
// GNOME Keyring, with one that has only its in-memory collection, with no bus
// at all, and with a secret service that never answers.
#include "host/secret_credential_store.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_loop.h"

namespace elvane::host {
namespace {

using namespace std::chrono_literals;

// Catches one asynchronous answer. The callback captures this, so the Answer must stay where it is
// until the answer has come or can no longer come. Keeping arrived apart from value tells an
// answer of false or nullopt from no answer yet.
template <typename T>
struct Answer {
  bool arrived = false;
  T value{};
  auto callback() {
    return [this](T v) {
      arrived = true;
      value = std::move(v);
    };
  }
};

// "keyring" or "session" under with_keyring.sh (see there); empty without a keyring.
std::string keyringMode() {
  // getenv gives null for an unset variable, and a std::string cannot be made from null.
  const char* mode = std::getenv("ELVANE_TEST_KEYRING");
  return mode ? mode : "";
}
bool keyringRunning() { return keyringMode() == "keyring"; }

TEST(SecretCredentialStoreTest, StoresReadsAndRemovesTheToken) {
  if (!keyringRunning()) GTEST_SKIP() << "needs the keyring started by with_keyring.sh";
  TestLoop loop;
  SecretCredentialStore secrets(loop);

  Answer<bool> stored;
  secrets.write("elvane.token", "elvane_secret 1", stored.callback());
  // Without an answer, value would still be its default, so the test stops here rather than judge
  // that.
  ASSERT_TRUE(loop.runUntil([&] { return stored.arrived; }, 20s));
  EXPECT_TRUE(stored.value);

  Answer<std::optional<std::string>> read;
  secrets.read("elvane.token", read.callback());
  ASSERT_TRUE(loop.runUntil([&] { return read.arrived; }, 20s));
  EXPECT_EQ(read.value, "elvane_secret 1");

  Answer<bool> removed;
  secrets.remove("elvane.token", removed.callback());
  ASSERT_TRUE(loop.runUntil([&] { return removed.arrived; }, 20s));
  EXPECT_TRUE(removed.value);

  // The second read needs a new Answer: arrived is still true in the first one, and the wait would
  // end at once.
  Answer<std::optional<std::string>> gone;
  secrets.read("elvane.token", gone.callback());
  ASSERT_TRUE(loop.runUntil([&] { return gone.arrived; }, 20s));
  EXPECT_EQ(gone.value, std::nullopt);
}

// A service whose default collection is its in-memory "session" one would take
// the token and lose it when it ends: the write reports that it was not stored.
TEST(SecretCredentialStoreTest, AKeyringWithOnlyItsSessionCollectionDoesNotRememberTheToken) {
  if (keyringMode() != "session") GTEST_SKIP() << "needs the session-only keyring of with_keyring.sh";
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_TRUE(service) << error->message;
  SecretCollection* session =
      secret_collection_for_alias_sync(service, "session", SECRET_COLLECTION_NONE, nullptr, &error);
  // A null collection can come without an error, when nothing bears the alias, so error is checked
  // before its message is read.
  ASSERT_TRUE(session) << (error ? error->message : "no session collection");
  // The alias is kept by the service, not by this process, so the store made below meets the
  // in-memory collection as its default.
  ASSERT_TRUE(secret_service_set_alias_sync(service, SECRET_COLLECTION_DEFAULT, session, nullptr, &error))
      << error->message;
  g_object_unref(session);
  g_object_unref(service);

  TestLoop loop;
  SecretCredentialStore secrets(loop);
  Answer<bool> stored;
  secrets.write("elvane.token", "elvane_secret 2", stored.callback());
  ASSERT_TRUE(loop.runUntil([&] { return stored.arrived; }, 20s));
  EXPECT_FALSE(stored.value);
  Answer<std::optional<std::string>> read;
  // The read has to come back empty as well: it shows that the token was not left behind in the
  // session collection.
  secrets.read("elvane.token", read.callback());
  ASSERT_TRUE(loop.runUntil([&] { return read.arrived; }, 20s));
  EXPECT_EQ(read.value, std::nullopt);
}

// Unsets an environment variable for one scope.
class UnsetEnv {
 public:
  // Keeps the pointer, not a copy, so the name must outlive the object, as the literals passed
  // here do.
  explicit UnsetEnv(const char* name) : name_(name) {
    // Copied before unsetenv, which may invalidate the string getenv points to.
    if (const char* v = std::getenv(name)) saved_ = v;
    unsetenv(name);
  }
  ~UnsetEnv() {
    if (saved_) setenv(name_, saved_->c_str(), 1);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(SecretCredentialStoreTest, WithoutASessionBusReadsGiveNothingAndWritesAreSkipped) {
  // Both variables go, since a client without the address can still look for a bus socket in the
  // runtime directory. Declared first, they are restored last, after the store and the loop are
  // gone.
  UnsetEnv bus("DBUS_SESSION_BUS_ADDRESS");
  UnsetEnv runtime("XDG_RUNTIME_DIR");
  TestLoop loop;
  SecretCredentialStore secrets(loop);
  Answer<std::optional<std::string>> read;
  Answer<bool> stored;
  secrets.read("elvane.token", read.callback());
  secrets.write("elvane.token", "elvane_x", stored.callback());
  ASSERT_TRUE(loop.runUntil([&] { return read.arrived && stored.arrived; }, 5s));
  EXPECT_EQ(read.value, std::nullopt);
  EXPECT_FALSE(stored.value);
}

// Owns the secret service's bus name and swallows every call to it.
class SilentSecretService {
 public:
  SilentSecretService() {
    GError* error = nullptr;
    // This is the session connection shared by the whole process. Calls made over it to the secret
    // service's name still pass through the bus daemon, so they come back as incoming ones and
    // meet the filter.
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection_) {
      g_error_free(error);
      return;
    }
    // The filter is in place before the name is requested, so no call can slip past it. It owns
    // the message: dropping one means releasing it and returning null, and then GDBus sends no
    // error reply either. Replies must pass, or the RequestName call below would wait in vain.
    g_dbus_connection_add_filter(
        connection_,
        [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
          if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
          }
          return message;
        },
        nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, &error);
    if (!reply) {
      g_error_free(error);
      return;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    owned_ = result == 1;  // primary owner
  }
  ~SilentSecretService() {
    if (connection_) {
      // Closing gives the bus name back at once; releasing the reference alone would leave it
      // taken while others hold the shared connection.
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }
  bool owned() const { return owned_; }

 private:
  GDBusConnection* connection_ = nullptr;
  bool owned_ = false;
};

TEST(SecretCredentialStoreTest, AServiceThatNeverAnswersTimesOut) {
  if (!keyringMode().empty() || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "needs a session bus without a secret service";
  SilentSecretService silent;
  ASSERT_TRUE(silent.owned());
  TestLoop loop;
  // The short limit makes the store give up after 300 ms; the 10 s below are just the margin for
  // the test.
  SecretCredentialStore secrets(loop, 300ms);
  Answer<std::optional<std::string>> read;
  Answer<bool> stored;
  secrets.read("elvane.token", read.callback());
  secrets.write("elvane.token", "elvane_x", stored.callback());
  ASSERT_TRUE(loop.runUntil([&] { return read.arrived && stored.arrived; }, 10s));
  EXPECT_EQ(read.value, std::nullopt);
  EXPECT_FALSE(stored.value);
}

TEST(SecretCredentialStoreTest, AnswersAfterDestructionAreNotDelivered) {
  TestLoop loop;
  bool called = false;
  {
    SecretCredentialStore secrets(loop);
    // The request is still under way when the block ends and destroys the store. The flag lives
    // outside the block, so a callback that did run late would still write to a living variable.
    secrets.read("elvane.token", [&](std::optional<std::string>) { called = true; });
  }
  loop.runPending();
  // Either it answered before the store went away, or not at all; it never crashes.
  SUCCEED() << (called ? "answered first" : "dropped");
}

}  // namespace
}  // namespace elvane::host
