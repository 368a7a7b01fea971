// The one place where the root of the user interface is made.
//
//   std::unique_ptr<ui::PageEventSink> root = makeRoot(loop, surface, platform, late, dataDirectory);
//   bridge.setSink(root.get());
//
// The root renders into the surface (on the page's Ready and whenever its
// state changes) and receives every page event. It owns what the signed-in
// application needs from the machine: the HTTP client (one network thread),
// the key-value file "state.json" in dataDirectory (the server address and
// the sync cursor), and the keyring through libsecret (the API token), which
// is reached only once `late` has run: the root's first render (before it
// knows the token) is what the first frame shows.
//
// defaultBaseUrl is the server shown at the first sign-in: the environment
// variable ELVANE_DEFAULT_SERVER when set, else the local server's address.
#pragma once

#include <memory>
#include <string>

#include "client/core/event_loop.h"
#include "client/core/platform.h"
#include "client/ui/page_protocol.h"
#include "host/late_start.h"

namespace elvane::host {

// "http://127.0.0.1:8787": where the local Elvane server listens by default.
inline constexpr const char* kLocalServerAddress = "http://127.0.0.1:8787";

// ELVANE_DEFAULT_SERVER when set and not empty, else kLocalServerAddress.
std::string defaultServerAddress();

std::unique_ptr<ui::PageEventSink> makeRoot(EventLoop& loop, ui::PageSurface& surface, Platform& platform,
                                            LateStart& late, const std::string& dataDirectory,
                                            const std::string& defaultBaseUrl = defaultServerAddress());

// The host's own check view (minimal_root_view.h), whatever makeRoot makes.
std::unique_ptr<ui::PageEventSink> makeHostCheckRoot(EventLoop& loop, ui::PageSurface& surface,
                                                     Platform& platform);

}  // namespace elvane::host
