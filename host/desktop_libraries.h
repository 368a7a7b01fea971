// The desktop libraries that only the tray and the key grab use, opened when
// those start (after the window's first frame) instead of with the program:
// the indicator (libayatana-appindicator3, with dbusmenu and its widgets) and
// keybinder. See client/core/late_library.h.
//
//   Result<const IndicatorLibrary*> indicator = indicatorLibrary();
//   if (indicator) (*indicator)->set_status(item, APP_INDICATOR_STATUS_ACTIVE);
//
// Each is opened once, on the UI thread; later calls answer the same table or
// the same error. Members are named after the functions without their prefix.
#pragma once

#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>

#include "client/core/result.h"

namespace elvane::host {

struct IndicatorLibrary {
  decltype(&::app_indicator_get_type) get_type;
  decltype(&::app_indicator_new_with_path) new_with_path;
  decltype(&::app_indicator_set_menu) set_menu;
  decltype(&::app_indicator_get_menu) get_menu;
  decltype(&::app_indicator_set_status) set_status;
};

struct KeybinderLibrary {
  decltype(&::keybinder_init) init;
  decltype(&::keybinder_bind) bind;
  decltype(&::keybinder_unbind) unbind;
  decltype(&::keybinder_unbind_all) unbind_all;
};

Result<const IndicatorLibrary*> indicatorLibrary();
Result<const KeybinderLibrary*> keybinderLibrary();

}  // namespace elvane::host
