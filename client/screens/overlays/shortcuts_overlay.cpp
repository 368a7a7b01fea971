/*
 * Builds the keyboard help dialog from the inputs on each call and keeps nothing afterwards. Small
 * helpers turn one shortcut each into a term and a description, which together fill a single
 * definition list. The box around that list and the backdrop behind it share one close handler, so
 * each way out ends in the same callback.
 */
#include "client/screens/overlays/shortcuts_overlay.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "client/screens/overlays/overlay_frame.h"

namespace elvane::screens {
namespace {

using ui::el;
using ui::Node;

// One line of the list: the keys as caps (alternatives joined by "or"), then what they do.
Node keyLine(std::initializer_list<const char*> keys, Node what) {
  Node caps = el("dt");
  bool first = true;
  for (const char* key : keys) {
    // The joiner goes before each cap but the first, so "/", "Ctrl+K", "Ctrl+F" reads "/ or Ctrl+K
    // or Ctrl+F" and a single key gets none.
    if (!first) caps.add(ui::text(" or "));
    caps.add(el("kbd").text(key));
    first = false;
  }
  // The pair is returned in a fragment because a function gives back one node, while the list
  // wants a dt and a dd.
  return ui::fragment().add({std::move(caps), el("dd").add(std::move(what))});
}

Node keyLine(std::initializer_list<const char*> keys, const char* what) { return keyLine(keys, ui::text(what)); }

// The system-wide shortcut as the desktop bound it, or how to make one.
Node globalShortcutLine(const QuickAddShortcut& shortcut) {
  switch (shortcut.state) {
    case QuickAddShortcut::State::Bound:
      return ui::fragment().add({el("dt").add(el("kbd").text(shortcut.trigger)),
                                 el("dd").text("Quick add from any program")});
    case QuickAddShortcut::State::Unavailable:
      return ui::fragment().add({el("dt").cls("mut").text("No global shortcut"),
                                 el("dd").add({ui::text("Bind "), el("code").text("elvane --quick-add"),
                                               ui::text(" to a key in your keyboard settings")})});
    // While the state is unknown the line is left out: an empty fragment takes its place in the
    // list.
    case QuickAddShortcut::State::Unknown:
      break;
  }
  return ui::fragment();
}

}  // namespace

Node shortcutsOverlay(const ShortcutsOverlayInputs& inputs) {
  // The callback is copied out of the inputs, since the handlers run after this function has
  // returned. An unset callback makes closing do nothing.
  auto close = [onClose = inputs.onClose] {
    if (onClose) onClose();
  };
  Node keys = el("dl").cls("keys").add({
      keyLine({"q"}, "Quick add"),
      keyLine({"/", "Ctrl+K", "Ctrl+F"}, "Search"),
      globalShortcutLine(inputs.globalShortcut),
      keyLine({"\xE2\x86\x91", "\xE2\x86\x93"}, "Move between the rows of the agenda, tasks and search results"),
      keyLine({"Enter"}, "Open the event of an agenda row and move into its panel; save the edit form"),
      keyLine({"Space"}, "Tick the task"),
      keyLine({"Esc"}, "Close the edit form, the panel or this list; disarm a confirmation"),
      keyLine({"Ctrl+W"}, "Close the window"),
      keyLine({"Ctrl+Q"}, "Quit Elvane"),
      keyLine({"F1", "Ctrl+?"}, "Show these keys"),
  });
  Node box = overlayBox("Keyboard shortcuts")
                 .cls("shortcuts")
                 .onKeyDown([close](const ui::PageEvent& event) {
                   if (event.key == "Escape") close();
                 })
                 .add({
                     el("h2").text("Keyboard shortcuts"),
                     std::move(keys),
                     el("button").attr("type", "button").onClick(close).autofocus().text("Close"),
                 });
  return overlayBackdrop(std::move(box), close);
}

}  // namespace elvane::screens
