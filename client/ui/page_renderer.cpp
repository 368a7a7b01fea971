#include "client/ui/page_renderer.h"

#include <string_view>
#include <utility>
#include <vector>

#include "client/ui/html.h"

namespace elvane::ui {

PageRenderer::PageRenderer(EventLoop& loop, PageSurface& surface, View view)
    : loop_(loop), surface_(surface), view_(std::move(view)) {}

void PageRenderer::invalidate() {
  if (scheduled_) return;
  scheduled_ = true;
  loop_.post(guard_.wrap([this] {
    if (!scheduled_) return;  // a renderNow() came first
    render(/*evenIfUnchanged=*/false);
  }));
}

void PageRenderer::renderNow() { render(/*evenIfUnchanged=*/true); }

void PageRenderer::render(bool evenIfUnchanged) {
  scheduled_ = false;
  Node tree = view_();
  handlers_.clear();
  std::vector<RegionSpan> regions;
  std::string html = renderHtml(std::move(tree), handlers_, regions);
  ++draws_;
  // 1. The frame: the page without the content of its regions.
  std::string frame;
  frame.reserve(html.size());
  std::size_t from = 0;
  for (const RegionSpan& region : regions) {
    frame.append(html, from, region.begin - from);
    from = region.end;
  }
  frame.append(html, from, std::string::npos);
  auto contentOf = [&](const RegionSpan& region) {
    return std::string_view(html).substr(region.begin, region.end - region.begin);
  };
  // 2. A new frame (or a page that shows nothing yet): the whole page.
  if (evenIfUnchanged || frame != shownFrame_) {
    shownFrame_ = std::move(frame);
    shownRegions_.clear();
    for (const RegionSpan& region : regions) shownRegions_.emplace_back(contentOf(region));
    ++renders_;
    surface_.render(html);
    return;
  }
  // 3. Else each region whose content changed, on its own. Ids follow from
  //    places, so what did not change renders the very same text.
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const std::string_view content = contentOf(regions[i]);
    if (content == shownRegions_[i]) continue;
    shownRegions_[i].assign(content);
    ++renders_;
    surface_.renderRegion(regions[i].name, shownRegions_[i]);
  }
}

bool PageRenderer::dispatch(const PageEvent& event) {
  if (event.kind == PageEvent::Kind::Ready) {
    renderNow();
    return true;
  }
  if (!handlers_.dispatch(event)) return false;
  invalidate();
  return true;
}

}  // namespace elvane::ui
