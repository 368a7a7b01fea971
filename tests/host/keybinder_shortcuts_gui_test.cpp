// Global shortcuts bound through keybinder on a private display: one
// registration per key combination, however its text is written.
#include <gtest/gtest.h>

#include "host/keybinder_shortcuts.h"
#include "tests/host/private_display.h"

namespace elvane::host {
namespace {

// The answer of one registration: "" when bound, else the error's message.
std::string registerKeys(KeybinderShortcuts& shortcuts, const std::string& accelerator) {
  // The callback writes into this local, so the answer has to arrive before registerShortcut
  // returns. The empty optional keeps a callback that never ran ("no answer") apart from a
  // success, which is the empty string.
  std::optional<std::string> outcome;
  shortcuts.registerShortcut(
      {"quick-add", "Quick add", accelerator}, [](const ShortcutEvent&) {},
      [&](Result<BoundShortcut> bound) { outcome = bound ? "" : bound.error().message; });
  return outcome.value_or("no answer");
}

TEST(KeybinderShortcutsTest, TheSameKeysRegisterOnceAndTheFirstRegistrationStays) {
  ASSERT_TRUE(PrivateDisplay::ready());
  ASSERT_TRUE(KeybinderShortcuts::isAvailable());
  KeybinderShortcuts shortcuts;
  EXPECT_EQ(registerKeys(shortcuts, "CommandOrControl+Shift+Space"), "");
  // The error column repeats the text of the refused call, not the text that holds the keys:
  // "Ctrl+Shift+Space" is refused under its own spelling although "CommandOrControl+Shift+Space"
  // was bound first.
  struct Row {
    const char* text;
    const char* error;
  } rows[] = {
      {"CommandOrControl+Shift+Space", "HotKey already registered: CommandOrControl+Shift+Space"},
      {"Ctrl+Shift+Space", "HotKey already registered: Ctrl+Shift+Space"},
      {"Shift+CmdOrCtrl+space", "HotKey already registered: Shift+CmdOrCtrl+space"},
      {"Alt+Shift+Space", ""},
  };
  // The rows share one KeybinderShortcuts, so each is tried while the first binding is still held;
  // the Alt row binds because its modifiers differ.
  for (const Row& row : rows) EXPECT_EQ(registerKeys(shortcuts, row.text), row.error) << row.text;

  shortcuts.unregisterShortcut("Control+Shift+Space");
  EXPECT_EQ(registerKeys(shortcuts, "CommandOrControl+Shift+Space"), "")
      << "unregistering by another text for the same keys frees them";
}

TEST(KeybinderShortcutsTest, AnswersWithTheKeysWrittenForAPerson) {
  ASSERT_TRUE(PrivateDisplay::ready());
  KeybinderShortcuts shortcuts;
  // Starts empty, so a callback that never runs fails the comparison just as "refused" does.
  std::string trigger;
  shortcuts.registerShortcut(
      {"quick-add", "Quick add", "CommandOrControl+Shift+Space"}, [](const ShortcutEvent&) {},
      [&](Result<BoundShortcut> bound) { trigger = bound ? bound->trigger : "refused"; });
  EXPECT_EQ(trigger, "Ctrl+Shift+Space");
}

}  // namespace
}  // namespace elvane::host
