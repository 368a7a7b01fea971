#include "host/tray.h"

#include <string>
#include <string_view>

#include "host/app_config.h"
#include "host/desktop_libraries.h"

namespace elvane::host {

namespace {

constexpr char kItemIdKey[] = "elvane-tray-item-id";
constexpr char kTrayIconName[] = "elvane-tray";

// The indicator draws icons by name from a folder, so the default window icon
// is written to one the program owns.
std::optional<std::string> writeTrayIcon(const std::string& png, std::string& folder) {
  gchar* dir = g_build_filename(g_get_user_cache_dir(), "elvane", "tray", nullptr);
  folder = dir;
  g_free(dir);
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return "cannot create " + folder;
  gchar* file = g_build_filename(folder.c_str(), (std::string(kTrayIconName) + ".png").c_str(), nullptr);
  // The icon there from the last start is mostly this one: writing it again
  // (and waiting for the disk twice, as an atomic write does) is then skipped.
  gchar* stored = nullptr;
  gsize storedSize = 0;
  const bool same = g_file_get_contents(file, &stored, &storedSize, nullptr) &&
                    std::string_view(stored, storedSize) == png;
  g_free(stored);
  if (same) {
    g_free(file);
    return std::nullopt;
  }
  GError* error = nullptr;
  const bool written = g_file_set_contents(file, png.data(), static_cast<gssize>(png.size()), &error);
  g_free(file);
  if (written) return std::nullopt;
  std::string message = error ? error->message : "cannot write the tray icon";
  if (error) g_error_free(error);
  return message;
}

constexpr char kFallbackPixbufKey[] = "elvane-tray-fallback-pixbuf";

// Where no StatusNotifier host runs, the indicator falls back to an XEmbed
// tray icon. The library's own fallback can read past the end of the icon
// theme's folder list and crash, so the program makes that icon itself, from
// the default window icon, opening the same menu.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void popUpMenu(GtkStatusIcon*, gpointer indicator) {
  // The indicator exists, so its library is loaded.
  GtkMenu* menu = (*indicatorLibrary())->get_menu(static_cast<AppIndicator*>(indicator));
  if (menu) gtk_menu_popup_at_pointer(menu, nullptr);
}

void popUpMenuAt(GtkStatusIcon* icon, guint, guint, gpointer indicator) { popUpMenu(icon, indicator); }

// The pixbuf is read back from the indicator because the library calls this with nothing else from
// the program. Without one no icon is made, and dropFallbackIcon accepts that null.
GtkStatusIcon* makeFallbackIcon(AppIndicator* indicator) {
  auto* pixbuf = static_cast<GdkPixbuf*>(g_object_get_data(G_OBJECT(indicator), kFallbackPixbufKey));
  if (!pixbuf) return nullptr;
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pixbuf);
  g_signal_connect(icon, "activate", G_CALLBACK(popUpMenu), indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(popUpMenuAt), indicator);
  gtk_status_icon_set_visible(icon, TRUE);
  return icon;
}

void dropFallbackIcon(AppIndicator*, GtkStatusIcon* icon) {
  if (!icon) return;
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}
#pragma GCC diagnostic pop

void useOwnFallbackIcon(const IndicatorLibrary& library) {
  static AppIndicatorClass* indicatorClass = [&library] {
    auto* cls = static_cast<AppIndicatorClass*>(g_type_class_ref(library.get_type()));
    cls->fallback = &makeFallbackIcon;
    cls->unfallback = &dropFallbackIcon;
    return cls;
  }();
  (void)indicatorClass;
}

}  // namespace

std::unique_ptr<Tray> Tray::create(const AppIcons& icons, TrayMenuHandler& handler,
                                   std::optional<std::string>& error) {
  std::unique_ptr<Tray> tray(new Tray());

  // The two items, in order, without separators or accelerators.
  GtkWidget* menu = gtk_menu_new();
  if (!menu) {
    error = "cannot create the tray menu";
    return nullptr;
  }
  tray->menu_ = GTK_MENU(g_object_ref_sink(menu));
  for (const TrayMenuItem& entry : kTrayMenuItems) {
    const std::string text(entry.text);
    GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
    if (!item) {
      error = "cannot create the tray menu item " + std::string(entry.id);
      return nullptr;
    }
    g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(std::string(entry.id).c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(&Tray::onActivate), &handler);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
  }

  if (!icons.defaultWindowIcon) {
    error = std::string(kNoWindowIcon);
    return nullptr;
  }
  std::string folder;
  if (auto failed = writeTrayIcon(icons.defaultWindowIconPng, folder)) {
    error = "cannot store the tray icon: " + *failed;
    return nullptr;
  }

  Result<const IndicatorLibrary*> library = indicatorLibrary();
  if (!library) {
    error = library.error().message;
    return nullptr;
  }
  const IndicatorLibrary& indicator = **library;
  useOwnFallbackIcon(indicator);
  const std::string id = std::string(appConfig().identifier);
  tray->indicator_ = indicator.new_with_path(id.c_str(), kTrayIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             folder.c_str());
  if (!tray->indicator_) {
    error = "cannot create the tray icon";
    return nullptr;
  }
  g_object_set_data_full(G_OBJECT(tray->indicator_), kFallbackPixbufKey,
                         g_object_ref(icons.defaultWindowIcon), g_object_unref);
  indicator.set_menu(tray->indicator_, tray->menu_);
  indicator.set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) {
    gtk_widget_destroy(GTK_WIDGET(menu_));
    g_object_unref(menu_);
  }
}

void Tray::onActivate(GtkMenuItem* item, gpointer handler) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (!id) return;
  static_cast<TrayMenuHandler*>(handler)->choose(id);
}

}  // namespace elvane::host
