/*
 * Checks itemLinkIn with a table of links, each paired with the kind and id it must yield, or with
 * nullopt where the link must be refused.
 */
#include "client/app/item_link.h"

#include <gtest/gtest.h>

namespace elvane::app {
namespace {

TEST(ItemLinkTest, Table) {
  using Kind = ItemLink::Kind;
  // Scheme and kind match in either case and the id is percent-decoded, so evt%3A42 gives evt:42.
  // An empty id, a slash (even as %2F) or a line break refuses the link.
  struct Case {
    const char* link;
    std::optional<ItemLink> item;
  } cases[] = {
      {"elvane://task/0191f1c2-7d3e-7a10-9b1c-3f2e5d6a7b8c",
       ItemLink{Kind::Task, "0191f1c2-7d3e-7a10-9b1c-3f2e5d6a7b8c"}},
      {"elvane://event/evt-1", ItemLink{Kind::Event, "evt-1"}},
      {"ELVANE://Task/t1", ItemLink{Kind::Task, "t1"}},
      {"elvane://event/evt%3A42?from=ntfy", ItemLink{Kind::Event, "evt:42"}},
      {"elvane://task/t1#top", ItemLink{Kind::Task, "t1"}},
      {"elvane://oauth-done?error=x", std::nullopt},
      {"elvane://task/", std::nullopt},
      {"elvane://task", std::nullopt},
      {"elvane://task/a/b", std::nullopt},
      {"elvane://task/a%2Fb", std::nullopt},
      {"elvane://task/a%0Ab", std::nullopt},
      {"elvane://calendar/c1", std::nullopt},
      {"https://task/t1", std::nullopt},
      {"elvane:task/t1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(itemLinkIn(c.link), c.item) << c.link;
}

}  // namespace
}  // namespace elvane::app
