// The start-up baseline: a bare GTK window with a WebKitGTK view and a trivial
// page, nothing else (no tray, keyring, shortcut, single instance or assets).
// It reports its first frame the way elvane does with ELVANE_STARTUP_PROBE=1:
// the page posts a message two animation frames after it has loaded, and the
// line "elvane: first frame at <monotonic us> us" goes to standard error.
// host_startup_bench runs it alternately with elvane.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr char kPage[] =
    "<!doctype html><meta charset=utf-8><title>Baseline</title><body><p>Hello</p>"
    "<script>requestAnimationFrame(() => requestAnimationFrame(() =>"
    " webkit.messageHandlers.probe.postMessage('first-frame')));</script>";

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::fprintf(stderr, "elvane: first frame at %lld us\n", static_cast<long long>(g_get_monotonic_time()));
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  std::fprintf(stderr, "elvane: started at %lld us\n", static_cast<long long>(g_get_monotonic_time()));
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "probe");
  g_signal_connect(content, "script-message-received::probe", G_CALLBACK(onMessage), nullptr);
  // The same rendering choice as elvane's window, so the two draw alike.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Baseline window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(content);
  return 0;
}
