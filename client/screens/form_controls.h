// Form controls the settings screens share.
//
//   Node lead = choice("Lead time", form_.leadTime, {{"P1D", "1 day before"}, {"P7D", "7 days before"}},
//                      [this](const std::string& v) { form_.leadTime = v; });
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/ui/view.h"

namespace elvane::screens {

// A <select> with this accessibility label, one option per (value, text) in
// order, the one whose value is `current` selected; picking one calls onPick
// with its value.
ui::Node choice(const std::string& label, const std::string& current,
                const std::vector<std::pair<std::string, std::string>>& options,
                std::function<void(const std::string& value)> onPick);

}  // namespace elvane::screens
