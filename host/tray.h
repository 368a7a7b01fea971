// Tray: the icon in the system tray (StatusNotifier through
// libayatana-appindicator, or the older XEmbed tray) with the menu of
// tray_menu.h.
//
//   std::optional<std::string> error;
//   std::unique_ptr<Tray> tray = Tray::create(icons, handler, error);
//   if (!tray && error == kNoWindowIcon) fatal("window icon");
//   else if (!tray) fatal("Failed to setup app: " + error);
//
// The tray lives until it is destroyed (the host keeps it to the end).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/app_icons.h"
#include "host/tray_menu.h"

typedef struct _AppIndicator AppIndicator;

namespace elvane::host {

// The error of a configuration without a default window icon; start-up stops
// with exactly this message.
inline constexpr std::string_view kNoWindowIcon = "window icon";

class Tray {
 public:
  // Fails with "window icon" when there is no default window icon, or with
  // the reason the menu or the indicator could not be made.
  static std::unique_ptr<Tray> create(const AppIcons& icons, TrayMenuHandler& handler,
                                      std::optional<std::string>& error);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  GtkMenu* menu() const { return menu_; }

 private:
  Tray() = default;
  static void onActivate(GtkMenuItem* item, gpointer handler);

  GtkMenu* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
};

}  // namespace elvane::host
