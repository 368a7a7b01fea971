#include "host/main_window.h"

#include <gdk/gdkx.h>

#include <cstdlib>
#include <iostream>
#include <string_view>
#include <utility>

#include "host/app_config.h"
#include "host/page_message.h"
#include "host/latency_probe.h"
#include "host/startup_probe.h"

namespace elvane::host {

namespace {

// Runs in its own script world, in the top frame of the embedded page only.
// The page's runtime talks to it through DOM events on the document:
// "elvane:send" (detail: one JSON message) goes to C++, renders from C++ come
// back as "elvane:render" (detail: the HTML) or, for the content of one
// region, "elvane:render-region" (detail: the region's name, a line break and
// the HTML). Once the first render is on
// screen the script tells the host (for start-up measurements). With the
// latency probe on it marks the document, so that the runtime measures.
constexpr char kBridgeScript[] = R"JS(
(() => {
  const FIRST_FRAME = '{"type":"first-frame"}';
  const LATENCY_PROBE = false;
  const handler = window.webkit.messageHandlers.elvane;
  document.addEventListener('elvane:send', (event) => {
    if (typeof event.detail === 'string') handler.postMessage(event.detail);
  });
  let painted = false;
  window.elvaneBridge = Object.freeze({
    render(html, region) {
      if (LATENCY_PROBE) document.documentElement.setAttribute('data-latency-probe', '');
      if (region !== undefined) {
        const detail = String(region) + '\n' + String(html);
        document.dispatchEvent(new CustomEvent('elvane:render-region', { detail }));
        return;
      }
      document.dispatchEvent(new CustomEvent('elvane:render', { detail: String(html) }));
      if (painted) return;
      painted = true;
      // Two animation frames later the first render is on screen.
      requestAnimationFrame(() => requestAnimationFrame(() => handler.postMessage(FIRST_FRAME)));
    },
  });
})();
)JS";

// Compared byte for byte with what arrives, so it must stay identical to FIRST_FRAME in the bridge
// script; even an added space would send the message on to the bridge, whose parser refuses the
// type.
constexpr std::string_view kFirstFrameMessage = R"({"type":"first-frame"})";

// The bridge script, with the latency probe's switch set.
std::string bridgeScript() {
  std::string script = kBridgeScript;
  if (!latencyProbeEnabled()) return script;
  const std::string_view off = "const LATENCY_PROBE = false;";
  // The searched text must stand in the script exactly as written above. If it did not, find would
  // return npos and replace would throw std::out_of_range, but only in runs with the probe on.
  script.replace(script.find(off), off.size(), "const LATENCY_PROBE = true;");
  return script;
}

WebKitWebContext* contextOrDefault(WebKitWebContext* context) {
  return context ? context : webkit_web_context_get_default();
}

// The items of WebKit's own context menu that would navigate, open windows,
// download or open the inspector: none of them belongs in this window.
bool isNavigatingMenuItem(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    default:
      return false;
  }
}

// The letter a key press means for a shortcut: its own, or on a layout whose
// letters are not Latin (Cyrillic, Greek, …) the Latin letter the same key
// gives in another group of the keymap, the lowest first, as GTK's
// accelerators find theirs. Ctrl+Q then quits under a Russian layout too.
guint shortcutLetter(GtkWidget* widget, const GdkEventKey* event) {
  const guint own = gdk_keyval_to_lower(event->keyval);
  if (own < 0x100) return own;  // Latin-1: the layout's own letter counts
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  guint latin = own;
  int latinGroup = -1;
  if (gdk_keymap_get_entries_for_keycode(gdk_keymap_get_for_display(gtk_widget_get_display(widget)),
                                         event->hardware_keycode, &keys, &keyvals, &count)) {
    for (gint i = 0; i < count; ++i) {
      const guint keyval = gdk_keyval_to_lower(keyvals[i]);
      if (keys[i].level != 0 || keyval < 'a' || keyval > 'z') continue;
      if (latinGroup >= 0 && keys[i].group >= latinGroup) continue;
      latin = keyval;
      latinGroup = keys[i].group;
    }
    g_free(keys);
    g_free(keyvals);
  }
  return latin;
}

}  // namespace

MainWindow::MainWindow(std::function<void()> onClosed, std::function<void()> onQuit)
    : onClosed_(std::move(onClosed)), onQuit_(std::move(onQuit)) {}

