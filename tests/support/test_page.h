// TestPage: a page surface for tests that reads rendered HTML back the way a
// user would, so screens are tested in C++ without a browser.
//
// It parses every render into a small DOM, finds elements by role,
// accessibility label, class and text, and fires their handlers through the
// same PageEvents the page runtime sends (ids of the latest render).
//
//   TestLoop loop;
//   TestPage page;
//   Root root(loop, page, …);
//   page.connect(root);
//   page.load();                                         // Ready: first render
//   page.input(page.field("Server URL"), "example.com");
//   page.click(page.button("Connect"));
//   loop.runPending();
//   EXPECT_EQ(page.find(Query::role("alert"))->textContent(), "Enter your server address.");
//
// Elements returned by find() belong to the latest render; a new render replaces them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/ui/page_protocol.h"

namespace elvane::ui {

struct DomNode {
  std::string tag;                                         // lower case; empty for a text node
  std::string text;                                        // text nodes only, unescaped
  std::vector<std::pair<std::string, std::string>> attrs;  // unescaped; flags have ""
  std::vector<std::unique_ptr<DomNode>> children;
  DomNode* parent = nullptr;

  bool isText() const { return tag.empty(); }
  bool has(const std::string& name) const;
  std::string attr(const std::string& name) const;  // "" when absent
  bool hasClass(const std::string& cls) const;
  // Text of the element and its descendants, blanks collapsed and trimmed;
  // block elements are separated by a blank.
  std::string textContent() const;
  // Explicit role, else the implicit one of the tag (button, link, textbox, checkbox,
  // combobox, heading, list, listitem, navigation, main, …), else "".
  std::string role() const;
  // aria-hidden on this element or an ancestor.
  bool hiddenFromAssistiveTechnology() const;
  const DomNode* closest(const std::string& tag) const;
};

class TestPage final : public PageSurface {
 public:
  // What to look for; every part left empty matches anything.
  //   Query::role("button").name("Connect"), Query::cls("server"), Query::containing("live")
  struct Query {
    std::string role_, name_, cls_, text_, contains_, tag_;

    static Query any() { return Query(); }
    static Query role(std::string r) { return any().withRole(std::move(r)); }
    static Query cls(std::string c) { return any().withClass(std::move(c)); }
    static Query text(std::string t) { return any().withText(std::move(t)); }
    static Query containing(std::string t) { return any().withContains(std::move(t)); }
    static Query tag(std::string t) { return any().withTag(std::move(t)); }

    Query withRole(std::string r) && {
      role_ = std::move(r);
      return std::move(*this);
    }
    Query name(std::string n) && {
      name_ = std::move(n);
      return std::move(*this);
    }  // exact accessible name
    Query withClass(std::string c) && {
      cls_ = std::move(c);
      return std::move(*this);
    }
    Query withText(std::string t) && {
      text_ = std::move(t);
      return std::move(*this);
    }  // exact text content
    Query withContains(std::string t) && {
      contains_ = std::move(t);
      return std::move(*this);
    }
    Query withTag(std::string t) && {
      tag_ = std::move(t);
      return std::move(*this);
    }
  };

  void render(const std::string& html) override;
  // Replaces the content of the element marked data-region="region"; a page
  // without that region takes nothing (and the test sees the region missing).
  void renderRegion(const std::string& region, const std::string& html) override;

  void connect(PageEventSink& sink) { sink_ = &sink; }
  void disconnect() { sink_ = nullptr; }
  // Sends Ready (the page asks for its first render).
  void load();

  // The latest render's HTML, and the region it was for ("": the whole page).
  const std::string& html() const { return html_; }
  const std::string& renderedRegion() const { return region_; }
  int renderCount() const { return renders_; }
  const DomNode& root() const { return *root_; }
  // The whole page's text content.
  std::string text() const { return root_->textContent(); }

  std::vector<const DomNode*> findAll(const Query& query) const;
  const DomNode* find(const Query& query) const;  // first match, or nullptr
  const DomNode* button(const std::string& name) const { return find(Query::role("button").name(name)); }
  const DomNode* field(const std::string& name) const;  // textbox, checkbox or combobox by name

  // The accessible name: aria-label, a <label> naming the field, the text of
  // buttons, links, headings and list items, else the title.
  std::string accessibleName(const DomNode& node) const;

  // Events. Each returns false when el is null or carries no handler for the
  // event; an event that bubbles (click) uses the nearest handler above el, and
  // a click on a submit button also submits its form.
  bool click(const DomNode* el);
  // probe: the latency probe's number of the input, as the page sends it
  // while the host's probe is on (0: off).
  bool input(const DomNode* el, const std::string& value, std::uint64_t probe = 0);
  bool change(const DomNode* el, const std::string& value, bool checked = false);
  bool focusOut(const DomNode* el);  // with the field's current value attribute
  bool focusOut(const DomNode* el, const std::string& value);
  bool keyDown(const DomNode* el, const std::string& key, bool ctrl = false, bool meta = false);
  // Enter in a field: its keydown handler, then the submit of its form (as a browser does).
  bool pressEnter(const DomNode* el);
  bool submit(const DomNode* form);
  // A window-wide key decided by the runtime: "search" or "quick-add".
  void command(const std::string& name);

 private:
  bool send(PageEvent event);
  static std::optional<std::uint64_t> handlerId(const DomNode* el, const char* attribute, bool bubble);

  PageEventSink* sink_ = nullptr;
  std::string html_;
  std::string region_;
  int renders_ = 0;
  std::unique_ptr<DomNode> root_ = std::make_unique<DomNode>();
};

// Parses HTML as the renderer writes it (well-formed, double-quoted attributes,
// the five entities and numeric references) into a tree under a root with tag "#root".
std::unique_ptr<DomNode> parseHtml(const std::string& html);

}  // namespace elvane::ui
