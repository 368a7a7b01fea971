// The application's icons, decoded from the PNG assets inside the program.
//
//   AppIcons icons = AppIcons::load(AssetCatalog::embedded());
//   if (!icons.defaultWindowIcon) fatal("window icon");
//   gtk_window_set_default_icon_list(icons.windowIconList());
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "host/asset_catalog.h"

namespace elvane::host {

struct AppIcons {
  // The 32 × 32 RGBA default window icon; null when missing or not that shape.
  GdkPixbuf* defaultWindowIcon = nullptr;
  GdkPixbuf* icon128 = nullptr;
  GdkPixbuf* icon256 = nullptr;
  // The PNG bytes of the 32 × 32 icon (the tray draws it from a file).
  std::string defaultWindowIconPng;

  AppIcons() = default;
  AppIcons(AppIcons&& other) noexcept;
  AppIcons& operator=(AppIcons&&) = delete;
  AppIcons(const AppIcons&) = delete;
  ~AppIcons();

  static AppIcons load(const AssetCatalog& catalog);

  // Every icon there is, for gtk_window_set_default_icon_list. Free the list
  // (not the icons) with g_list_free.
  GList* windowIconList() const;
};

}  // namespace elvane::host
