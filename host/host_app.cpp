#include "host/host_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "host/app_config.h"
#include "host/app_icons.h"
#include "host/asset_catalog.h"
#include "host/deep_links.h"
#include "host/desktop_platform.h"
#include "host/desktop_shortcuts.h"
#include "host/gio_url_opener.h"
#include "host/glib_event_loop.h"
#include "host/late_start.h"
#include "host/launch_commands.h"
#include "host/main_window.h"
#include "host/page_bridge.h"
#include "host/page_scheme.h"
#include "host/root_factory.h"
#include "host/second_launch.h"
#include "host/single_instance.h"
#include "host/startup_probe.h"
#include "host/tray.h"

namespace elvane::host {

namespace {

void diagnostic(std::string_view line) { std::cerr << "elvane: " << line << '\n'; }

// The lock's lines go to the log as they stand.
void singleInstanceDiagnostic(const std::string& line) { std::cerr << line << '\n'; }

// A message that stops start-up, written with its error.
struct Fatal {
  std::string message;
  std::string error;
};

int fatal(std::string_view message, std::string_view error) {
  std::cerr << message << error << '\n';
  return kExitFatal;
}

std::string currentDirectory() {
  char buffer[4096];
  if (!getcwd(buffer, sizeof(buffer))) return "";
  return buffer;
}

std::string userFolder(const char* base, std::string_view leaf) {
  gchar* path = g_build_filename(base, "elvane", std::string(leaf).c_str(), nullptr);
  std::string folder = path;
  g_free(path);
  g_mkdir_with_parents(folder.c_str(), 0700);
  return folder;
}

bool envFlag(const char* name, std::string_view value) {
  const char* set = std::getenv(name);
  return set && std::string_view(set) == value;
}

// The page assets: the embedded copies, or in a development build the files
// of the folder named by ELVANE_ASSET_DIR.
AssetCatalog pageAssets() {
#ifdef ELVANE_DEV_ASSETS
  if (const char* folder = std::getenv("ELVANE_ASSET_DIR"); folder && *folder) {
    return AssetCatalog::fromDirectory(folder);
  }
#endif
  return AssetCatalog::embedded();
}

// Everything the running host holds, destroyed in reverse order.
class Host {
 public:
  Host(HostOptions options, std::vector<std::string> arguments)
      : options_(options), arguments_(std::move(arguments)) {}

  int run();

 private:
  // Ends the loop, or keeps it from starting when asked before it runs.
  void exit(int status) {
    exitStatus_ = status;
    exitRequested_ = true;
    if (gtk_main_level() > 0) gtk_main_quit();
  }
  std::optional<std::string> openMainWindow();
  void startLate();
  std::optional<Fatal> setUp();
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* onAutomationCreateWebView(WebKitAutomationSession*, gpointer self);

  HostOptions options_;
  std::vector<std::string> arguments_;
  int exitStatus_ = 0;
  bool exitRequested_ = false;

  GlibEventLoop loop_;
  LateStart late_;
  TimerId lateFallback_ = 0;
  DeepLinkService deepLinks_;
  LaunchCommandService launchCommands_;
  GioUrlOpener urlOpener_;
  std::unique_ptr<DesktopShortcuts> shortcuts_;
  std::unique_ptr<DesktopPlatform> platform_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<SingleInstance> singleInstance_;
  AssetCatalog assets_ = pageAssets();
  std::unique_ptr<PageScheme> scheme_;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<ui::PageEventSink> root_;
  std::unique_ptr<AppIcons> icons_;
  std::unique_ptr<TrayMenuHandler> trayHandler_;
  std::unique_ptr<Tray> tray_;
  bool automationViewGiven_ = false;
};

int Host::run() {
  const AppConfig& config = appConfig();

  // The window exists (not yet opened) from the start, so the second-launch
  // handler and the platform always have a window to address.
  // Ctrl+Q quits as the tray's Quit does, from the first frame on (the tray
  // itself comes after it).
  window_ = std::make_unique<MainWindow>([this] { exit(0); }, [this] { trayHandler_->choose("quit"); });
  trayHandler_ = std::make_unique<TrayMenuHandler>(loop_, *window_, [this](int status) { exit(status); });

  // 1. Single-instance lock: a second launch hands over and ends here.
  singleInstance_ = std::make_unique<SingleInstance>(
      singleInstanceSocketPath(config.identifier),
      [this](std::vector<std::string> arguments, std::string) {
        handleSecondLaunch(loop_, *window_, deepLinks_, launchCommands_, std::move(arguments));
      },
      &singleInstanceDiagnostic);
  if (singleInstance_->start(HandOver{currentDirectory(), arguments_}) == SingleInstance::Role::HandedOver) {
    return 0;
  }

  // Ended by the session (logout, kill): leave like Quit, so the lock's
  // socket is removed and the next start needs no clean-up. In place before
  // the window shows; a signal that arrives during start-up ends the loop as
  // soon as it runs.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer self) -> gboolean {
          static_cast<Host*>(self)->exit(0);
          return G_SOURCE_CONTINUE;
        },
        this);
  }

  // Everything from here on needs the display.
  if (!gtk_init_check(nullptr, nullptr))
    return fatal("error while running Elvane: ", "cannot open the display");
  noteStartupStage("display open");

  // 2. Deep links: a first launch's elvane: arguments are the current links,
  //    and its command (--quick-add, --search) waits for the page.
  deepLinks_.setCurrent(DeepLinkService::deepLinksIn(arguments_));
  launchCommands_.deliver(LaunchCommandService::commandIn(arguments_));
  // 3. Opening addresses: through GIO's default applications (urlOpener_).
  // 4. Global shortcuts: the desktop portal or a key grab, chosen at the
  //    late start and logged; none registered until the page registers its own.
  shortcuts_ = std::make_unique<DesktopShortcuts>([](const std::string& line) { diagnostic(line); });
  platform_ = std::make_unique<DesktopPlatform>(loop_, *window_, deepLinks_, *shortcuts_, urlOpener_,
                                                launchCommands_);

  // 5. The loop is ready: the main window with the page. Nothing else stands
  //    before its first frame; the set-up step (the tray), the shortcut's
  //    route and the keyring start after it.
  if (auto error = openMainWindow()) return fatal("Failed to setup app: ", *error);
  startLate();

  if (!exitRequested_) gtk_main();
  return exitStatus_;
}

