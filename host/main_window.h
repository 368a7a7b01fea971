// MainWindow: the window labelled "main" and the web view that shows the page.
//
// The view shows only the embedded page: every navigation away from its
// origin is refused, new windows are never opened, and the page reaches C++
// only through the bridge script of an isolated script world, injected into
// the top frame of the embedded origin. Renders go the other way through the
// same script.
//
//   MainWindow window([] { quit(0); }, [] { tray.choose("quit"); });
//   window.open(context, bridge, {.automation = false});   // loads the page, shows and focuses it
//   window.render("<h1>Elvane</h1>");              // PageSurface
//
// The object outlives the GTK window: once the window is closed (destroyed),
// show() and focus() return false and renders are dropped.
//
// Two keys belong to the window, wherever the focus is in it: Control+W closes
// it as its close button does, Control+Q calls onQuit. On a layout without
// Latin letters they are the keys that give W and Q in the keymap's Latin group.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "client/ui/page_protocol.h"
#include "host/main_window_ops.h"
#include "host/page_bridge.h"

namespace elvane::host {

class MainWindow final : public MainWindowOps, public ui::PageSurface {
 public:
  struct Options {
    // The view is driven by WebDriver (WebKit's automation mode).
    bool automation = false;
  };

  MainWindow(std::function<void()> onClosed, std::function<void()> onQuit);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window and its view on the context, starts loading the entry
  // document and shows and focuses the window; the page's messages go to the
  // bridge. The error text when the view cannot be
  // created.
  std::optional<std::string> open(WebKitWebContext* context, PageBridge& bridge, Options options);

  // Loads the entry document (again).
  void load();

  bool isOpen() const { return window_ != nullptr; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  // MainWindowOps.
  bool show() override;
  bool focus() override;

  // Runs once, when the page's first render is on screen (two animation
  // frames after it arrived).
  void onFirstFrame(std::function<void()> shown) { onFirstFrame_ = std::move(shown); }

  // PageSurface. A render made before the page has loaded is kept (the latest
  // one only) and sent once it has.
  void render(const std::string& html) override;
  // A region's content; dropped before the page has loaded (the page's first
  // render, asked for once it has, is whole).
  void renderRegion(const std::string& region, const std::string& html) override;

 private:
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                 gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                gpointer);
  static void onViewClose(WebKitWebView*, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);
  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);

  bool mayNavigateTo(const char* uri) const;
  void noteFirstFrame();
  void sendRender(const std::string& html);

  PageBridge* bridge_ = nullptr;
  std::function<void()> onClosed_;
  std::function<void()> onQuit_;
  std::function<void()> onFirstFrame_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool pageLoaded_ = false;
  bool firstFrameShown_ = false;
  std::optional<std::string> pendingRender_;
};

// The name of the isolated script world the bridge script runs in.
inline constexpr char kBridgeWorld[] = "elvane-bridge";
// The script-message handler the bridge script posts to.
inline constexpr char kBridgeHandler[] = "elvane";

}  // namespace elvane::host
