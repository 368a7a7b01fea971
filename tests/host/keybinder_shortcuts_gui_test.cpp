// Global shortcuts bound through keybinder on a private display: one
// registration per key combination, however its text is written.
#include <gtest/gtest.h>

#include "host/keybinder_shortcuts.h"
#include "tests/host/private_display.h"

namespace elvane::host {
namespace {

TEST(KeybinderShortcutsTest, TheSameKeysRegisterOnceAndTheFirstRegistrationStays) {
  // The display has to be up before the shortcuts object is created, since the keys are bound on
  // it.
  ASSERT_TRUE(PrivateDisplay::ready());
  KeybinderShortcuts shortcuts;
  auto ignore = [](const ShortcutEvent&) {};
  EXPECT_EQ(shortcuts.registerShortcut("CommandOrControl+Shift+Space", ignore), std::nullopt);
  struct Row {
    const char* text;
    // Empty means accepted. The error quotes the text of the refused attempt, not the one that was
    // registered first.
    std::optional<std::string> error;
  } rows[] = {
      {"CommandOrControl+Shift+Space", "HotKey already registered: CommandOrControl+Shift+Space"},
      {"Ctrl+Shift+Space", "HotKey already registered: Ctrl+Shift+Space"},
      {"Shift+CmdOrCtrl+space", "HotKey already registered: Shift+CmdOrCtrl+space"},
      {"Alt+Shift+Space", std::nullopt},
  };
  // The middle rows spell the same keys with other names, order or case and must collide; the last
  // differs in one modifier and must not.
  for (const Row& row : rows) EXPECT_EQ(shortcuts.registerShortcut(row.text, ignore), row.error) << row.text;

  // A fourth spelling of the same keys, so the lookup has to go by the keys and not by the text.
  shortcuts.unregisterShortcut("Control+Shift+Space");
  EXPECT_EQ(shortcuts.registerShortcut("CommandOrControl+Shift+Space", ignore), std::nullopt)
      << "unregistering by another text for the same keys frees them";
}

}  // namespace
}  // namespace elvane::host
