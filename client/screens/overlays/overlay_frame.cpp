/*
 * Builds the overlays' shared nodes and keeps no state; the caller puts the field in the box and
 * the box in the backdrop.
 */
#include "client/screens/overlays/overlay_frame.h"

#include <utility>

namespace elvane::screens {

using ui::el;
using ui::Node;

// The empty click handler is needed: it takes clicks inside the box, which would otherwise reach
// the backdrop and close the overlay.
Node overlayBox(const std::string& name) {
  return el("div").cls("qa").role("dialog").attr("aria-modal", "true").label(name).onClick([] {});
}

Node overlayField(const std::string& name, const std::string& placeholder, const std::string& value) {
  return el("input")
      .attr("type", "text")
      .label(name)
      .attr("placeholder", placeholder)
      .attr("autocomplete", "off")
      .attr("spellcheck", "false")
      .value(value)
      .autofocus();
}

Node overlayBackdrop(Node box, std::function<void()> onClose) {
  return el("div").cls("qa-overlay").onClick(std::move(onClose)).add(std::move(box));
}

}  // namespace elvane::screens
