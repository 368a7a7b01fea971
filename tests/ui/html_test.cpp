/*
 * Builds small node trees, renders them with renderHtml and compares the exact markup. Rendering
 * also fills a HandlerTable with the handlers found in the tree and writes their ids into the
 * markup. The handler tests then send page events carrying those ids to the same table, so a
 * render has to come before any dispatch.
 */
#include "client/ui/html.h"

#include <gtest/gtest.h>

namespace elvane::ui {
namespace {

PageEvent event(PageEvent::Kind kind, std::uint64_t handler, std::string value = "") {
  PageEvent e;
  e.kind = kind;
  e.handler = handler;
  e.value = std::move(value);
  return e;
}

// Text that already looks escaped is escaped again, so "&amp;" shows up on the page just as it was
// typed. UTF-8 bytes pass unchanged.
TEST(EscapeHtmlTest, EscapesEveryMarkupCharacter) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"plain", "plain"},
      {"a < b & c > d", "a &lt; b &amp; c &gt; d"},
      {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"&amp;", "&amp;amp;"},
      {"caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeHtml(c.input), c.expected) << "input: " << c.input;
}

TEST(RenderHtmlTest, RendersElementsAttributesFlagsAndVoidElements) {
  HandlerTable table;
  // Classes add up, a flag set to false leaves no trace, and a fragment puts its children into the
  // parent without an element of its own. The input gets no closing tag.
  Node node = el("form").cls("login").cls("wide").add({
      el("h2").text("Elvane"),
      el("input").attr("type", "password").label("API token").flag("disabled").flag("hidden", false),
      fragment().add({text("a"), text("b")}),
  });
  EXPECT_EQ(renderHtml(node, table),
            "<form class=\"login wide\"><h2>Elvane</h2>"
            "<input type=\"password\" aria-label=\"API token\" disabled>ab</form>");
}

TEST(RenderHtmlTest, HostileValuesStayInsideTheirTextOrAttribute) {
  HandlerTable table;
  std::string hostile = "\"><script>alert(1)</script><b x=\"";
  std::string html = renderHtml(el("a").attr("title", hostile).text(hostile), table);
  EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<b "), std::string::npos) << html;
  // rfind with position 0 tests only the start of the string, so this means "begins with".
  EXPECT_EQ(html.rfind("<a title=\"&quot;&gt;&lt;script&gt;", 0), 0u) << html;
}

TEST(RenderHtmlTest, DropsUnsafeNamesAndInlineHandlersFromViews) {
  HandlerTable table;
  // A view may not write data-on-click itself, since that attribute carries handler ids and must
  // come from onClick and the like. The element with a blank in its name goes together with its
  // text.
  Node node = el("div")
                  .attr("onclick", "alert(1)")
                  .attr("data-on-click", "1")
                  .attr("bad name", "x")
                  .attr("title", "ok")
                  .add(el("scr ipt").text("gone"));
  EXPECT_EQ(renderHtml(node, table), "<div title=\"ok\"></div>");
}

TEST(RenderHtmlTest, HandlersGetIdsThatDispatchToTheirKindOnly) {
  HandlerTable table;
  int clicks = 0;
  std::string typed;
  Node node = el("div").add({
      el("button").onClick([&] { ++clicks; }).text("Go"),
      el("input").onInput([&](const std::string& v) { typed = v; }),
  });
  std::string html = renderHtml(node, table);
  // Ids count from 1 in the order the handlers are rendered: the button gets 1, the input 2.
  EXPECT_EQ(html, "<div><button data-on-click=\"1\">Go</button><input data-on-input=\"2\"></div>");

  PageEvent click = event(PageEvent::Kind::Click, 1);
  EXPECT_TRUE(table.dispatch(click));
  EXPECT_EQ(clicks, 1);
  // Id 2 exists but belongs to an input handler, so a click on it is refused just like the unknown
  // id 99.
  PageEvent wrongKind = event(PageEvent::Kind::Click, 2);
  EXPECT_FALSE(table.dispatch(wrongKind));
  PageEvent unknown = event(PageEvent::Kind::Click, 99);
  EXPECT_FALSE(table.dispatch(unknown));
  PageEvent input = event(PageEvent::Kind::Input, 2, "abc");
  EXPECT_TRUE(table.dispatch(input));
  EXPECT_EQ(typed, "abc");
}

// A row that opens on a click or Enter carries one handler under both
// attributes; other keys pass it by.
TEST(RenderHtmlTest, AnActivateHandlerTakesAClickOrEnterAndNothingElse) {
  HandlerTable table;
  int opened = 0;
  // The node is a temporary, gone after this statement; the dispatches below work because the
  // table keeps the handler itself.
  EXPECT_EQ(renderHtml(el("li").attr("tabindex", "0").onActivate([&] { ++opened; }).text("Dentist"), table),
            "<li tabindex=\"0\" data-on-click=\"1\" data-on-keydown=\"1\">Dentist</li>");
  struct Case {
    const char* name;
    PageEvent::Kind kind;
    const char* key;
    bool handled;
  } cases[] = {
      {"click", PageEvent::Kind::Click, "", true},
      {"Enter", PageEvent::Kind::KeyDown, "Enter", true},
      {"another key", PageEvent::Kind::KeyDown, "a", false},
      {"input", PageEvent::Kind::Input, "", false},
  };
  for (const Case& c : cases) {
    PageEvent e = event(c.kind, 1);
    e.key = c.key;
    // The counter runs on through the cases, so each one checks the difference, not the total.
    const int before = opened;
    EXPECT_EQ(table.dispatch(e), c.handled) << c.name;
    EXPECT_EQ(opened - before, c.handled ? 1 : 0) << c.name;
  }
}

TEST(RenderHtmlTest, SetValueMarksTheFieldForOverwriteWithItsRevisionAndRowsCarryTheirKey) {
  HandlerTable table;
  // The second argument, 3, comes out as data-set-value beside the value itself.
  EXPECT_EQ(renderHtml(el("input").setValue("https://a.example", 3), table),
            "<input value=\"https://a.example\" data-set-value=\"3\">");
  EXPECT_EQ(renderHtml(el("input").autofocus(), table), "<input data-autofocus>");
  EXPECT_EQ(renderHtml(el("li").key("task-\"t1\"").text("Pay"), table),
            "<li data-key=\"task-&quot;t1&quot;\">Pay</li>");
}

}  // namespace
}  // namespace elvane::ui
