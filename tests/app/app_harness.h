// A signed-in (or signed-out) root on a test page, against a scripted Elvane
// server on 127.0.0.1, with in-memory key-value and credential stores and a
// platform that records what the root registers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/app/root.h"
#include "client/core/http_client.h"
#include "client/core/json.h"
#include "client/core/platform.h"
#include "tests/support/loopback_server.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/memory_key_value_store.h"
#include "tests/support/test_loop.h"
#include "tests/support/test_page.h"

namespace elvane::app::testing {

// Calls each done callback before the method returns, with nullopt for success and a message for a
// refusal. The handlers it is given are kept in public fields, so a test can fire a hotkey, link
// or launch command itself.
class RecordingPlatform final : public Platform {
 public:
  std::string kind() const override { return "desktop"; }
  std::string oauthReturnUrl() const override { return "elvane://oauth-done"; }
  void openExternal(const std::string& url, Completion done) override {
    opened.push_back(url);
    done(std::nullopt);
  }
  void onDeepLink(std::function<void(const std::string&)> handler, Completion done) override {
    deepLinkHandlers.push_back(std::move(handler));
    done(std::nullopt);
  }
  void registerQuickAddHotkey(std::function<void()> handler, Completion done) override {
    // Like the host: the first registration stays, a second one is refused.
    if (hotkey) return done("HotKey already registered: CommandOrControl+Shift+Space");
    hotkey = std::move(handler);
    done(std::nullopt);
  }

  QuickAddShortcut quickAddShortcut() const override { return shortcut; }
  void onLaunchCommand(std::function<void(const std::string&)> handler, Completion done) override {
    launchCommandHandlers.push_back(std::move(handler));
    done(std::nullopt);
  }

  void deliverDeepLink(const std::string& url) {
    for (auto& handler : deepLinkHandlers) handler(url);
  }

