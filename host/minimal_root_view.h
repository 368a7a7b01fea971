// HostCheckView: a small root view rendered from C++, so the window, the
// page runtime and the bridge can be seen working on their own.
//
// It shows the title "Elvane" and a line of text; clicking the line changes
// it (and then focuses the field below). Typing in the field is echoed;
// Escape empties it. It also registers the quick-add shortcut and two deep-link handlers and
// lists what reaches them, and shows the last window-wide key command, so the
// host's services can be watched from the page.
//
//   auto view = std::make_unique<HostCheckView>(loop, surface, platform);
//   bridge.setSink(view.get());   // renders on the page's Ready
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/core/event_loop.h"
#include "client/core/lifetime_guard.h"
#include "client/core/platform.h"
#include "client/ui/page_protocol.h"

namespace elvane::host {

class HostCheckView final : public ui::PageEventSink {
 public:
  HostCheckView(EventLoop& loop, ui::PageSurface& surface, Platform& platform);
  ~HostCheckView() override;
  HostCheckView(const HostCheckView&) = delete;
  HostCheckView& operator=(const HostCheckView&) = delete;

  void handlePageEvent(const ui::PageEvent& event) override;

  // The HTML of the current state.
  std::string html() const;

 private:
  void render();

  ui::PageSurface& surface_;
  Platform& platform_;
  int clicks_ = 0;
  int quickAddPresses_ = 0;
  std::string lastCommand_;
  std::string typed_;
  int fieldRevision_ = 0;               // raised when C++ empties the field on purpose
  std::vector<std::string> deepLinks_;  // "first: …" / "second: …", in arrival order
  std::vector<std::string> problems_;
  LifetimeGuard guard_;
};

}  // namespace elvane::host
