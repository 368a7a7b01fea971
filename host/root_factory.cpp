#include "host/root_factory.h"

#include "host/minimal_root_view.h"

namespace elvane::host {

std::unique_ptr<ui::PageEventSink> makeRoot(EventLoop& loop, ui::PageSurface& surface, Platform& platform,
                                            const std::string& /*dataDirectory*/) {
  return makeHostCheckRoot(loop, surface, platform);
}

std::unique_ptr<ui::PageEventSink> makeHostCheckRoot(EventLoop& loop, ui::PageSurface& surface,
                                                     Platform& platform) {
  return std::make_unique<HostCheckView>(loop, surface, platform);
}

}  // namespace elvane::host