  // Empty until a root registers one. Calling an empty std::function throws, so fire it only after
  // the root has started.
  std::function<void()> hotkey;
  std::vector<std::function<void(const std::string&)>> deepLinkHandlers;
  std::vector<std::function<void(const std::string&)>> launchCommandHandlers;
  std::vector<std::string> opened;
  QuickAddShortcut shortcut;
};

// A scripted answer with a status and a JSON body.
inline elvane::testing::LoopbackServer::Answer reply(int status, std::string body) {
  elvane::testing::LoopbackServer::Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

// 2026-03-03T10:00:00Z, a Tuesday.
inline constexpr std::int64_t kNow = 1772532000000;

// has_more is false, so a reader of the feed has the whole of it after one page.
inline Json syncPage(Json changes, const std::string& cursor = "c1") {
  return Json{{"changes", std::move(changes)}, {"next_cursor", cursor}, {"has_more", false}};
}

inline Json upsert(const std::string& type, Json data) {
  // The id is copied out before data is moved into the result. Without an "id" in data it becomes
  // the empty string.
  std::string id = data.value("id", "");
  return Json{{"entity_type", type}, {"id", id}, {"op", "upsert"}, {"data", std::move(data)}};
}

// Scripts the server on construction but makes no root, so a test can replace answers, stores or
// the keyring first. Then call start or startSignedOut, and wait with runUntil or untilLive before
// checking what the page shows.
class AppHarness {
 public:
  AppHarness() {
    scriptDefaults();
    page.connect(rootSink);
  }
  ~AppHarness() {
    // The root was handed the client and the stores, so it goes before any of them.
    root.reset();
    http.reset();  // closes the connections first, so the server stops at once
    server.stop();
  }

  // A minimal Elvane server: me, settings, empty agenda and writes, one sync
  // page (changes), and a live stream that says "ready" and stays open.
  void scriptDefaults(Json changes = Json::array()) {
    // The token is not looked at: any Authorization header gets this answer. A test that needs a
    // refusal scripts the route again.
    server.answer(
        "GET", "/v1/me",
        reply(200, Json{{"user",
                         {{"display_name", "Ada"}, {"timezone", "Europe/Berlin"}, {"quiet_hours", nullptr}}},
                        {"scopes", {"read", "write"}}}
                       .dump()));
    server.answer(
        "GET", "/v1/notification-settings",
        reply(200, Json{{"ntfy", nullptr},
                        {"digest", {{"enabled", false}, {"time", "07:00"}, {"send_when_empty", false}}}}
                       .dump()));
    server.answer("GET", "/v1/events", reply(200, R"({"items":[]})"));
    server.answer("GET", "/v1/writes", reply(200, R"({"items":[]})"));
    server.answer("GET", "/v1/accounts", reply(200, R"({"items":[]})"));
    setSyncChanges(std::move(changes));
    // One call serves the whole stream: it writes the ready event, then stays in the loop until
    // the client is gone (false) or keepStreaming ends it (done, then true).
    server.handle("GET", "/v1/stream", [this](const elvane::testing::LoopbackServer::Request&, elvane::testing::LoopbackServer::Response& res) {
      res.setChunkedContentProvider("text/event-stream", [this](std::size_t, elvane::testing::LoopbackServer::Sink& sink) {
        // The blank line ends the event; without it a reader of server-sent events would keep
        // waiting for more fields.
        std::string ready = "event: ready\ndata: {}\n\n";
        sink.write(ready.data(), ready.size());
        while (server.keepStreaming(std::chrono::milliseconds(20))) {
          if (!sink.isWritable()) return false;
        }
        sink.done();
        return true;
      });
    });
  }

  // The same page answers whatever cursor the request carries.
  void setSyncChanges(Json changes) {
    server.answer("GET", "/v1/sync", reply(200, syncPage(std::move(changes)).dump()));
  }

  // Makes the root; with a stored token it opens the shell at once.
  void start(std::optional<std::string> storedToken = "elvane_test") {
    // With nullopt the credential store is left as it is, but the server address is still stored.
    // Both must be in place before makeRoot, since the root looks for them as it starts.
    if (storedToken) credentials.secrets()["elvane.token"] = *storedToken;
    storage.set("elvane.url", server.baseUrl());
    makeRoot();
  }
  // Stores neither address nor token, so the sign-in form falls back to defaultBaseUrl.
  void startSignedOut() { makeRoot(); }

  // Can run again over the same stores to play a restart. Reset root first: the assignment would
  // otherwise build the new root while the old one is still alive.
  void makeRoot() {
    root = std::make_unique<Root>(loop, page, platform,
                                  Root::Options{.http = *http,
                                                .storage = &storage,
                                                .credentials = credentialStore,
                                                .defaultBaseUrl = "http://127.0.0.1:8787",
                                                .now = [] { return kNow; },
                                                .systemTimeZone = "UTC",
                                                .streamOptions = {}});
    // Loaded only once root is set, because rootSink drops events while there is none.
    page.load();
    loop.runPending();
  }

  bool runUntil(const std::function<bool()>& pred) {
    // Pending work runs before each check, so pred sees the state after the callbacks that were
    // already due.
    return loop.runUntil([&] {
      loop.runPending();
      return pred();
    });
  }
  // Runs until the shell's status line reads "live" and the page shows it.
  bool untilLive() {
    return runUntil(
        [&] { return shell() && shell()->store().getState().status == "live" && statusText() == "live"; });
  }
  // Gives an empty string when the page has no status element, so a missing line never compares
  // equal to "live".
  std::string statusText() const {
    const ui::DomNode* status = page.find(ui::TestPage::Query::cls("status"));
    return status ? status->textContent() : "";
  }
  Shell* shell() { return root ? root->shell() : nullptr; }
  std::vector<std::string> navigationLabels() const {
    std::vector<std::string> labels;
    const ui::DomNode* nav = page.find(ui::TestPage::Query::tag("nav"));
    if (!nav) return labels;
    for (const auto& child : nav->children) {
      if (child->tag == "button") labels.push_back(child->textContent());
    }
    return labels;
  }

  // The page is connected once, while the root comes and goes, so the pointer is looked up again
  // for each event.
  struct Sink final : ui::PageEventSink {
    explicit Sink(AppHarness& h) : harness(h) {}
    void handlePageEvent(const ui::PageEvent& e) override {
      if (harness.root) harness.root->handlePageEvent(e);
    }
    AppHarness& harness;
  };

  elvane::testing::LoopbackServer server;
  // Declared before the client and the credential store because both are built from it.
  TestLoop loop;
  std::unique_ptr<HttpClient> http = std::make_unique<HttpClient>(loop);
  MemoryKeyValueStore storage;
  MemoryCredentialStore credentials{loop};
  // Point it at another store before makeRoot, which passes it on. start still writes its token
  // into credentials, whatever this points to.
  CredentialStore* credentialStore = &credentials;  // what the root is given
  RecordingPlatform platform;
  ui::TestPage page;
  Sink rootSink{*this};
  std::unique_ptr<Root> root;
};

}  // namespace elvane::app::testing
