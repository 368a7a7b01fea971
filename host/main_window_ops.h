// MainWindowOps: the window operations host services may ask of the window
// labelled "main". Implemented by the program's window code (GTK here).
// UI thread only; each returns false when there is no such window or the
// operation failed (callers ignore failures where the host's rules say so).
#pragma once

namespace elvane::host {

class MainWindowOps {
 public:
  virtual ~MainWindowOps() = default;
  // Makes the window visible.
  virtual bool show() = 0;
  // Gives the window keyboard focus and brings it to the front.
  virtual bool focus() = 0;
};

}  // namespace elvane::host
