/*
 * Renders whatever view_ holds at the time, or an empty fragment while none is set, which is why
 * show() stores the view before it loads the page.
 */
#include "tests/support/screen_host.h"

namespace elvane::ui {

ScreenHost::ScreenHost()
    : renderer_(loop_, page_, [this] { return view_ ? view_() : fragment(); }) {
  page_.connect(*this);
}

ScreenHost::ScreenHost(std::function<Node()> view) : ScreenHost() { show(std::move(view)); }

void ScreenHost::show(std::function<Node()> view) {
  view_ = std::move(view);
  page_.load();
  settle();
}

void ScreenHost::redraw() {
  renderer_.invalidate();
  settle();
}

void ScreenHost::handlePageEvent(const PageEvent& event) { renderer_.dispatch(event); }

}  // namespace elvane::ui
