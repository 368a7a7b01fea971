// ScreenHost: one screen shown on a TestPage the way the window shows it, for
// the screens' tests: a test loop, a page renderer and the test page, wired
// together as the root wires the real page.
//
//   ScreenHost host;
//   SignInScreen screen({.verify = [&](auto, auto, auto done) { answer = host.passOn(done); },
//                        .onConnected = [&](const Connection& c) { connected.push_back(c); }});
//   host.show([&] { return screen.view({.baseUrl = "https://elvane.example.com"}); });
//   TestPage& page = host.page();
//   page.input(page.field("API token"), "elvane_abc");
//   page.click(page.button("Connect"));
//   host.settle();                                    // the render after the click
//   EXPECT_TRUE(page.button("Checking…"));
//
// Every event the page sends goes through the renderer, as in the window: the
// latest render's handler runs, and one render follows in a later loop turn
// (settle() runs it). A completion the test hands to a screen in its owner's
// place goes through passOn(), which redraws after it as the shell does after
// every completion it passes on.
#pragma once

#include <functional>
#include <utility>

#include "client/ui/page_protocol.h"
#include "client/ui/page_renderer.h"
#include "client/ui/view.h"
#include "tests/support/test_loop.h"
#include "tests/support/test_page.h"

namespace elvane::ui {

class ScreenHost final : public PageEventSink {
 public:
  ScreenHost();
  // Shows view at once (as show() does).
  explicit ScreenHost(std::function<Node()> view);
  ScreenHost(const ScreenHost&) = delete;
  ScreenHost& operator=(const ScreenHost&) = delete;

  // Shows view from now on and loads the page: the first render is there on return.
  void show(std::function<Node()> view);

  TestLoop& loop() { return loop_; }
  TestPage& page() { return page_; }

  // Runs the loop until nothing is pending: the render that follows an event
  // (or a passed-on completion) lands.
  void settle() { loop_.runPending(); }

  // Renders again and settles (the inputs changed, as after a store change).
  void redraw();

  // A copy of done that, like the shell, redraws once done has run.
  template <typename Fn>
  auto passOn(Fn done) {
    return [this, done = std::move(done)](auto&&... args) mutable {
      done(std::forward<decltype(args)>(args)...);
      renderer_.invalidate();
    };
  }

  int renderCount() const { return page_.renderCount(); }

  void handlePageEvent(const PageEvent& event) override;

 private:
  TestLoop loop_;
  TestPage page_;
  std::function<Node()> view_;
  PageRenderer renderer_;
};

}  // namespace elvane::ui
