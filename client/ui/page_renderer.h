// PageRenderer: shows one view function on the page and routes the page's
// events to the handlers of the latest render.
//
// Rendering is coalesced: invalidate() marks the page dirty and schedules one
// render in a later loop turn, however many times it is called before then.
// Every handled event invalidates too, so a screen's local state shows after
// each click or keystroke without the screen asking.
//
// The page is sent what changed. A view marks the window's regions
// (Node::region: the navigation, the main area, the panel, an overlay, the
// status line); a scheduled render is sent
// 1. whole, when anything outside the regions changed (or it is the first);
// 2. else as the content of each region that changed, one message each;
// 3. not at all when nothing changed (a key the screen ignored costs the page
//    nothing).
// renderNow() always sends the whole page.
//
//   PageRenderer renderer(loop, surface, [this] { return view(); });
//   renderer.invalidate();                      // state changed
//   renderer.dispatch(event);                   // from PageEventSink::handlePageEvent
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/core/event_loop.h"
#include "client/ui/handler_table.h"
#include "client/core/lifetime_guard.h"
#include "client/ui/page_protocol.h"
#include "client/ui/view.h"

namespace elvane::ui {

class PageRenderer {
 public:
  using View = std::function<Node()>;

  PageRenderer(EventLoop& loop, PageSurface& surface, View view);
  PageRenderer(const PageRenderer&) = delete;
  PageRenderer& operator=(const PageRenderer&) = delete;

  // Schedules one render in a later loop turn (no-op while one is scheduled).
  void invalidate();

  // Renders at once and sends the HTML to the surface, changed or not.
  void renderNow();

  // Ready renders at once; Click … Submit call the latest render's handler and
  // invalidate. Returns false for events it does not handle (Command,
  // OpenExternal, unknown or stale handler ids).
  bool dispatch(const PageEvent& event);

  // The number of render messages sent so far (whole pages and regions).
  int renderCount() const { return renders_; }
  // The number of times the view was drawn: renders sent, and those that came
  // out as the page already shows them.
  int drawCount() const { return draws_; }

 private:
  void render(bool evenIfUnchanged);

  EventLoop& loop_;
  PageSurface& surface_;
  View view_;
  HandlerTable handlers_;
  // What the page shows: the frame (the page without its regions' content)
  // and each region's content, in the frame's order.
  std::string shownFrame_;
  std::vector<std::string> shownRegions_;
  bool scheduled_ = false;
  int renders_ = 0;
  int draws_ = 0;
  LifetimeGuard guard_;
};

}  // namespace elvane::ui
