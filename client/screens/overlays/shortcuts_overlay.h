// ShortcutsOverlay: the window's keys, listed in a dialog over every view
// (F1 or Control+?).
//
//   Node view = shortcutsOverlay({.globalShortcut = platform.quickAddShortcut(),
//                                 .onClose = [this] { shortcutsOpen_ = false; }});
//
// A backdrop dialog labelled "Keyboard shortcuts": its heading, then one line
// per key or group of keys (each drawn as key caps) with what it does — q,
// "/", Ctrl+K and Ctrl+F, the system-wide quick-add shortcut as the desktop
// bound it (or, where it has none, how to bind `elvane --quick-add`; nothing
// while that is unknown), Up and Down, Enter, Space, Escape, Ctrl+W, Ctrl+Q,
// F1 and Ctrl+? — and a "Close" button, which takes the focus. Escape, the
// button and the backdrop call onClose.
//
// Stateless: it reaches neither the store nor the network.
#pragma once

#include <functional>

#include "client/core/platform.h"
#include "client/ui/view.h"

namespace elvane::screens {

struct ShortcutsOverlayInputs {
  QuickAddShortcut globalShortcut;
  std::function<void()> onClose;
};

ui::Node shortcutsOverlay(const ShortcutsOverlayInputs& inputs);

}  // namespace elvane::screens
