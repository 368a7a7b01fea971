#include "client/ui/page_renderer.h"

#include <utility>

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
  std::string html = renderHtml(std::move(tree), handlers_);
  ++draws_;
  // Ids follow from places, so a view that did not change renders the very
  // same page: the page already shows it.
  if (!evenIfUnchanged && html == shown_) return;
  shown_ = std::move(html);
  ++renders_;
  surface_.render(shown_);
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
