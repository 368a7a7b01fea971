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
    renderNow();
  }));
}

void PageRenderer::renderNow() {
  scheduled_ = false;
  Node tree = view_();
  // clear() keeps the id sequence growing, so ids of the previous render stay unknown.
  handlers_.clear();
  std::string html = renderHtml(std::move(tree), handlers_);
  ++renders_;
  surface_.render(html);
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
