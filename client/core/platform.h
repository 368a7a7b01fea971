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
//   if (platform.quickAddShortcut().state == QuickAddShortcut::State::Unavailable) …
//   platform.onLaunchCommand([this](const std::string& command) { handleCommand(command); }, ignore);
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace elvane {

// The system-wide quick-add shortcut, as far as the host knows it.
struct QuickAddShortcut {
  enum class State {
    Unknown,      // not registered yet, or the desktop has not answered
    Bound,        // pressing `trigger` anywhere opens quick add
    Unavailable,  // this desktop offers no way, or it declined the keys
  };
  State state = State::Unknown;
  std::string trigger;  // Bound: the keys as the desktop shows them, "Ctrl+Shift+Space"

  bool operator==(const QuickAddShortcut&) const = default;
};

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
  // The links the program was started with go to the first handler, at once.
  virtual void onDeepLink(std::function<void(const std::string& url)> handler, Completion done) = 0;

  // Makes "CommandOrControl+Shift+Space" a system-wide shortcut: when pressed it
  // shows and focuses the main window, then calls handler.
  virtual void registerQuickAddHotkey(std::function<void()> handler, Completion done) = 0;

  // What became of the quick-add shortcut: Unknown until the desktop has
  // answered the registration; a refused second registration changes nothing.
  virtual QuickAddShortcut quickAddShortcut() const = 0;

  // From now on, calls handler with every command that a launch of the program
  // asks of the window ("quick-add" for `elvane --quick-add`, "search" for
  // `elvane --search`), after the host has brought the window forward. A
  // command asked for before any handler was given (the program's own start)
  // is kept, the latest one only, and handed to the first handler.
  virtual void onLaunchCommand(std::function<void(const std::string& command)> handler, Completion done) = 0;
};

}  // namespace elvane
