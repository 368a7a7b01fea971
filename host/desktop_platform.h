// DesktopPlatform: the platform object of the desktop host.
//
//   kind                    "desktop"
//   oauthReturnUrl          "elvane://oauth-done"
//   openExternal            link rules, then the system's default application
//   onDeepLink              every deep link, once per address, in order
//   registerQuickAddHotkey  "CommandOrControl+Shift+Space" (id "quick-add",
//                           description "Quick add"): on "Pressed", post
//                           showing the main window, then (once showing worked)
//                           focusing it, and call the handler at once
//   quickAddShortcut        Bound with the desktop's trigger once the desktop
//                           has bound the keys, Unavailable once it could not
//   onLaunchCommand         every command of a launch (launch_commands.h)
//
// Completions run on the UI thread in a later loop turn, never inside the call.
// Everything here runs on the UI thread; the services it holds must outlive it.
#pragma once

#include <memory>

#include "client/core/event_loop.h"
#include "client/core/lifetime_guard.h"
#include "client/core/platform.h"
#include "host/deep_links.h"
#include "host/global_shortcuts.h"
#include "host/launch_commands.h"
#include "host/main_window_ops.h"
#include "host/url_opener.h"

namespace elvane::host {

inline constexpr char kQuickAddAccelerator[] = "CommandOrControl+Shift+Space";
inline constexpr char kQuickAddShortcutId[] = "quick-add";
inline constexpr char kQuickAddDescription[] = "Quick add";
inline constexpr char kOAuthReturnUrl[] = "elvane://oauth-done";

class DesktopPlatform final : public Platform {
 public:
  DesktopPlatform(EventLoop& loop, MainWindowOps& window, DeepLinkService& deepLinks,
                  GlobalShortcuts& shortcuts, UrlOpener& opener, LaunchCommandService& launchCommands);
  ~DesktopPlatform() override;

  std::string kind() const override { return "desktop"; }
  std::string oauthReturnUrl() const override { return kOAuthReturnUrl; }
  void openExternal(const std::string& url, Completion done) override;
  void onDeepLink(std::function<void(const std::string& url)> handler, Completion done) override;
  void registerQuickAddHotkey(std::function<void()> handler, Completion done) override;
  QuickAddShortcut quickAddShortcut() const override { return quickAddShortcut_; }
  void onLaunchCommand(std::function<void(const std::string& command)> handler, Completion done) override;

 private:
  void complete(Completion done, std::optional<std::string> error);
  void postShowThenFocus();

  EventLoop& loop_;
  MainWindowOps& window_;
  DeepLinkService& deepLinks_;
  GlobalShortcuts& shortcuts_;
  UrlOpener& opener_;
  LaunchCommandService& launchCommands_;
  QuickAddShortcut quickAddShortcut_;
  // Completions posted to the loop check this, so none runs after the platform is gone.
  LifetimeGuard guard_;
};

}  // namespace elvane::host
