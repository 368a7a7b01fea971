/*
 * Checks that node contents stay intact however many trees come and go, and however large a text
 * or list grows. The proof is the rendered markup, compared with what was put in. With
 * AddressSanitizer, a further test checks that reading a dropped node's text is reported.
 */
#include "client/ui/node_memory.h"

#include <gtest/gtest.h>

#include <string>

#include "client/ui/html.h"
#include "client/ui/view.h"

namespace elvane::ui {
namespace {

// Trees are built and dropped render after render; one node kept all along
// (a cached row, a test's fixture) must come through intact.
TEST(NodeMemoryTest, AKeptNodeOutlivesTheTreesBuiltAndDroppedAfterIt) {
  Node kept = el("li").key("kept").cls("row").text("Dentist <3pm> with a title longer than a short string");
  for (int render = 0; render < 20; ++render) {
    Node tree = el("ul");
    for (int i = 0; i < 2000; ++i) tree.add(el("li").attr("data-n", std::to_string(i)).text(std::string(40, 'x')));
    HandlerTable table;
    // The tree is moved into the call, and its texts alone come to 80,000 characters, so the
    // markup must be longer.
    EXPECT_GT(renderHtml(std::move(tree), table).size(), 2000u * 40);
  }
  HandlerTable table;
  EXPECT_EQ(renderHtml(kept, table),
            "<li data-key=\"kept\" class=\"row\">Dentist &lt;3pm&gt; with a title longer than a short string</li>");
}

TEST(NodeMemoryTest, TextsAndListsLargerThanABlockHoldEverything) {
  const std::string word(200000, 'a');
  Node paragraph = el("p").text(word);
  Node list = el("ol");
  for (int i = 0; i < 5000; ++i) list.add(el("li").text(std::to_string(i)));
  HandlerTable table;
  EXPECT_EQ(renderHtml(paragraph, table), "<p>" + word + "</p>");
  std::string html = renderHtml(list, table);
  EXPECT_EQ(html.rfind("<ol><li>0</li><li>1</li>", 0), 0u);
  EXPECT_NE(html.find("<li>4999</li></ol>"), std::string::npos);
}

#if defined(__SANITIZE_ADDRESS__)
// The pointer is taken inside the inner block and read after the node has gone. The volatile
// target keeps the compiler from dropping the read.
TEST(NodeMemoryDeathTest, ReadingTextAfterItsNodeIsGoneIsReported) {
  EXPECT_DEATH(
      {
        const char* text = nullptr;
        {
          Node node = el("p").text(std::string(100, 'x'));
          text = node.textValue().data();
        }
        volatile char c = text[10];
        (void)c;
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace elvane::ui
