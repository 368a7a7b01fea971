// LateStart: what the host starts only once the window has drawn the page's
// first frame (the tray, the global shortcut's route, the keyring), so that
// nothing but the window and the page stands between launch and that frame.
//
//   LateStart late;
//   late.add([&] { tray = makeTray(); });     // waits for run()
//   window.onFirstFrame([&] { late.run(); });
//   // later: late.add(work) runs work at once
//
// run() runs the work in the order added, once; work added after it (or by
// work it runs) runs at once. UI thread only.
#pragma once

#include <functional>
#include <vector>

namespace elvane::host {

class LateStart {
 public:
  void add(std::function<void()> work);
  void run();
  bool started() const { return started_; }

 private:
  bool started_ = false;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace elvane::host
