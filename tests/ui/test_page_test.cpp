/*
 * Checks the page model the UI tests rely on: parseHtml turns markup into a tree of DomNode, and
 * TestPage renders markup and answers queries by role, accessible name, class or text. The first
 * two tests look at the tree directly, the last one goes through the queries.
 */
#include "tests/support/test_page.h"

#include <gtest/gtest.h>

namespace elvane::ui {
namespace {

TEST(ParseHtmlTest, ReadsBackWhatTheRendererWrites) {
  auto root = parseHtml(
      "<nav><button aria-current=\"page\" data-on-click=\"3\">Agenda</button>"
      "<input type=\"text\" value=\"a &amp; &lt;b&gt; &#39;c&#39; &quot;d&quot; &#x2713;\" disabled></nav>");
  // ASSERT rather than EXPECT, because the next line indexes children and must not run on an empty
  // list.
  ASSERT_EQ(root->children.size(), 1u);
  const DomNode& nav = *root->children[0];
  ASSERT_EQ(nav.children.size(), 2u);
  EXPECT_EQ(nav.children[0]->attr("aria-current"), "page");
  EXPECT_EQ(nav.children[0]->textContent(), "Agenda");
  // Named, decimal and hexadecimal references are all decoded; &#x2713; becomes the three UTF-8
  // bytes E2 9C 93.
  EXPECT_EQ(nav.children[1]->attr("value"), "a & <b> 'c' \"d\" \xE2\x9C\x93");
  EXPECT_TRUE(nav.children[1]->has("disabled"));
  EXPECT_TRUE(nav.children[1]->children.empty());
}

TEST(ParseHtmlTest, UnescapedMarkupBecomesElementsLikeInABrowser) {
  auto root = parseHtml("<p><img src=x onerror=alert(1)>after</p>");
  const DomNode& p = *root->children[0];
  // An img takes no end tag, so "after" must become its sibling, giving two children instead of
  // one.
  ASSERT_EQ(p.children.size(), 2u);
  EXPECT_EQ(p.children[0]->tag, "img");
  EXPECT_EQ(p.children[0]->attr("onerror"), "alert(1)");
}

TEST(TestPageTest, FindsByRoleNameClassAndText) {
  TestPage page;
  page.render(
      "<form class=\"login\"><label for=\"u\">Server URL</label><input id=\"u\" type=\"text\">"
      "<input type=\"password\" aria-label=\"API token\"><label><input type=\"checkbox\">Remember</label>"
      "<button class=\"primary\">Connect</button><p role=\"alert\" class=\"warn\">Bad</p>"
      "<h2>Elvane</h2></form>");
  // The three fields get their names in different ways: label for/id, aria-label, and an enclosing
  // label.
  EXPECT_TRUE(page.field("Server URL"));
  EXPECT_EQ(page.field("API token")->attr("type"), "password");
  EXPECT_EQ(page.field("Remember")->attr("type"), "checkbox");
  EXPECT_EQ(page.button("Connect")->attr("class"), "primary");
  EXPECT_EQ(page.find(TestPage::Query::role("alert"))->textContent(), "Bad");
  EXPECT_EQ(page.find(TestPage::Query::role("heading").name("Elvane"))->tag, "h2");
  EXPECT_EQ(page.find(TestPage::Query::cls("login"))->tag, "form");
  // The text and password inputs both count as textbox; the checkbox does not.
  EXPECT_EQ(page.findAll(TestPage::Query::role("textbox")).size(), 2u);
  // A partial match is enough, and the form's text holds "Conn" too, so the tag pins down the
  // button.
  EXPECT_EQ(page.find(TestPage::Query::containing("Conn").withTag("button"))->tag, "button");
  EXPECT_FALSE(page.button("Missing"));
}

}  // namespace
}  // namespace elvane::ui
