// The one place where the root of the user interface is made.
//
//   std::unique_ptr<ui::PageEventSink> root = makeRoot(loop, surface, platform, dataDirectory);
//   bridge.setSink(root.get());
//
// The root renders into the surface (on the page's Ready and whenever its
// state changes) and receives every page event. dataDirectory is where the
// root keeps its key-value file.
#pragma once

#include <memory>
#include <string>

#include "client/core/event_loop.h"
#include "client/core/platform.h"
#include "client/ui/page_protocol.h"

namespace elvane::host {

std::unique_ptr<ui::PageEventSink> makeRoot(EventLoop& loop, ui::PageSurface& surface, Platform& platform,
                                            const std::string& dataDirectory);

// The host's own check view (minimal_root_view.h), whatever makeRoot makes.
std::unique_ptr<ui::PageEventSink> makeHostCheckRoot(EventLoop& loop, ui::PageSurface& surface,
                                                     Platform& platform);

}  // namespace elvane::host
