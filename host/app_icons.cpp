/*
 * Decodes the embedded PNG icons into pixbufs and hands them out as a list for GTK. Each non-null
 * pixbuf in AppIcons holds one reference, taken in decodePng, passed on by a move and given up in
 * the destructor. A missing or undecodable icon is a null pointer, not an error, so callers test
 * for it.
 */
#include "host/app_icons.h"

#include <optional>

namespace elvane::host {

namespace {

GdkPixbuf* decodePng(const std::optional<std::string>& png) {
  if (!png) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the pixbuf it returns; the extra reference keeps it alive after the loader
    // is released below.
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    // gdk-pixbuf expects a loader to be closed before its last reference goes, even when the write
    // failed.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// 32 × 32, 8-bit RGBA: 4,096 bytes of pixels.
bool isDefaultIconShape(GdkPixbuf* pixbuf) {
  return pixbuf && gdk_pixbuf_get_width(pixbuf) == 32 && gdk_pixbuf_get_height(pixbuf) == 32 &&
         gdk_pixbuf_get_has_alpha(pixbuf) && gdk_pixbuf_get_n_channels(pixbuf) == 4 &&
         gdk_pixbuf_get_bits_per_sample(pixbuf) == 8;
}

}  // namespace

AppIcons::AppIcons(AppIcons&& other) noexcept
    : defaultWindowIcon(other.defaultWindowIcon),
      icon128(other.icon128),
      icon256(other.icon256),
      defaultWindowIconPng(std::move(other.defaultWindowIconPng)) {
  // Without this both destructors would release the same references.
  other.defaultWindowIcon = other.icon128 = other.icon256 = nullptr;
}

AppIcons::~AppIcons() {
  if (defaultWindowIcon) g_object_unref(defaultWindowIcon);
  if (icon128) g_object_unref(icon128);
  if (icon256) g_object_unref(icon256);
}

AppIcons AppIcons::load(const AssetCatalog& catalog) {
  AppIcons icons;
  std::optional<std::string> png32 = catalog.read("/assets/icon-32.png");
  GdkPixbuf* icon = decodePng(png32);
  // A true result also proves that png32 holds a value, since a missing PNG decodes to null.
  if (isDefaultIconShape(icon)) {
    icons.defaultWindowIcon = icon;
    icons.defaultWindowIconPng = std::move(*png32);
  } else if (icon) {
    g_object_unref(icon);
  }
  icons.icon128 = decodePng(catalog.read("/assets/icon-128.png"));
  icons.icon256 = decodePng(catalog.read("/assets/icon-128@2x.png"));
  return icons;
}

GList* AppIcons::windowIconList() const {
  GList* list = nullptr;
  for (GdkPixbuf* icon : {defaultWindowIcon, icon128, icon256}) {
    if (icon) list = g_list_append(list, icon);
  }
  return list;
}

}  // namespace elvane::host
