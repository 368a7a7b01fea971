/*
 * Checks that a row written out once with renderRow and placed in a page as a finished piece
 * behaves just like the same row drawn as a tree. Each page is rendered both ways into two handler
 * tables, then the markup, the registered handlers and the effect of dispatched events are
 * compared. Handlers report through a shared record of the last call, which is cleared before each
 * dispatch. The last test follows ownership: the table keeps a shown row alive until it is
 * cleared.
 */
#include "client/ui/rendered_row.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/ui/html.h"

namespace elvane::ui {
namespace {

PageEvent event(PageEvent::Kind kind, std::uint64_t handler, std::string key = "") {
  PageEvent e;
  e.kind = kind;
  e.handler = handler;
  e.key = std::move(key);
  return e;
}

// Which handler ran last: each one writes its name.
struct Calls {
  std::string last;
  // The returned handler copies the name but points back at this object, so the object must
  // outlive every table or row that can still run the handler.
  std::function<void()> say(std::string name) {
    return [this, name] { last = name; };
  }
};

// A page drawn from rows: each row made by make(key), drawn fresh or written out once and shown again.
using RowMaker = std::function<Node(const std::string& key)>;
using PageMaker = std::function<Node(const std::function<Node(const std::string&)>& row)>;

// Draws the page both ways and compares what the page gets and what its events reach.
void expectSameBothWays(const char* name, const PageMaker& page, const RowMaker& make, Calls& calls) {
  // Separate tables let each rendering give out its ids on its own, so equal ids are a result and
  // not a side effect of sharing.
  HandlerTable fresh, shown;
  const std::string freshHtml = renderHtml(page(make), fresh);
  const std::string shownHtml =
      renderHtml(page([&](const std::string& key) { return Node::rendered(renderRow(make(key))); }), shown);
  EXPECT_EQ(shownHtml, freshHtml) << name;
  // A mismatch here leaves this function, because the loop below uses the fresh table's ids on
  // both tables. The caller still goes on to its next case.
  ASSERT_EQ(shown.registered(), fresh.registered()) << name;
  for (const HandlerTable::Registered& handler : fresh.registered()) {
    // Each handler gets all three kinds of event, including ones it may not take. The result is
    // compared and not required to be true, so a refusal must match as well.
    for (auto [kind, key] :
         {std::pair{PageEvent::Kind::Click, ""}, std::pair{PageEvent::Kind::KeyDown, "Enter"},
          std::pair{PageEvent::Kind::Input, ""}}) {
      calls.last.clear();
      const bool freshTook = fresh.dispatch(event(kind, handler.id, key));
      const std::string freshCall = calls.last;
      calls.last.clear();
      EXPECT_EQ(shown.dispatch(event(kind, handler.id, key)), freshTook) << name;
      EXPECT_EQ(calls.last, freshCall) << name;
    }
  }
}

TEST(RenderedRowTest, AShownRowIsWhatItsTreeWouldBeWhereverItStands) {
  Calls calls;
  // The handler sits on the row element itself, and the title holds an apostrophe, angle brackets,
  // an ampersand and quotes, so escaping is compared too.
  RowMaker opens = [&](const std::string& key) {
    return el("li")
        .key(key)
        .attr("tabindex", "0")
        .onActivate(calls.say("open " + key))
        .add({
            el("span").cls("dot").attr("style", "background:#3d85c6"),
            el("time").text("09:30"),
            text(" "),
            isolated("Parents' evening <Room 4> & \"snacks\" " + key).cls("title"),
        });
  };
  // Three handlers in one row, on children without keys of their own. The input's handler copies
  // key because it runs after this call has returned.
  RowMaker buttons = [&](const std::string& key) {
    return el("li").key(key).add({
        el("button").onClick(calls.say("edit " + key)).text("Edit"),
        el("input").label("Rename " + key).onInput([&, key](const std::string&) {
          calls.last = "type " + key;
        }),
        el("button").onClick(calls.say("delete " + key)).text("Delete"),
    });
  };
  RowMaker plain = [](const std::string& key) { return el("li").key(key).text("Nothing to click"); };
  struct Case {
    const char* name;
    PageMaker page;
    RowMaker row;
  } cases[] = {
      {"rows in a list",
       [](auto& row) {
         return el("ul").add({row("a"), row("b"), row("c")});
       },
       opens},
      {"rows deep inside, after unkeyed siblings with handlers",
       [&](auto& row) {
         // The button before the section has a handler of its own, so the rows are not the first
         // to register, and they stand below both a keyed and an unkeyed element.
         return el("div").add(
             {el("button").onClick(calls.say("outer")).text("Outer"),
              el("section").key("day").add({el("h3").text("Monday"), el("ul").add({row("a"), row("b")})})});
       },
       opens},
      {"several handlers in a row",
       [](auto& row) {
         return el("ul").add({row("a"), row("b")});
       },
       buttons},
      {"text after a row",
       [](auto& row) {
         return el("p").add({row("a"), text(" & then <more>"), row("b")});
       },
       opens},
      {"a row without handlers",
       [](auto& row) {
         // No element here has a handler, so the case rests on the markup and on the two lists of
         // registered handlers being equal.
         return el("ul").add({row("a"), row("b")});
       },
       plain},
      {"a key given twice: the later one takes the next id, as drawn fresh",
       [](auto& row) {
         // Each stored row is written without knowing of the others, so the clash between equal
         // keys can only be resolved as the page is put together. With three handlers per row,
         // nine have to stay apart.
         return el("ul").add({row("a"), row("a"), row("a")});
       },
       buttons},
  };
  for (const Case& c : cases) expectSameBothWays(c.name, c.page, c.row, calls);
}

// Nests stored rows two deep: the outer row is stored, and its list mixes stored and plain inner
// rows. Handlers must come through both levels in the order a plain tree gives them.
TEST(RenderedRowTest, ARowMadeOfShownRowsKeepsTheirHandlers) {
  Calls calls;
  auto inner = [&](const std::string& key) {
    return el("li").key(key).add(el("button").onClick(calls.say("inner " + key)).text("Go"));
  };
  auto outer = [&](const std::string& key) {
    return el("section")
        .key(key)
        .onClick(calls.say("outer " + key))
        .add(el("ul").add({
            Node::rendered(renderRow(inner(key + "-1"))),
            inner(key + "-2"),
            Node::rendered(renderRow(inner(key + "-3"))),
        }));
  };
  // The same tree as outer with no stored rows in it, as the reference; a change to one has to be
  // made in the other.
  auto freshOuter = [&](const std::string& key) {
    return el("section")
        .key(key)
        .onClick(calls.say("outer " + key))
        .add(el("ul").add({
            inner(key + "-1"),
            inner(key + "-2"),
            inner(key + "-3"),
        }));
  };
  HandlerTable fresh, shown;
  const std::string freshHtml = renderHtml(el("div").add({freshOuter("x"), freshOuter("y")}), fresh);
  const std::string shownHtml = renderHtml(
      el("div").add({Node::rendered(renderRow(outer("x"))), Node::rendered(renderRow(outer("y")))}), shown);
  EXPECT_EQ(shownHtml, freshHtml);
  ASSERT_EQ(shown.registered(), fresh.registered());
  // Two outer rows, each with its own click handler and three inner buttons: 2 * (1 + 3) = 8.
  ASSERT_EQ(shown.size(), 8u);
  for (const HandlerTable::Registered& handler : fresh.registered()) {
    calls.last.clear();
    ASSERT_TRUE(fresh.dispatch(event(PageEvent::Kind::Click, handler.id)));
    const std::string expected = calls.last;
    calls.last.clear();
    ASSERT_TRUE(shown.dispatch(event(PageEvent::Kind::Click, handler.id)));
    EXPECT_EQ(calls.last, expected);
  }
}

// The table holds the rows it showed until it is cleared, and no longer.
TEST(RenderedRowTest, ATableHoldsTheRowsItShowedUntilCleared) {
  int clicks = 0;
  // A weak pointer watches the row without keeping it alive, so expired() tells whether another
  // owner is left.
  std::weak_ptr<const RenderedRow> held;
  HandlerTable table;
  std::uint64_t id = 0;
  {
    // The local pointer ends with this block and the node with the render statement, which leaves
    // the table as the only owner. The handler refers to clicks, declared outside the block so
    // that it is still there for the later dispatch.
    std::shared_ptr<const RenderedRow> row =
        renderRow(el("li").key("a").onClick([&] { ++clicks; }).text("A"));
    held = row;
    const std::string html = renderHtml(el("ul").add(Node::rendered(row)), table);
    // Skips the 15 characters up to and including the opening quote; stoull stops at the closing
    // one.
    id = std::stoull(html.substr(html.find("data-on-click=\"") + 15));
  }
  ASSERT_FALSE(held.expired());
  EXPECT_TRUE(table.dispatch(event(PageEvent::Kind::Click, id)));
  EXPECT_EQ(clicks, 1);
  // Clearing drops both the row and its ids: the same id that worked before now finds nothing, and
  // the count stays at 1.
  table.clear();
  EXPECT_TRUE(held.expired());
  EXPECT_FALSE(table.dispatch(event(PageEvent::Kind::Click, id)));
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace elvane::ui
