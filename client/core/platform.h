// Platform: what the user interface may ask of the desktop host.
//
// The host implements it (host/), the root and the shell use it (client/app/).
// Every operation completes asynchronously on the UI thread: `done` receives
// nothing on success or the host's error text ("Not allowed to open url …",
// "HotKey already registered: CommandOrControl+Shift+Space").
//
//   platform.openExternal("https://example.com/", [](std::optional<std::string> error) { … });
//   platform.onDeepLink([this](const std::string& url) { handleReturn(url); }, ignore);
//   platform.registerQuickAddHotkey([this] { openQuickAdd(); }, ignore);
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace elvane {

class Platform {
 public:
  // nullopt: the operation succeeded; otherwise the host's error text.
  using Completion = std::function<void(std::optional<std::string> error)>;

  virtual ~Platform() = default;

  // "desktop".
  virtual std::string kind() const = 0;

  // "elvane://oauth-done": where a browser sign-in returns to.
  virtual std::string oauthReturnUrl() const = 0;

  // Opens url outside the window with the system's default application.
  virtual void openExternal(const std::string& url, Completion done) = 0;

  // From now on, calls handler with every deep link the host receives, in order.
  virtual void onDeepLink(std::function<void(const std::string& url)> handler, Completion done) = 0;

  // Makes "CommandOrControl+Shift+Space" a system-wide shortcut: when pressed it
  // shows and focuses the main window, then calls handler.
  virtual void registerQuickAddHotkey(std::function<void()> handler, Completion done) = 0;
};

}  // namespace elvane