// Disconnects before destroying, so that tearing down an open window does not run onDestroy and
// onClosed_ on an object that is going away. After the user has closed the window, window_ is
// already null and only the content manager is left to release.
MainWindow::~MainWindow() {
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

std::optional<std::string> MainWindow::open(WebKitWebContext* context, PageBridge& bridge, Options options) {
  const AppConfig& config = appConfig();
  bridge_ = &bridge;

  content_ = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content_, kBridgeHandler,
                                                                            kBridgeWorld)) {
    return "the page bridge could not be registered";
  }
  g_signal_connect(content_, "script-message-received::elvane", G_CALLBACK(&MainWindow::onScriptMessage),
                   this);

  const std::string allowed = std::string(config.pageOriginPrefix) + "*";
  const char* allowList[] = {allowed.c_str(), nullptr};
  const std::string bridgeSource = bridgeScript();
  WebKitUserScript* script = webkit_user_script_new_for_world(
      bridgeSource.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, allowList, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "javascript-can-access-clipboard", FALSE, "enable-back-forward-navigation-gestures", FALSE,
      "enable-page-cache", FALSE, "default-charset", "utf-8", "hardware-acceleration-policy",
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);

  GtkWidget* view = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", contextOrDefault(context), "user-content-manager", content_,
      "settings", settings, "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (!view) return "the web view could not be created";
  view_ = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&MainWindow::onCreate), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&MainWindow::onLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&MainWindow::onWebProcessTerminated), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&MainWindow::onContextMenu), this);
  g_signal_connect(view_, "close", G_CALLBACK(&MainWindow::onViewClose), this);
  // Starting the page starts the web process, the slowest part of start-up:
  // it runs while the window is built and mapped.
  load();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = GTK_WINDOW(window);
  const std::string title(config.window.title);
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_default_size(window_, config.window.width, config.window.height);
  GdkGeometry geometry{};
  geometry.min_width = config.window.minWidth;
  geometry.min_height = config.window.minHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_widget_set_size_request(view, config.window.minWidth, config.window.minHeight);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(&MainWindow::onDestroy), this);
  // Ahead of the window's own handling, which hands the key to the view.
  g_signal_connect(window, "key-press-event", G_CALLBACK(&MainWindow::onKeyPress), this);

  gtk_widget_show_all(window);
  gtk_window_present(window_);
  noteStartupStage("window shown");
  return std::nullopt;
}

void MainWindow::load() {
  if (!view_) return;
  // Cleared at once rather than when WebKit reports the start, so a render made in between is kept
  // for the new document and not sent to the old one.
  pageLoaded_ = false;
  webkit_web_view_load_uri(view_, std::string(appConfig().entryUrl).c_str());
}

bool MainWindow::show() {
  if (!window_) return false;
  gtk_widget_show(GTK_WIDGET(window_));
  return true;
}

bool MainWindow::focus() {
  if (!window_) return false;
  // A server timestamp lets the window manager accept the request although
  // the user's last input went to another application.
  guint32 timestamp = GDK_CURRENT_TIME;
  // Without a realised X11 window, for example on Wayland, the timestamp stays GDK_CURRENT_TIME.
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)) timestamp = gdk_x11_get_server_time(gdkWindow);
  gtk_window_present_with_time(window_, timestamp);
  return true;
}

void MainWindow::render(const std::string& html) {
  if (!view_) return;
  // Each render replaces the one waiting, which loses nothing as long as html describes the whole
  // page. Sent too early, it could meet a document without elvaneBridge, and the guard in
  // renderScript would drop it silently.
  if (!pageLoaded_) {
    pendingRender_ = html;
    return;
  }
  sendRender(html);
}

void MainWindow::renderRegion(const std::string& region, const std::string& html) {
  // The bridge script reads the name up to the first line break.
  if (!view_ || !pageLoaded_ || region.find('\n') != std::string::npos) return;
  const std::string script = renderRegionScript(region, html);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::sendRender(const std::string& html) {
  const std::string script = renderScript(html);
  // Must run in kBridgeWorld, because window.elvaneBridge exists in that world only. No callback
  // is given, so a script error is not reported back to C++.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Uses the same test that the bridge applies to a sender's address, so the pages that may load and
// the pages that may speak stay the same set. A null address is refused.
bool MainWindow::mayNavigateTo(const char* uri) const { return uri && bridge_->isEmbeddedPage(uri); }

void MainWindow::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // The content manager can outlive the view, since this object holds a reference to it; after the
  // window has closed, view_ is null and a late message is dropped.
  if (!window->view_ || !window->bridge_) return;
  MessageSender sender;
  // The handler belongs to this window's view alone, and the only script that
  // can reach it runs in the top frame.
  sender.mainWindow = true;
  sender.mainFrame = true;
  // Read when the message arrives, so the bridge judges the page shown now. A view without an
  // address yields an empty string.
  const char* uri = webkit_web_view_get_uri(window->view_);
  sender.pageUri = uri ? uri : "";
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) {
    // A value that is not a string is passed on as empty text instead of being dropped, so the
    // bridge still counts and logs it: from the embedded page it ends as "not JSON".
    window->bridge_->receive(sender, std::string_view());
    return;
  }
  char* text = jsc_value_to_string(value);
  const std::string_view message = text ? std::string_view(text) : std::string_view();
  // The host's own messages are taken out first, because the bridge's parser knows neither type.
  // With the probe off, noteLatencyReport returns false and a latency report goes to the bridge
  // like any other message.
  if (message == kFirstFrameMessage) {
    window->noteFirstFrame();
  } else if (noteLatencyReport(message)) {
    // measured, written to standard error
  } else {
    window->bridge_->receive(sender, message);
  }
  // message is a view into this buffer, so the buffer may be freed only after the last use of
  // message.
  g_free(text);
}

