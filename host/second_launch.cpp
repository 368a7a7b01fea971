/*
 * Turns a second launch's arguments into two to four tasks on the event loop, parsing them on the
 * calling thread.
 */
#include "host/second_launch.h"

#include <utility>

namespace elvane::host {

void handleSecondLaunch(EventLoop& loop, MainWindowOps& window, DeepLinkService& deepLinks,
                        LaunchCommandService& commands, std::vector<std::string> arguments) {
  // The tasks hold references, so the window and both services must outlive them.
  loop.post([&window] { window.show(); });
  loop.post([&window] { window.focus(); });
  auto links = DeepLinkService::deepLinksIn(arguments);
  if (!links.empty()) loop.post([&deepLinks, links = std::move(links)] { deepLinks.deliver(links); });
  if (auto command = LaunchCommandService::commandIn(arguments)) {
    loop.post([&commands, command] { commands.deliver(command); });
  }
}

}  // namespace elvane::host
