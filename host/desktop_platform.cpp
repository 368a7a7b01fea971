#include "host/desktop_platform.h"

#include <utility>

#include "host/link_rules.h"

namespace elvane::host {

DesktopPlatform::DesktopPlatform(EventLoop& loop, MainWindowOps& window, DeepLinkService& deepLinks,
                                 GlobalShortcuts& shortcuts, UrlOpener& opener)
    : loop_(loop), window_(window), deepLinks_(deepLinks), shortcuts_(shortcuts), opener_(opener) {}

DesktopPlatform::~DesktopPlatform() { *alive_ = false; }

void DesktopPlatform::complete(Completion done, std::optional<std::string> error) {
  if (!done) return;
  std::weak_ptr<bool> alive = alive_;
  loop_.post([alive, done = std::move(done), error = std::move(error)]() mutable {
    auto still = alive.lock();
    if (!still || !*still) return;
    done(std::move(error));
  });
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
  auto error = shortcuts_.registerShortcut(kQuickAddAccelerator,
                                           [this, handler = std::move(handler)](const ShortcutEvent& event) {
                                             if (event.state != "Pressed") return;
                                             if (window_.show()) window_.focus();
                                             handler();
                                           });
  complete(std::move(done), std::move(error));
}

}  // namespace elvane::host
