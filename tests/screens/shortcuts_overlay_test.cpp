#include "client/screens/overlays/shortcuts_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using ui::DomNode;
using ui::TestPage;
using Query = TestPage::Query;

// Each line of the list as "<keys> = <what they do>".
std::vector<std::string> lines(const TestPage& page) {
  std::vector<std::string> out;
  for (const DomNode* keys : page.findAll(Query::tag("dt"))) {
    const DomNode* what = nullptr;
    const auto& siblings = keys->parent->children;
    for (std::size_t i = 0; i + 1 < siblings.size(); ++i)
      if (siblings[i].get() == keys) what = siblings[i + 1].get();
    out.push_back(keys->textContent() + " = " + (what ? what->textContent() : "<nothing>"));
  }
  return out;
}

TEST(ShortcutsOverlayTest, ListsEveryKeyWithTheGlobalShortcutAsTheDesktopHasIt) {
  const std::vector<std::string> windowKeys = {
      "q = Quick add",
      "/ or Ctrl+K or Ctrl+F = Search",
      "\xE2\x86\x91 or \xE2\x86\x93 = Move between the rows of the agenda, tasks and search results",
      "Enter = Open the event of an agenda row and move into its panel; save the edit form",
      "Space = Tick the task",
      "Esc = Close the edit form, the panel or this list; disarm a confirmation",
      "Ctrl+W = Close the window",
      "Ctrl+Q = Quit Elvane",
      "F1 or Ctrl+? = Show these keys",
  };
  struct Case {
    const char* name;
    QuickAddShortcut shortcut;
    std::string globalLine;  // after the search line; "" for none
  };
  const Case cases[] = {
      {"bound", {QuickAddShortcut::State::Bound, "Ctrl+Shift+Space"},
       "Ctrl+Shift+Space = Quick add from any program"},
      {"unavailable", {QuickAddShortcut::State::Unavailable, ""},
       "No global shortcut = Bind elvane --quick-add to a key in your keyboard settings"},
      {"unknown", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int closed = 0;
    ui::ScreenHost host([&] { return shortcutsOverlay({.globalShortcut = c.shortcut, .onClose = [&] { ++closed; }}); });
    TestPage& page = host.page();
    ASSERT_TRUE(page.find(Query::role("dialog").name("Keyboard shortcuts")));
    std::vector<std::string> expected = windowKeys;
    if (!c.globalLine.empty()) expected.insert(expected.begin() + 2, c.globalLine);
    EXPECT_EQ(lines(page), expected);
    const DomNode* close = page.button("Close");
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->has("data-autofocus"));
    // Escape (from the button that has the focus), the button and the backdrop close it.
    EXPECT_TRUE(page.keyDown(close, "Escape"));
    host.settle();
    EXPECT_TRUE(page.click(page.button("Close")));
    host.settle();
    EXPECT_TRUE(page.click(page.find(Query::cls("qa-overlay"))));
    host.settle();
    EXPECT_EQ(closed, 3);
  }
}

}  // namespace
}  // namespace elvane::screens
