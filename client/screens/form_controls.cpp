/*
 * Builds a labelled select node from value and text pairs and passes the picked value on to the
 * caller's callback.
 */
#include "client/screens/form_controls.h"

namespace elvane::screens {

ui::Node choice(const std::string& label, const std::string& current,
                const std::vector<std::pair<std::string, std::string>>& options,
                std::function<void(const std::string& value)> onPick) {
  ui::Node select = ui::el("select").label(label).onChange(
      [onPick = std::move(onPick)](const ui::PageEvent& e) { onPick(e.value); });
  for (const auto& [value, text] : options) {
    // If no value equals current, no option is flagged; duplicate values would each be flagged.
    select.add(ui::el("option").attr("value", value).flag("selected", value == current).text(text));
  }
  return select;
}

}  // namespace elvane::screens
