#include "client/ui/page_renderer.h"

#include <string_view>
#include <utility>
#include <vector>

#include "client/ui/html.h"

namespace elvane::ui {

PageRenderer::PageRenderer(EventLoop& loop, PageSurface& surface, View view, RegionSource* regions)
    : loop_(loop), surface_(surface), view_(std::move(view)), source_(regions) {}

void PageRenderer::invalidate() {
  drawAll_ = true;
  schedule();
}

void PageRenderer::scheduleRender() { schedule(); }

void PageRenderer::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  loop_.post(guard_.wrap([this] {
    if (!scheduled_) return;  // a renderNow() came first
    render(/*evenIfUnchanged=*/false);
  }));
}

void PageRenderer::renderNow() {
  drawAll_ = true;
  render(/*evenIfUnchanged=*/true);
}

PageRenderer::DrawnRegion& PageRenderer::drawnRegion(const std::string& name, std::vector<DrawnRegion>& before) {
  const std::uint64_t version = source_->regionVersion(name);
  for (DrawnRegion& region : before) {
    if (region.name != name) continue;
    if (!drawAll_ && region.version == version) return drawn_.emplace_back(std::move(region));
    break;
  }
  DrawnRegion& region = drawn_.emplace_back();
  region.name = name;
  region.version = version;
  Node node = source_->drawRegion(name);
  if (node.type() == Node::Type::Element) node.region(name);
  // Places start at the region's name: its handler ids are its own, wherever
  // the frame puts it.
  std::vector<RegionSpan> spans;
  region.html = renderHtml(std::move(node), region.handlers, spans, "@" + name);
  region.element = !spans.empty();
  if (region.element) {
    region.begin = spans.front().begin;
    region.end = spans.front().end;
  }
  ++regionDraws_[name];
  return region;
}

std::string PageRenderer::drawPage(std::vector<RegionSpan>& regions) {
  Node tree = view_();
  handlers_.clear();
  std::string frame = renderHtml(std::move(tree), handlers_, regions);
  if (!source_) return frame;
  // Each region's empty element in the frame is replaced by the region as the
  // source draws it (or as it was drawn, when its version stands).
  std::vector<DrawnRegion> before = std::move(drawn_);
  drawn_.clear();
  drawn_.reserve(regions.size());
  std::string page;
  std::size_t from = 0;
  std::vector<RegionSpan> placed;
  for (const RegionSpan& slot : regions) {
    page.append(frame, from, slot.outerBegin - from);
    from = slot.outerEnd;
    const DrawnRegion& region = drawnRegion(slot.name, before);
    const std::size_t at = page.size();
    page += region.html;
    if (region.element) {
      placed.push_back({region.name, at + region.begin, at + region.end, at, at + region.html.size()});
    }
  }
  page.append(frame, from, std::string::npos);
  regions = std::move(placed);
  return page;
}

void PageRenderer::render(bool evenIfUnchanged) {
  scheduled_ = false;
  std::vector<RegionSpan> regions;
  std::string html = drawPage(regions);
  drawAll_ = false;
  ++draws_;
  // 1. The frame: the page without the content of its regions.
  std::string frame;
  std::vector<std::size_t> cuts;
  frame.reserve(html.size());
  std::size_t from = 0;
  for (const RegionSpan& region : regions) {
    frame.append(html, from, region.begin - from);
    cuts.push_back(frame.size());
    from = region.end;
  }
  frame.append(html, from, std::string::npos);
  auto contentOf = [&](const RegionSpan& region) {
    return std::string_view(html).substr(region.begin, region.end - region.begin);
  };
  // 2. A new frame (or a page that shows nothing yet): the whole page.
  if (evenIfUnchanged || frame != shownFrame_) {
    shownFrame_ = std::move(frame);
    shownCuts_ = std::move(cuts);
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
  if (handlers_.dispatch(event)) {
    invalidate();
    return true;
  }
  for (const DrawnRegion& region : drawn_) {
    // The handler may render at once, replacing what was drawn: the name is kept first.
    const std::string name = region.name;
    if (!region.handlers.dispatch(event)) continue;
    source_->regionHandled(name);
    scheduleRender();
    return true;
  }
  return false;
}

int PageRenderer::regionDrawCount(std::string_view region) const {
  auto it = regionDraws_.find(region);
  return it == regionDraws_.end() ? 0 : it->second;
}

std::string PageRenderer::shownPage() const {
  std::string page;
  std::size_t from = 0;
  for (std::size_t i = 0; i < shownCuts_.size(); ++i) {
    page.append(shownFrame_, from, shownCuts_[i] - from);
    page += shownRegions_[i];
    from = shownCuts_[i];
  }
  page.append(shownFrame_, from, std::string::npos);
  return page;
}

}  // namespace elvane::ui
