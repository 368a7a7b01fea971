#include "client/ui/page_renderer.h"

#include <gtest/gtest.h>

#include "client/core/test_loop.h"
#include "client/ui/test_page.h"

namespace elvane::ui {
namespace {

PageEvent event(PageEvent::Kind kind, std::uint64_t handler, std::string value = "") {
  PageEvent e;
  e.kind = kind;
  e.handler = handler;
  e.value = std::move(value);
  return e;
}

struct CounterView {
  int count = 0;
  Node view() {
    return el("div").add({
        el("p").text("Count " + std::to_string(count)),
        el("button").onClick([this] { ++count; }).text("Add"),
    });
  }
};

class Sink final : public PageEventSink {
 public:
  explicit Sink(PageRenderer& r) : renderer_(r) {}
  void handlePageEvent(const PageEvent& e) override { renderer_.dispatch(e); }

 private:
  PageRenderer& renderer_;
};

TEST(PageRendererTest, ManyInvalidationsInOneTurnGiveOneRender) {
  TestLoop loop;
  TestPage page;
  CounterView counter;
  PageRenderer renderer(loop, page, [&] { return counter.view(); });
  for (int i = 0; i < 5; ++i) renderer.invalidate();
  EXPECT_EQ(page.renderCount(), 0);
  loop.runPending();
  EXPECT_EQ(page.renderCount(), 1);
  loop.runPending();
  EXPECT_EQ(page.renderCount(), 1);
}

TEST(PageRendererTest, ReadyRendersAtOnceAndEventsRerenderNextTurn) {
  TestLoop loop;
  TestPage page;
  CounterView counter;
  PageRenderer renderer(loop, page, [&] { return counter.view(); });
  Sink sink(renderer);
  page.connect(sink);
  page.load();
  EXPECT_EQ(page.text(), "Count 0 Add");

  const DomNode* add = page.button("Add");
  ASSERT_TRUE(add);
  std::uint64_t staleId = std::stoull(add->attr("data-on-click"));
  EXPECT_TRUE(page.click(add));
  EXPECT_TRUE(page.click(page.button("Add")));  // same render: same handler again
  loop.runPending();
  EXPECT_EQ(page.text(), "Count 2 Add");
  EXPECT_EQ(page.renderCount(), 2);

  // An id from an older render is ignored.
  EXPECT_FALSE(renderer.dispatch(event(PageEvent::Kind::Click, staleId)));
  EXPECT_EQ(counter.count, 2);
}

TEST(PageRendererTest, PostedRenderDoesNothingAfterDestruction) {
  TestLoop loop;
  TestPage page;
  {
    PageRenderer renderer(loop, page, [] { return el("p"); });
    renderer.invalidate();
  }
  loop.runPending();
  EXPECT_EQ(page.renderCount(), 0);
}

TEST(LifetimeGuardTest, WrappedCallbacksStopWithTheirOwner) {
  int calls = 0;
  std::function<void(int)> later;
  {
    LifetimeGuard guard;
    later = guard.wrap([&](int n) { calls += n; });
    later(2);
  }
  later(5);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace elvane::ui
