// Rendering a view tree to HTML.
//
// Every text and attribute value is escaped, so text from the server shows as
// text: a title of <img src=x onerror=alert(1)> renders as "&lt;img src=x …".
// Tag and attribute names come from code; a name with characters outside
// letters, digits, "-", "_" and ":" is dropped rather than written.
//
//   HandlerTable table;
//   std::string html = renderHtml(el("p").text("a < b"), table);   // <p>a &lt; b</p>
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/ui/handler_table.h"
#include "client/ui/view.h"

namespace elvane::ui {

// Escapes & < > " and ' for use in a text or a double-quoted attribute value
// (a NUL becomes U+FFFD).
std::string escapeHtml(std::string_view text);
// The same, appended to out without a string of its own.
void appendEscaped(std::string& out, std::string_view text);

// Renders node as HTML, registering its handlers in table (which is not cleared
// first), each with its element's place: the key of its nearest keyed ancestor
// (or the root) and its position below it, its tag, aria-label and own text.
// The same element drawn again in a later render has the same place, so the
// same handler ids, and is written byte for byte as before. A rendered node
// (Node::rendered) is written as its row was made, its handlers registered
// here as the row's tree would register them (rendered_row.h).
std::string renderHtml(const Node& node, HandlerTable& table);
// The same for a tree drawn once: its handlers move into the table instead of
// being copied.
std::string renderHtml(Node&& node, HandlerTable& table);

// Where a region (an element marked with Node::region, not inside another
// region) stands in a page's HTML: its content in [begin, end), the whole
// element from its "<" to the end of its closing tag in [outerBegin, outerEnd).
struct RegionSpan {
  std::string name;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t outerBegin = 0;
  std::size_t outerEnd = 0;
};
// Renders a tree drawn once, noting where each region is. Places start from
// rootPath: a part of the page drawn on its own (a region) gives its own, so
// its handler ids do not depend on where it stands in the page.
std::string renderHtml(Node&& node, HandlerTable& table, std::vector<RegionSpan>& regions,
                       std::string_view rootPath = "");

// Elements written without a closing tag (input, br, img, …).
bool isVoidElement(std::string_view tag);

}  // namespace elvane::ui
