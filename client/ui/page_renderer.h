// PageRenderer: shows one view function on the page and routes the page's
// events to the handlers of the latest render.
//
// Rendering is coalesced: invalidate() marks the page dirty and schedules one
// render in a later loop turn, however many times it is called before then.
// Every handled event schedules one too, so a screen's local state shows after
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
// Regions can also be drawn on their own (RegionSource): the view then draws
// only the frame, leaving an empty element (regionPlace) where each region
// stands, and the source draws each region's element. A region is drawn
// again only when its version moved since it was last drawn (or invalidate()
// asked for everything); otherwise its last HTML and handlers are used as
// they are. An event taken by a handler drawn in a region tells the source
// (regionHandled), which bumps the version of what that region's handlers can
// change, and schedules a render.
//
//   PageRenderer renderer(loop, surface, [this] { return view(); });
//   renderer.invalidate();                      // state changed
//   renderer.dispatch(event);                   // from PageEventSink::handlePageEvent
//
//   PageRenderer windowed(loop, surface, [this] { return frame(); }, &regions);
//   windowed.scheduleRender();                  // regions whose version moved are drawn again
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/event_loop.h"
#include "client/ui/handler_table.h"
#include "client/ui/html.h"
#include "client/core/lifetime_guard.h"
#include "client/ui/page_protocol.h"
#include "client/ui/view.h"

namespace elvane::ui {

// What the regions of a page are drawn from.
class RegionSource {
 public:
  // Where what the region shows stands: a region drawn at this version is
  // still right. It must move with every change of anything the region shows.
  virtual std::uint64_t regionVersion(std::string_view region) = 0;
  // The region's element, marked with Node::region(region) (marked here when
  // it is not), or an empty fragment while the region shows nothing.
  virtual Node drawRegion(std::string_view region) = 0;
  // A handler drawn in the region has run: what it may have changed is to be
  // drawn again.
  virtual void regionHandled(std::string_view region) = 0;

 protected:
  ~RegionSource() = default;
};

// Where a region drawn by the source stands in the view's frame.
inline Node regionPlace(std::string_view region) { return el("div").region(region); }

class PageRenderer {
 public:
  using View = std::function<Node()>;

  // regions: where the regions the view leaves empty are drawn from (none:
  // the view draws the whole page).
  PageRenderer(EventLoop& loop, PageSurface& surface, View view, RegionSource* regions = nullptr);
  PageRenderer(const PageRenderer&) = delete;
  PageRenderer& operator=(const PageRenderer&) = delete;

  // Schedules one render in a later loop turn that draws every region again
  // (no-op while one is scheduled).
  void invalidate();
  // Schedules one render in a later loop turn that draws again only the
  // regions whose version moved (the frame is always drawn).
  void scheduleRender();

  // Renders at once and sends the HTML to the surface, changed or not.
  void renderNow();

  // Ready renders at once; Click … Submit call the latest render's handler and
  // schedule a render: of everything for a handler of the frame, of what the
  // region's versions say for one drawn in a region. Returns false for events
  // it does not handle (Command, OpenExternal, unknown or stale handler ids).
  bool dispatch(const PageEvent& event);

  // The number of render messages sent so far (whole pages and regions).
  int renderCount() const { return renders_; }
  // The number of times the view was drawn: renders sent, and those that came
  // out as the page already shows them.
  int drawCount() const { return draws_; }
  // The number of times the source drew the region so far.
  int regionDrawCount(std::string_view region) const;
  // The page as it shows now: the last whole page sent, with every region
  // sent since in its place.
  std::string shownPage() const;

 private:
  // A region drawn by the source, as last drawn: its element's HTML (the
  // content at [begin, end); no element when it showed nothing), the version
  // it was drawn at and its handlers.
  struct DrawnRegion {
    std::string name;
    std::uint64_t version = 0;
    std::string html;
    bool element = false;
    std::size_t begin = 0;
    std::size_t end = 0;
    HandlerTable handlers;
  };

  void schedule();
  void render(bool evenIfUnchanged);
  // The page's HTML and where its regions stand: the view's tree, with the
  // source's regions drawn (again where needed) into the frame's places.
  std::string drawPage(std::vector<RegionSpan>& regions);
  DrawnRegion& drawnRegion(const std::string& name, std::vector<DrawnRegion>& before);

  EventLoop& loop_;
  PageSurface& surface_;
  View view_;
  RegionSource* source_;
  HandlerTable handlers_;  // the frame's (or, without a source, the whole page's)
  std::vector<DrawnRegion> drawn_;  // in the frame's order
  std::map<std::string, int, std::less<>> regionDraws_;
  // What the page shows: the frame (the page without its regions' content)
  // and each region's content, in the frame's order.
  std::string shownFrame_;
  std::vector<std::size_t> shownCuts_;  // where each region's content goes in the frame
  std::vector<std::string> shownRegions_;
  bool scheduled_ = false;
  bool drawAll_ = true;
  int renders_ = 0;
  int draws_ = 0;
  LifetimeGuard guard_;
};

}  // namespace elvane::ui
