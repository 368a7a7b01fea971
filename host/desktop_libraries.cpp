/*
 * Opens the indicator and keybinder libraries at run time and collects the functions needed from
 * each in a table of pointers. A loader opens its library by soname and then looks up one symbol
 * per member. The two public functions run their loader on the first call and answer from its
 * stored result afterwards.
 */
#include "host/desktop_libraries.h"

#include "client/core/late_library.h"

namespace elvane::host {

namespace {

Result<IndicatorLibrary> loadIndicator() {
  ELVANE_TRY(LateLibrary library, LateLibrary::open("libayatana-appindicator3.so.1"));
  // Value-initialised, so a member is null until its lookup has filled it.
  IndicatorLibrary indicator{};
  ELVANE_TRY(indicator.get_type, ELVANE_LATE_FUNCTION(library, app_indicator_get_type));
  ELVANE_TRY(indicator.new_with_path, ELVANE_LATE_FUNCTION(library, app_indicator_new_with_path));
  ELVANE_TRY(indicator.set_menu, ELVANE_LATE_FUNCTION(library, app_indicator_set_menu));
  ELVANE_TRY(indicator.get_menu, ELVANE_LATE_FUNCTION(library, app_indicator_get_menu));
  ELVANE_TRY(indicator.set_status, ELVANE_LATE_FUNCTION(library, app_indicator_set_status));
  return indicator;
}

Result<KeybinderLibrary> loadKeybinder() {
  ELVANE_TRY(LateLibrary library, LateLibrary::open("libkeybinder-3.0.so.0"));
  KeybinderLibrary keybinder{};
  ELVANE_TRY(keybinder.init, ELVANE_LATE_FUNCTION(library, keybinder_init));
  ELVANE_TRY(keybinder.bind, ELVANE_LATE_FUNCTION(library, keybinder_bind));
  ELVANE_TRY(keybinder.unbind, ELVANE_LATE_FUNCTION(library, keybinder_unbind));
  ELVANE_TRY(keybinder.unbind_all, ELVANE_LATE_FUNCTION(library, keybinder_unbind_all));
  return keybinder;
}

}  // namespace

Result<const IndicatorLibrary*> indicatorLibrary() {
  // The static keeps a failure as well as a table, so a library installed while the program runs
  // is not tried again before the next start.
  static const Result<IndicatorLibrary> loaded = loadIndicator();
  return tableOf(loaded);
}

Result<const KeybinderLibrary*> keybinderLibrary() {
  static const Result<KeybinderLibrary> loaded = loadKeybinder();
  return tableOf(loaded);
}

}  // namespace elvane::host