// Returning TRUE tells WebKit that the decision has been made here; the other kinds, such as
// response decisions, return FALSE and get WebKit's default handling.
gboolean MainWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (window->mayNavigateTo(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Links meant for a new window are opened outside by the page runtime.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// A null result tells WebKit that no new view is provided, so a request from script to open a
// window comes to nothing.
GtkWidget* MainWindow::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void MainWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // Any new load, a reload included, closes the gate again until it finishes. The redirect and
  // commit events in between change nothing.
  if (event == WEBKIT_LOAD_STARTED) {
    window->pageLoaded_ = false;
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  window->pageLoaded_ = true;
  noteStartupStage("page loaded");
  if (!window->pendingRender_) return;
  // Taken out and cleared before sending, so that a later reload does not replay an outdated
  // render.
  std::string html = std::move(*window->pendingRender_);
  window->pendingRender_.reset();
  window->sendRender(html);
}

// The view survives its web process, so loading the entry document again is enough to recover.
// Renders made meanwhile wait in pendingRender_.
void MainWindow::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  std::cerr << "elvane: the page's web process ended ("
            << (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated") << "); reloading the page\n";
  window->load();
}

gboolean MainWindow::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                   gpointer) {
  // Walks a copy, because removing an item changes the menu's own list and would pull the current
  // node from under the loop. Only the list nodes are copied, so g_list_free leaves the items
  // alone.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (isNavigatingMenuItem(action)) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // Drop separators left at either end.
  for (;;) {
    // Removes one item per pass and looks again: separator, separator, Copy, separator shrinks to
    // Copy in three passes, and the fourth stops. The count is checked first because a menu of
    // separators alone ends up empty.
    guint count = webkit_context_menu_get_n_items(menu);
    if (count == 0) break;
    WebKitContextMenuItem* first = webkit_context_menu_get_item_at_position(menu, 0);
    WebKitContextMenuItem* last = webkit_context_menu_last(menu);
    if (webkit_context_menu_item_is_separator(first)) {
      webkit_context_menu_remove(menu, first);
    } else if (webkit_context_menu_item_is_separator(last)) {
      webkit_context_menu_remove(menu, last);
    } else {
      break;
    }
  }
  // TRUE keeps WebKit from showing the menu, so an emptied one does not pop up.
  return webkit_context_menu_get_n_items(menu) == 0;
}

void MainWindow::noteFirstFrame() {
  if (firstFrameShown_) return;
  firstFrameShown_ = true;
  noteStartupStage("first frame");
  if (auto shown = std::move(onFirstFrame_)) shown();
}

void MainWindow::onViewClose(WebKitWebView*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // Destroying the window runs onDestroy, so a close asked for by the page ends the same way as
  // one by the user.
  if (window->window_) gtk_widget_destroy(GTK_WIDGET(window->window_));
}

gboolean MainWindow::onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  const GdkModifierType held = static_cast<GdkModifierType>(
      event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK));
  if (held != GDK_CONTROL_MASK) return FALSE;
  switch (shortcutLetter(widget, event)) {
    case GDK_KEY_w:
      // As the close button does: delete-event, then (nothing holding it) destroy.
      if (window->window_) gtk_window_close(window->window_);
      return TRUE;
    case GDK_KEY_q:
      if (window->onQuit_) window->onQuit_();
      return TRUE;
    default:
      return FALSE;
  }
}

void MainWindow::onDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // The pointers are cleared before onClosed_ runs, so a callback that asks finds isOpen() false
  // and cannot touch dead widgets. content_ stays for the destructor to release.
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->pendingRender_.reset();
  if (window->onClosed_) window->onClosed_();
}

}  // namespace elvane::host
