/*
 * Turns a second launch into tasks on the UI loop. The tasks hold references, so window and
 * deepLinks must outlive them; the links are moved in.
 */
#include "host/second_launch.h"

#include <utility>

namespace elvane::host {

void handleSecondLaunch(EventLoop& loop, MainWindowOps& window, DeepLinkService& deepLinks,
                        std::vector<std::string> arguments) {
  loop.post([&window] { window.show(); });
  loop.post([&window] { window.focus(); });
  auto links = DeepLinkService::deepLinksIn(arguments);
  if (links.empty()) return;
  loop.post([&deepLinks, links = std::move(links)] { deepLinks.deliver(links); });
}

}  // namespace elvane::host
