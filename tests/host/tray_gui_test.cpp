// The tray built in this process on a private display: the default window
// icon it draws, the icon file written only when it changed, and the start-up
// error when there is none.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <span>

#include "host/app_icons.h"
#include "host/asset_catalog.h"
#include "host/main_window_ops.h"
#include "host/tray.h"
#include "host/tray_menu.h"
#include "tests/host/private_display.h"
#include "tests/support/test_loop.h"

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

// The icon the indicator reads is written when it is missing or another, and
// left as it is (not replaced, so no wait for the disk) when it is the same.
TEST_F(TrayTest, TheTrayIconIsWrittenOnlyWhenItChanged) {
  AppIcons icons = AppIcons::load(AssetCatalog::embedded());
  gchar* path = g_build_filename(g_get_user_cache_dir(), "elvane", "tray", "elvane-tray.png", nullptr);
  const std::string file = path;
  g_free(path);
  auto inode = [&] {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  auto contents = [&] {
    gchar* text = nullptr;
    gsize size = 0;
    std::string out = g_file_get_contents(file.c_str(), &text, &size, nullptr) ? std::string(text, size) : "";
    g_free(text);
    return out;
  };
  std::optional<std::string> error;
  ASSERT_NE(Tray::create(icons, handler_, error), nullptr) << error.value_or("");
  EXPECT_EQ(contents(), icons.defaultWindowIconPng);
  const auto written = inode();
  ASSERT_NE(written, 0u);
  ASSERT_NE(Tray::create(icons, handler_, error), nullptr) << error.value_or("");
  EXPECT_EQ(inode(), written) << "the same icon was written again";
  ASSERT_TRUE(g_file_set_contents(file.c_str(), "an older icon", -1, nullptr));
  ASSERT_NE(Tray::create(icons, handler_, error), nullptr) << error.value_or("");
  EXPECT_EQ(contents(), icons.defaultWindowIconPng);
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
