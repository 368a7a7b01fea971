#include "host/desktop_platform.h"

#include <utility>

#include "host/link_rules.h"

namespace elvane::host {

DesktopPlatform::DesktopPlatform(EventLoop& loop, MainWindowOps& window, DeepLinkService& deepLinks,
                                 GlobalShortcuts& shortcuts, UrlOpener& opener,
                                 LaunchCommandService& launchCommands)
    : loop_(loop),
      window_(window),
      deepLinks_(deepLinks),
      shortcuts_(shortcuts),
      opener_(opener),
      launchCommands_(launchCommands) {}

DesktopPlatform::~DesktopPlatform() = default;

void DesktopPlatform::complete(Completion done, std::optional<std::string> error) {
  if (!done) return;
  loop_.post(guard_.wrap([done = std::move(done), error = std::move(error)]() mutable { done(std::move(error)); }));
}

// Window operations go through the loop like those of the tray and of a second
// launch, so operations from every source run one at a time in posting order.
// Focus is asked for only once showing has worked.
void DesktopPlatform::postShowThenFocus() {
  loop_.post(guard_.wrap([this] {
    if (!window_.show()) return;
    loop_.post(guard_.wrap([this] { window_.focus(); }));
  }));
}

void DesktopPlatform::openExternal(const std::string& url, Completion done) {
  if (!isAllowedToOpen(url)) {
    complete(std::move(done), notAllowedToOpenMessage(url));
    return;
  }
  complete(std::move(done), opener_.open(url));
}

void DesktopPlatform::onDeepLink(std::function<void(const std::string& url)> handler, Completion done) {
  deepLinks_.listen([handler = std::move(handler)](const std::vector<std::string>& urls) {
    for (const auto& url : urls) handler(url);
  });
  complete(std::move(done), std::nullopt);
}

void DesktopPlatform::registerQuickAddHotkey(std::function<void()> handler, Completion done) {
  auto onKeys = [this, handler = std::move(handler)](const ShortcutEvent& event) {
    if (event.state != "Pressed") return;
    postShowThenFocus();
    handler();
  };
  // The desktop may answer much later (after asking its user); the answer is
  // dropped when the platform is gone by then.
  auto answered = guard_.wrap([this, done = std::move(done)](Result<BoundShortcut> bound) mutable {
    if (bound) {
      quickAddShortcut_ = {QuickAddShortcut::State::Bound, bound->trigger};
      return complete(std::move(done), std::nullopt);
    }
    if (bound.error().code != kShortcutAlreadyRegistered)
      quickAddShortcut_ = {QuickAddShortcut::State::Unavailable, ""};
    complete(std::move(done), bound.error().message);
  });
  shortcuts_.registerShortcut({kQuickAddShortcutId, kQuickAddDescription, kQuickAddAccelerator},
                              std::move(onKeys), std::move(answered));
}

void DesktopPlatform::onLaunchCommand(std::function<void(const std::string& command)> handler,
                                      Completion done) {
  launchCommands_.listen(std::move(handler));
  complete(std::move(done), std::nullopt);
}

}  // namespace elvane::host
