// The view toolkit's name for the core's LifetimeGuard (client/core/lifetime_guard.h),
// which screens keep to drop the answers due for a record they no longer show.
#pragma once

#include "client/core/lifetime_guard.h"

namespace elvane::ui {

using elvane::LifetimeGuard;

}  // namespace elvane::ui
