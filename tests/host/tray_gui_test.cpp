// The tray built in this process on a private display: the default window
// icon it draws, and the start-up error when there is none.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <span>

#include "client/core/test_loop.h"
#include "host/app_icons.h"
#include "host/asset_catalog.h"
#include "host/main_window_ops.h"
#include "host/tray.h"
#include "host/tray_menu.h"
#include "tests/host/private_display.h"

// GTK keeps its X connection to the end of the process; the leak checker
// would report Xlib's and XCB's buffers of it at exit.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\nleak:libxcb.so\n"; }

namespace elvane::host {
namespace {

struct NoWindow : MainWindowOps {
  bool show() override { return false; }
  bool focus() override { return false; }
};

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(PrivateDisplay::ready()); }

  TestLoop loop_;
  NoWindow window_;
  TrayMenuHandler handler_{loop_, window_, [](int) {}};
};

TEST_F(TrayTest, TheDefaultWindowIconIs32By32Rgba) {
  AppIcons icons = AppIcons::load(AssetCatalog::embedded());
  ASSERT_NE(icons.defaultWindowIcon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icons.defaultWindowIcon), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(icons.defaultWindowIcon), 32);
  EXPECT_EQ(gdk_pixbuf_get_n_channels(icons.defaultWindowIcon), 4);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icons.defaultWindowIcon));
  EXPECT_EQ(gdk_pixbuf_get_byte_length(icons.defaultWindowIcon), 4096u);

  std::optional<std::string> error;
  std::unique_ptr<Tray> tray = Tray::create(icons, handler_, error);
  EXPECT_NE(tray, nullptr) << error.value_or("");
}

TEST_F(TrayTest, WithoutADefaultWindowIconTheTrayFailsWithWindowIcon) {
  AppIcons icons = AppIcons::load(AssetCatalog(std::span<const EmbeddedAsset>()));
  ASSERT_EQ(icons.defaultWindowIcon, nullptr);
  std::optional<std::string> error;
  std::unique_ptr<Tray> tray = Tray::create(icons, handler_, error);
  EXPECT_EQ(tray, nullptr);
  EXPECT_EQ(error, "window icon");
}

}  // namespace
}  // namespace elvane::host
