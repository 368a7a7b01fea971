// The frame both overlays are drawn in: a backdrop over the whole window that
// closes the overlay when clicked, the dialog box on it, and the box's one
// text field, focused when the overlay opens.
//
//   Node box = overlayBox("Search");                          // role dialog, labelled
//   box.add(overlayField("Search", placeholder, text_).onInput(…));
//   return overlayBackdrop(std::move(box), [this] { close(); });
#pragma once

#include <functional>
#include <string>

#include "client/ui/view.h"

namespace elvane::screens {

// The dialog box (class "qa") named name; a click inside it stays there.
ui::Node overlayBox(const std::string& name);

// The field named name, showing value, taking the focus when it first shows.
ui::Node overlayField(const std::string& name, const std::string& placeholder, const std::string& value);

// The backdrop (class "qa-overlay") holding box; a click on it calls onClose.
ui::Node overlayBackdrop(ui::Node box, std::function<void()> onClose);

}  // namespace elvane::screens
