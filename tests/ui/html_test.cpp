/*
 * Checks the way from a tree of nodes to HTML and back from a page event to a handler. The
 * rendering tests build a tree with el(), render it into a HandlerTable and compare the string;
 * where handlers matter, they read the ids out of the data-on-… attributes and dispatch events
 * with them. An id means something only to the table it was rendered into, so rendering comes
 * before dispatching and each of these tests has its own table. Ids are read from the HTML and
 * never written as fixed numbers.
 */
#include "client/ui/html.h"

#include <gtest/gtest.h>

namespace elvane::ui {
namespace {

// Fields not named here keep their defaults; a test that needs a key sets it on the result.
PageEvent event(PageEvent::Kind kind, std::uint64_t handler, std::string value = "") {
  PageEvent e;
  e.kind = kind;
  e.handler = handler;
  e.value = std::move(value);
  return e;
}

// The id in the first `attribute="…"` of html (0 when there is none).
std::uint64_t idIn(const std::string& html, const std::string& attribute) {
  // The 2 added below skips the equals sign and the opening quote. stoull then stops at the
  // closing quote, so data-on-click="17" gives 17.
  const std::size_t at = html.find(attribute + "=\"");
  return at == std::string::npos ? 0 : std::stoull(html.substr(at + attribute.size() + 2));
}

// Text that already looks escaped is escaped again, so "&amp;" shows on the page as those five
// characters. The ampersands that escaping itself adds are left alone, and UTF-8 bytes pass
// through unchanged.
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

// Two cls() calls end up in one class attribute, a flag set to false is left out, the input gets
// no closing tag, and a fragment adds its children without an element around them.
TEST(RenderHtmlTest, RendersElementsAttributesFlagsAndVoidElements) {
  HandlerTable table;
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
  // Written as it is, the leading quote and bracket would end the title attribute and its tag, and
  // the rest would become elements. The same string is used as attribute and as text, to cover
  // both places.
  std::string hostile = "\"><script>alert(1)</script><b x=\"";
  std::string html = renderHtml(el("a").attr("title", hostile).text(hostile), table);
  EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<b "), std::string::npos) << html;
  // rfind with position 0 can match only at the very start, so this compares the beginning of the
  // HTML.
  EXPECT_EQ(html.rfind("<a title=\"&quot;&gt;&lt;script&gt;", 0), 0u) << html;
}

// Even a well-formed data-on-click is dropped when it is set through attr(), so a view cannot
// write a handler id of its own choosing. An element with a bad tag name disappears together with
// its text.
TEST(RenderHtmlTest, DropsUnsafeNamesAndInlineHandlersFromViews) {
  HandlerTable table;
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
  const std::uint64_t go = idIn(html, "data-on-click"), field = idIn(html, "data-on-input");
  EXPECT_EQ(html, "<div><button data-on-click=\"" + std::to_string(go) + "\">Go</button><input data-on-input=\"" +
                      std::to_string(field) + "\"></div>");
  EXPECT_NE(go, field);

  PageEvent click = event(PageEvent::Kind::Click, go);
  EXPECT_TRUE(table.dispatch(click));
  EXPECT_EQ(clicks, 1);
  // The id exists, but belongs to an input handler, so a click carrying it must be refused.
  PageEvent wrongKind = event(PageEvent::Kind::Click, field);
  EXPECT_FALSE(table.dispatch(wrongKind));
  // As neither id is 0, their sum differs from both and so names no handler in the table.
  PageEvent unknown = event(PageEvent::Kind::Click, go + field);
  EXPECT_FALSE(table.dispatch(unknown));
  PageEvent input = event(PageEvent::Kind::Input, field, "abc");
  EXPECT_TRUE(table.dispatch(input));
  EXPECT_EQ(typed, "abc");
}

// An element's ids follow from where it stands and what it reads, so drawing
// it again gives the very same HTML; only an element that moved (unkeyed) or
// now reads differently gets another id. Two elements drawn at one place (a
// key given twice) still get an id each.
TEST(RenderHtmlTest, HandlerIdsFollowFromTheElementsPlace) {
  auto button = [](const std::string& text) { return el("button").onClick([] {}).text(text); };
  auto row = [&](const std::string& key, const std::string& text) { return el("li").key(key).add(button(text)); };
  struct Case {
    const char* name;
    Node first, second;
    bool same;
  };
  Case cases[] = {
      {"drawn again", el("ul").add(row("a", "Open")), el("ul").add(row("a", "Open")), true},
      {"a keyed row after a row inserted before it", el("ul").add(row("b", "Open")),
       el("ul").add({row("a", "Open"), row("b", "Open")}), true},
      {"its text changed", el("div").add(button("Delete")), el("div").add(button("Confirm delete")), false},
      {"its label changed", el("div").add(button("x").label("Close")), el("div").add(button("x").label("Hide")),
       false},
      {"another key", el("ul").add(row("a", "Open")), el("ul").add(row("b", "Open")), false},
      {"moved among unkeyed siblings", el("div").add(button("Open")), el("div").add({el("p"), button("Open")}),
       false},
  };
  // The cases are taken by plain reference because their nodes are moved into renderHtml.
  for (Case& c : cases) {
    HandlerTable table;
    const std::string first = renderHtml(std::move(c.first), table);
    // Each drawing starts from an empty table. If the first ids were still in it, the second
    // drawing would look like two elements at one place, which get different ids, as the end of
    // this test shows.
    table.clear();
    const std::string second = renderHtml(std::move(c.second), table);
    // The button as written, and its id.
    const std::string before = first.substr(first.rfind("<button")), after = second.substr(second.rfind("<button"));
    EXPECT_EQ(before == after, c.same) << c.name << ": " << before << " / " << after;
    // Where the wording changed, the HTML differs anyway, so the ids are compared on their own as
    // well.
    EXPECT_EQ(idIn(before, "data-on-click") == idIn(after, "data-on-click"), c.same) << c.name;
    // idIn() gives 0 for a missing attribute; without this check, two buttons without ids would
    // count as having the same one.
    EXPECT_GT(idIn(before, "data-on-click"), 0u) << c.name;
    // Below 2^53 a JavaScript number holds every whole number exactly, so an id in this range is
    // not rounded when a script treats it as a number.
    EXPECT_LT(idIn(before, "data-on-click"), std::uint64_t{1} << 53) << c.name;
  }

  HandlerTable table;
  int clicked = 0;
  // Both rows have the same key and their buttons read the same, so nothing but the order of
  // drawing tells them apart.
  std::string twice = renderHtml(el("ul").add({el("li").key("k").add(el("button").onClick([&] { clicked = 1; })),
                                               el("li").key("k").add(el("button").onClick([&] { clicked = 2; }))}),
                                 table);
  const std::uint64_t one = idIn(twice, "data-on-click");
  const std::uint64_t other = idIn(twice.substr(twice.rfind("<button")), "data-on-click");
  ASSERT_NE(one, other);
  // The later button's id must reach its own handler: 1 here would mean that it ran the first
  // button's.
  EXPECT_TRUE(table.dispatch(event(PageEvent::Kind::Click, other)));
  EXPECT_EQ(clicked, 2);
}

// A row that opens on a click or Enter carries one handler under both
// attributes; other keys pass it by.
TEST(RenderHtmlTest, AnActivateHandlerTakesAClickOrEnterAndNothingElse) {
  HandlerTable table;
  int opened = 0;
  const std::string html = renderHtml(el("li").attr("tabindex", "0").onActivate([&] { ++opened; }).text("Dentist"), table);
  const std::string id = std::to_string(idIn(html, "data-on-click"));
  // One id stands under both attributes, so the table has to decide by the event's kind and key
  // whether the handler runs.
  EXPECT_EQ(html, "<li tabindex=\"0\" data-on-click=\"" + id + "\" data-on-keydown=\"" + id + "\">Dentist</li>");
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
    PageEvent e = event(c.kind, std::stoull(id));
    e.key = c.key;
    const int before = opened;
    EXPECT_EQ(table.dispatch(e), c.handled) << c.name;
    // Comparing with the count before the event shows that a handled one runs the handler exactly
    // once, and a refused one not at all.
    EXPECT_EQ(opened - before, c.handled ? 1 : 0) << c.name;
  }
}

// The revision is written beside the value as data-set-value, here 3. A key is escaped like other
// attribute values, so its quotes cannot end data-key early.
TEST(RenderHtmlTest, SetValueMarksTheFieldForOverwriteWithItsRevisionAndRowsCarryTheirKey) {
  HandlerTable table;
  EXPECT_EQ(renderHtml(el("input").setValue("https://a.example", 3), table),
            "<input value=\"https://a.example\" data-set-value=\"3\">");
  EXPECT_EQ(renderHtml(el("input").autofocus(), table), "<input data-autofocus>");
  EXPECT_EQ(renderHtml(el("li").key("task-\"t1\"").text("Pay"), table),
            "<li data-key=\"task-&quot;t1&quot;\">Pay</li>");
}

}  // namespace
}  // namespace elvane::ui