// A page that never shows a frame (its web process hangs or keeps failing)
// still gets the tray after this long.
constexpr std::chrono::milliseconds kLateStartFallback{3000};

void Host::startLate() {
  late_.add([this] {
    if (auto failed = setUp()) {
      std::cerr << failed->message << failed->error << '\n';
      exit(kExitFatal);
    }
  });
  late_.add([this] { shortcuts_->start(); });
  const auto run = [this] {
    if (lateFallback_) loop_.cancelTimer(lateFallback_);
    lateFallback_ = 0;
    late_.run();
  };
  window_->onFirstFrame(run);
  lateFallback_ = loop_.startTimer(kLateStartFallback, [this, run] {
    lateFallback_ = 0;
    run();
  });
}

std::optional<std::string> Host::openMainWindow() {
  const AppConfig& config = appConfig();
  // Page storage persists between runs in the user's data folder.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", userFolder(g_get_user_data_dir(), "webview").c_str(), "base-cache-directory",
      userFolder(g_get_user_cache_dir(), "webview").c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  scheme_ = std::make_unique<PageScheme>(assets_);
  scheme_->registerOn(context_);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&Host::onAutomationStarted), this);
  }

  bridge_ = std::make_unique<PageBridge>(std::string(config.pageOriginPrefix), *platform_, &diagnostic);
  if (auto error =
          window_->open(context_, *bridge_, MainWindow::Options{.automation = options_.automation})) {
    return error;
  }
  // The page is loading; the root is in place long before it can report, in
  // this same loop turn.

  const std::string dataDirectory = userFolder(g_get_user_data_dir(), "data");
  root_ = options_.hostCheckRoot ? makeHostCheckRoot(loop_, *window_, *platform_)
                                 : makeRoot(loop_, *window_, *platform_, late_, dataDirectory);
  bridge_->setSink(root_.get());
  noteStartupStage("root made");
  return std::nullopt;
}

std::optional<Fatal> Host::setUp() {
  icons_ = std::make_unique<AppIcons>(AppIcons::load(assets_));
  if (GList* list = icons_->windowIconList()) {
    gtk_window_set_default_icon_list(list);
    g_list_free(list);
  }
  std::optional<std::string> error;
  tray_ = Tray::create(*icons_, *trayHandler_, error);
  if (!tray_ && error == kNoWindowIcon) return Fatal{std::string(kNoWindowIcon), ""};
  if (!tray_) return Fatal{"Failed to setup app: ", error.value_or("cannot create the tray")};
  noteStartupStage("tray made");
  return std::nullopt;
}

void Host::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  // The name is the browserName WebDriver clients ask for: "elvane".
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "elvane");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Host::onAutomationCreateWebView), self);
}

// The session drives the one main window; it never gets a second view.
WebKitWebView* Host::onAutomationCreateWebView(WebKitAutomationSession*, gpointer self) {
  auto* host = static_cast<Host*>(self);
  if (host->automationViewGiven_ || !host->window_->isOpen()) return nullptr;
  host->automationViewGiven_ = true;
  return host->window_->view();
}

}  // namespace

HostOptions readHostOptions(const std::vector<std::string>& arguments) {
  HostOptions options;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--automation") options.automation = true;
  }
  if (envFlag("ELVANE_AUTOMATION", "1")) options.automation = true;
  if (envFlag("ELVANE_ROOT", "host-check")) options.hostCheckRoot = true;
  return options;
}

int runHost(int argc, char** argv) {
  noteStartupStage("started");
  std::vector<std::string> arguments(argv, argv + argc);
  g_set_prgname("elvane");
  Host host(readHostOptions(arguments), arguments);
  return host.run();
}

}  // namespace elvane::host
