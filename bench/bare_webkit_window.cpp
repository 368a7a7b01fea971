// The start-up baseline: a bare GTK window with a WebKitGTK view and a trivial
// page, nothing else (no tray, keyring, shortcut, single instance or assets).
// It reports its first frame the way elvane does with ELVANE_STARTUP_PROBE=1:
// the page posts a message two animation frames after it has loaded, and the
// line "elvane: first frame at <monotonic us> us" goes to standard error.
// host_startup_bench runs it alternately with elvane.
//
// With --input the page is one focused text field instead, and each input
// event's time to the end of the frame that shows it is reported as elvane's
// latency probe reports an overlay's ("elvane: latency Bare input: <ms> ms,
// waited 0 ms"): typing_latency_bench's floor.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr char kPage[] =
    "<!doctype html><meta charset=utf-8><title>Baseline</title><body><p>Hello</p>"
    "<script>requestAnimationFrame(() => requestAnimationFrame(() =>"
    " webkit.messageHandlers.probe.postMessage('first-frame')));</script>";

// The same measure as the page runtime's probe: from the input event to just
// after the rendering step of the next frame.
constexpr char kInputPage[] =
    "<!doctype html><meta charset=utf-8><title>Baseline input</title><body>"
    "<input aria-label='Bare input' autofocus style='width:40em'>"
    "<script>"
    "document.querySelector('input').addEventListener('input', (event) => {"
    "  const start = event.timeStamp;"
    "  requestAnimationFrame(() => { const channel = new MessageChannel();"
    "    channel.port1.onmessage = () => webkit.messageHandlers.probe.postMessage("
    "      'latency ' + (performance.now() - start));"
    "    channel.port2.postMessage(null); });"
    "});"
    "requestAnimationFrame(() => requestAnimationFrame(() =>"
    " webkit.messageHandlers.probe.postMessage('first-frame')));</script>";

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  if (text && g_str_has_prefix(text, "latency ")) {
    std::fprintf(stderr, "elvane: latency Bare input: %s ms, waited 0 ms\n", text + 8);
    std::fflush(stderr);
    g_free(text);
    return;
  }
  g_free(text);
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
  const bool input = argc > 1 && g_strcmp0(argv[1], "--input") == 0;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "probe");
  g_signal_connect(content, "script-message-received::probe", G_CALLBACK(onMessage), nullptr);
  // The same rendering choice as elvane's window, so the two draw alike.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), input ? kInputPage : kPage, "about:blank");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), input ? "Baseline input" : "Baseline window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(content);
  return 0;
}
