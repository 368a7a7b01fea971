// The page runtime in the real window: how it morphs one render into the next.
// The renders are made by the view toolkit and handed to the runtime as the
// bridge hands them over (an "elvane:render" event), so what is checked is
// the runtime's own rule, not a copy of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ui/html.h"
#include "client/ui/view.h"
#include "tests/e2e/support/desktop_session.h"
#include "tests/e2e/support/webdriver_session.h"

namespace elvane::e2e {
namespace {

using ui::el;

// A list of rows keyed by their id, each with a field.
std::string listHtml(const std::vector<std::string>& ids) {
  ui::Node list = el("ul").cls("rows");
  for (const std::string& id : ids) {
    list.add(el("li").key("row-" + id).add({
        el("span").text("Row " + id),
        el("input").attr("type", "text").label("Note " + id),
    }));
  }
  ui::HandlerTable table;
  return ui::renderHtml(list, table);
}

bool renderInPage(WebDriverSession& web, const std::string& html) {
  return web
      .execute("document.dispatchEvent(new CustomEvent('elvane:render', {detail: arguments[0]}));"
               "return true;",
               Json::array({html}))
      .has_value();
}

TEST(PageRuntimeGuiTest, AKeyedRowKeepsItsElementWhenRowsAreInsertedBeforeItOrLeave) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop);
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(web.waitForElement("#title"));

  ASSERT_TRUE(renderInPage(web, listHtml({"b", "c"})));
  ASSERT_TRUE(web.waitForElement("[data-key=row-c]"));
  // Remember row b's element and type into its field, which keeps the focus.
  auto field = web.find("[aria-label='Note b']");
  ASSERT_TRUE(field);
  ASSERT_TRUE(web.type(*field, "bring cake"));
  ASSERT_TRUE(web.execute("window.rowB = document.querySelector('[data-key=row-b]');"
                          "window.rowC = document.querySelector('[data-key=row-c]'); return true;"));

  struct Step {
    const char* name;
    std::vector<std::string> ids;
  } steps[] = {
      {"a row inserted before it", {"a", "b", "c"}},
      {"a row before it leaves", {"b", "c"}},
      {"two rows inserted, one between", {"z", "b", "y", "c"}},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(renderInPage(web, listHtml(step.ids))) << step.name;
    auto same = web.execute(
        "const b = document.querySelector('[data-key=row-b]');"
        "const c = document.querySelector('[data-key=row-c]');"
        "return [b === window.rowB, c === window.rowC, b.querySelector('span').textContent,"
        " b.querySelector('input').value, document.activeElement === b.querySelector('input'),"
        " document.querySelectorAll('.rows > li').length];");
    ASSERT_TRUE(same) << step.name << ": " << web.lastError();
    EXPECT_EQ(*same, Json::array({true, true, "Row b", "bring cake", true, step.ids.size()})) << step.name;
  }
  // Row b leaving takes its element with it; row c stays what it was.
  ASSERT_TRUE(renderInPage(web, listHtml({"a", "c"})));
  auto after = web.execute(
      "return [document.querySelector('[data-key=row-b]') === null,"
      " document.querySelector('[data-key=row-c]') === window.rowC];");
  EXPECT_EQ(after, Json::array({true, true}));
  web.screenshot("page-runtime-keyed-rows");
}

// A region's content comes alone: the region is morphed, the rest of the page
// (a field being typed in, with the focus) is left as it was.
TEST(PageRuntimeGuiTest, ARegionRenderMorphsThatRegionAlone) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop);
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(web.waitForElement("#title"));
  ui::HandlerTable table;
  ASSERT_TRUE(renderInPage(web, ui::renderHtml(el("div").add({
                                                   el("main").region("main").add(el("input").label("Note")),
                                                   el("div").region("overlay").add(el("p").text("Preview: d")),
                                               }),
                                               table)));
  auto field = web.waitForElement("[aria-label='Note']");
  ASSERT_TRUE(field);
  ASSERT_TRUE(web.type(*field, "bring cake"));
  ASSERT_TRUE(web.execute("window.note = document.querySelector('[aria-label=Note]'); return true;"));
  ASSERT_TRUE(web.execute("document.dispatchEvent(new CustomEvent('elvane:render-region',"
                          " {detail: 'overlay\\n<p>Preview: dentist</p>'})); return true;"));
  auto after = web.execute(
      "const note = document.querySelector('[aria-label=Note]');"
      "return [document.querySelector('[data-region=overlay]').textContent, note === window.note, note.value,"
      " document.activeElement === note];");
  ASSERT_TRUE(after) << web.lastError();
  EXPECT_EQ(*after, Json::array({"Preview: dentist", true, "bring cake", true}));
}

// A long list hears where it stands in the box it scrolls in: the page sends
// a viewport message when it scrolls and when the focus moves into a row.
TEST(PageRuntimeGuiTest, ALongListReportsWhereItStands) {
  DesktopSession desktop;
  ASSERT_TRUE(desktop.ready());
  WebDriverSession web(desktop);
  ASSERT_TRUE(web.ready()) << web.lastError();
  ASSERT_TRUE(web.waitForElement("#title"));
  ui::Node list = el("ul").attr("style", "margin:0;padding:0");
  for (int i = 0; i < 50; ++i)
    list.add(el("li").key("row-" + std::to_string(i)).attr("style", "height:20px").add(el("button").text("Row")));
  ui::HandlerTable table;
  list.on(ui::EventKind::Viewport, [](const ui::PageEvent&) {});
  ASSERT_TRUE(renderInPage(
      web, ui::renderHtml(el("div").attr("style", "height:200px;overflow:auto").add(std::move(list)), table)));
  ASSERT_TRUE(web.waitForElement("[data-key=row-49]"));
  ASSERT_TRUE(web.execute("window.sent = []; document.addEventListener('elvane:send', (e) => {"
                          " const m = JSON.parse(e.detail); if (m.type === 'viewport') window.sent.push(m); });"
                          "document.querySelector('[data-on-viewport]').parentElement.scrollTop = 400; return true;"));
  auto last = [&] {
    auto answer = web.execute(
        "const m = window.sent[window.sent.length - 1];"
        "return m ? [m.top, m.height, m.rowHeight, m.value] : null;");
    return answer ? *answer : Json();
  };
  EXPECT_TRUE(waitUntil([&] { return last() == Json::array({400, 200, 20, ""}); })) << last().dump();
  ASSERT_TRUE(web.execute("document.querySelector('[data-key=row-22] button').focus(); return true;"));
  EXPECT_TRUE(waitUntil([&] { return last() == Json::array({400, 200, 20, "row-22"}); })) << last().dump();
}

}  // namespace
}  // namespace elvane::e2e
