// The elvane program: assembles the host from its services, opens the main
// window with the embedded page and runs the event loop until the program
// ends.
//
//   int main(int argc, char** argv) { return elvane::host::runHost(argc, argv); }
//
// Start-up, in order (the steps are marked in Host::run):
//   1. the single-instance lock: a second launch hands its arguments to the
//      running copy and ends with status 0;
//   2. deep links: a first launch's elvane: arguments are the current links;
//   3. opening addresses, through the desktop's default applications;
//   4. global shortcuts, none until the page registers its own;
//   5. the event loop and the main window with the page. Once the page's
//      first frame is on screen (or after 3 s without one) the late start
//      runs: the set-up step that creates the tray, the choice of the global
//      shortcut's route and the keyring; the network stack starts with the
//      first request after that.
// Exit statuses: 0 after Quit in the tray, after the main window was closed,
// and for a second launch that handed over; 101 after a fatal start-up
// failure, whose message goes to standard error: "error while running Elvane: "
// and the error (no display), "Failed to setup app: " and the error (window or
// tray), or "window icon" (the program carries no default window icon).
//
// The switches: --automation (or ELVANE_AUTOMATION=1) lets WebDriver
// (WebKitWebDriver) drive the window; --quick-add and --search open that
// overlay (launch_commands.h), in the running copy when there is one. Other
// arguments are not read here; a second launch forwards them all. ELVANE_ROOT=host-check shows the host's own
// check view instead of the application.
//
// A build configured with -DELVANE_DEV_ASSETS=ON serves the page from the files
// of ELVANE_ASSET_DIR when it is set, a folder laid out like the page's origin
// (index.html, assets/runtime.js, assets/theme.css); build/<tree>/host/page is
// one, refreshed by `cmake --build <tree> --target elvane_page_assets` without
// compiling anything. Release builds always serve the embedded copies.
#pragma once

#include <string>
#include <vector>

namespace elvane::host {

inline constexpr int kExitFatal = 101;

struct HostOptions {
  bool automation = false;
  bool hostCheckRoot = false;
};

// Reads the switches from the arguments (program path first) and the environment.
HostOptions readHostOptions(const std::vector<std::string>& arguments);

int runHost(int argc, char** argv);

}  // namespace elvane::host
