// What the running copy does when a second launch hands over its arguments:
// show the main window, then focus it (failures ignored), then deliver the
// arguments' elvane: addresses as deep links, then their command
// (--quick-add, --search). Safe to call from the single-instance listener's
// thread: everything is posted to the UI loop, in that order.
#pragma once

#include <string>
#include <vector>

#include "client/core/event_loop.h"
#include "host/deep_links.h"
#include "host/launch_commands.h"
#include "host/main_window_ops.h"

namespace elvane::host {

void handleSecondLaunch(EventLoop& loop, MainWindowOps& window, DeepLinkService& deepLinks,
                        LaunchCommandService& commands, std::vector<std::string> arguments);

}  // namespace elvane::host
