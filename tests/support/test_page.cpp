/*
 * Stands in for a browser page: rendered HTML is parsed into a tree of nodes, which tests search
 * by role, name, class or text. Acting on a node reads a handler id from its data-on-* attributes
 * and sends a PageEvent to the connected sink. The sink may answer with a new render, which
 * replaces nodes, so pointers from an earlier search must not be used after it. The actions
 * therefore read all they need from the tree before they send.
 */
#include "tests/support/test_page.h"

#include <cctype>
#include <cstdlib>
#include <functional>

#include "client/ui/html.h"

namespace elvane::ui {
namespace {

// The cast matters because tolower() is undefined for negative char values, as bytes of UTF-8 text
// can be.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Picks the sequence length by the size of the code point. For example 0x2026 takes the three-byte
// branch and gives E2 80 A6.
void appendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes a handful of named entities and numeric ones, for text and attribute values alike. A
// name it does not know is copied unchanged, with its ampersand and semicolon.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    std::size_t end = s.find(';', i);
    // With no semicolon within ten characters the ampersand is plain text, so "Q & A" comes
    // through as written.
    if (end == std::string_view::npos || end - i > 10) {
      out += s[i];
      continue;
    }
    std::string_view entity = s.substr(i + 1, end - i - 1);
    if (entity == "amp")
      out += '&';
    else if (entity == "lt")
      out += '<';
    else if (entity == "gt")
      out += '>';
    else if (entity == "quot")
      out += '"';
    else if (entity == "apos")
      out += '\'';
    else if (entity == "nbsp")
      out += "\xC2\xA0";
    else if (!entity.empty() && entity[0] == '#') {
      std::string digits(entity.substr(1));
      bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
      // The x has to be stepped over before the digits are read: "&#x41;" leaves "x41", parsed
      // from "41" in base 16 as 65, while "&#65;" is read in base 10.
      appendUtf8(out, std::strtoul(digits.c_str() + (hex ? 1 : 0), nullptr, hex ? 16 : 10));
    } else {
      out += s.substr(i, end - i + 1);
    }
    i = end;
  }
  return out;
}

// Runs of white space become one blank, and none is left at either end: a blank is written just
// before a later character, and not while out is empty. "  a \n b " gives "a b".
std::string collapse(const std::string& s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

bool isInline(const std::string& tag) {
  for (const char* t :
       {"span", "b", "i", "em", "strong", "kbd", "code", "small", "a", "time", "label", "abbr", "bdi", "mark"}) {
    if (tag == t) return true;
  }
  return false;
}

// Text as a reader sees it: block elements are separated by a blank.
void collectText(const DomNode& node, std::string& out) {
  if (node.isText()) {
    out += node.text;
    return;
  }
  // Any tag not listed in isInline() counts as a block, so "<p>a</p><p>b</p>" reads "a b" and
  // "<b>a</b><i>b</i>" reads "ab". The doubled blanks this makes are left for collapse() to merge.
  bool block = !isInline(node.tag);
  if (block) out += ' ';
  for (const auto& child : node.children) collectText(*child, out);
  if (block) out += ' ';
}

DomNode* regionIn(DomNode& node, const std::string& region) {
  // attr() gives "" for a missing attribute too, so without has() an empty region name would match
  // the first node that has no data-region.
  if (node.has("data-region") && node.attr("data-region") == region) return &node;
  for (auto& child : node.children) {
    if (DomNode* found = regionIn(*child, region)) return found;
  }
  return nullptr;
}

// Visits a node before its children, which gives document order; find() relies on this to return
// the first match on the page.
void walk(const DomNode& node, const std::function<void(const DomNode&)>& fn) {
  fn(node);
  for (const auto& child : node.children) walk(*child, fn);
}

}  // namespace

bool DomNode::has(const std::string& name) const {
  for (const auto& [key, value] : attrs) {
    if (key == name) return true;
  }
  return false;
}

// The first of duplicate attributes wins. A missing attribute and an empty one both give "", so
// callers that must tell them apart ask has().
std::string DomNode::attr(const std::string& name) const {
  for (const auto& [key, value] : attrs) {
    if (key == name) return value;
  }
  return "";
}

bool DomNode::hasClass(const std::string& cls) const {
  // Blanks around both sides make this a whole-word match: "btn" is found in " btn wide " but not
  // in " btn-wide ".
  std::string all = " " + collapse(attr("class")) + " ";
  return all.find(" " + cls + " ") != std::string::npos;
}

std::string DomNode::textContent() const {
  std::string out;
  collectText(*this, out);
  return collapse(out);
}

// An explicit role attribute wins over the tag. Otherwise a few common elements get their implicit
// role, and "" means none.
std::string DomNode::role() const {
  if (has("role")) return attr("role");
  if (tag == "button") return "button";
  if (tag == "a" && has("href")) return "link";
  if (tag == "textarea") return "textbox";
  if (tag == "select") return "combobox";
  if (tag == "input") {
    std::string type = lower(attr("type"));
    if (type == "checkbox") return "checkbox";
    if (type == "radio") return "radio";
    if (type == "button" || type == "submit") return "button";
    if (type == "hidden") return "";
    // An input without a type ends here, as do types not named above, such as "email" or
    // "password".
    return "textbox";
  }
  if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') return "heading";
  if (tag == "ul" || tag == "ol") return "list";
  if (tag == "li") return "listitem";
  if (tag == "nav") return "navigation";
  if (tag == "main") return "main";
  if (tag == "form") return "form";
  if (tag == "table") return "table";
  return "";
}

bool DomNode::hiddenFromAssistiveTechnology() const {
  // The mark is inherited: a node counts as hidden when it or any ancestor carries it.
  for (const DomNode* n = this; n; n = n->parent) {
    if (n->attr("aria-hidden") == "true") return true;
  }
  return false;
}

// The search begins at the node itself, so a form's closest("form") is that form.
const DomNode* DomNode::closest(const std::string& name) const {
  for (const DomNode* n = this; n; n = n->parent) {
    if (n->tag == name) return n;
  }
  return nullptr;
}

// Scans once from left to right, with current as the innermost open element that new nodes are
// added to. The returned "#root" node is not part of the page; it holds the top-level nodes, so
// the HTML may have several.
std::unique_ptr<DomNode> parseHtml(const std::string& html) {
  auto root = std::make_unique<DomNode>();
  root->tag = "#root";
  DomNode* current = root.get();
  std::size_t i = 0;
  auto addText = [&](std::string_view raw) {
    if (raw.empty()) return;
    auto node = std::make_unique<DomNode>();
    node->text = unescape(raw);
    node->parent = current;
    current->children.push_back(std::move(node));
  };
  while (i < html.size()) {
    std::size_t lt = html.find('<', i);
    if (lt == std::string::npos) {
      addText(std::string_view(html).substr(i));
      break;
    }
    addText(std::string_view(html).substr(i, lt - i));
    i = lt + 1;
    // Doctypes and comments are skipped up to the next '>' and leave no node.
    if (i < html.size() && html[i] == '!') {
      std::size_t gt = html.find('>', i);
      i = gt == std::string::npos ? html.size() : gt + 1;
      continue;
    }
    if (i < html.size() && html[i] == '/') {
      std::size_t gt = html.find('>', i);
      std::string name = lower(html.substr(i + 1, (gt == std::string::npos ? html.size() : gt) - i - 1));
      i = gt == std::string::npos ? html.size() : gt + 1;
      // Closes the nearest open element of that name along with everything still open inside it:
      // in "<ul><li>a</ul>b" the end tag closes li and ul, and "b" lands beside the list. An end
      // tag that matches nothing open is ignored.
      for (DomNode* n = current; n && n != root.get(); n = n->parent) {
        if (n->tag == name) {
          current = n->parent;
          break;
        }
      }
      continue;
    }
    std::size_t nameEnd = i;
    while (nameEnd < html.size() && !std::isspace(static_cast<unsigned char>(html[nameEnd])) &&
           html[nameEnd] != '>' && html[nameEnd] != '/')
      ++nameEnd;
    auto element = std::make_unique<DomNode>();
    element->tag = lower(html.substr(i, nameEnd - i));
    element->parent = current;
    i = nameEnd;
    bool selfClosing = false;
    while (i < html.size() && html[i] != '>') {
      if (std::isspace(static_cast<unsigned char>(html[i]))) {
        ++i;
        continue;
      }
      if (html[i] == '/') {
        selfClosing = true;
        ++i;
        continue;
      }
      std::size_t attrEnd = i;
      while (attrEnd < html.size() && !std::isspace(static_cast<unsigned char>(html[attrEnd])) &&
             html[attrEnd] != '=' && html[attrEnd] != '>')
        ++attrEnd;
      std::string name = lower(html.substr(i, attrEnd - i));
      i = attrEnd;
      std::string value;
      if (i < html.size() && html[i] == '=') {
        ++i;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
          char quote = html[i];
          // Searching for the same quote lets the value contain '>', blanks and the other kind of
          // quote. If it is not closed, the value takes the rest of the input.
          std::size_t close = html.find(quote, i + 1);
          if (close == std::string::npos) close = html.size();
          value = unescape(std::string_view(html).substr(i + 1, close - i - 1));
          i = close + 1;
        } else {
          std::size_t end = i;
          while (end < html.size() && !std::isspace(static_cast<unsigned char>(html[end])) &&
                 html[end] != '>')
            ++end;
          value = unescape(std::string_view(html).substr(i, end - i));
          i = end;
        }
      }
      element->attrs.emplace_back(std::move(name), std::move(value));
    }
    ++i;  // '>'
    // The plain pointer is taken before the move and stays valid after it, because moving a
    // unique_ptr leaves the node where it is.
    DomNode* raw = element.get();
    current->children.push_back(std::move(element));
    // Void elements such as br have no end tag; if one became current, the content after it would
    // wrongly become its children.
    if (!selfClosing && !isVoidElement(raw->tag)) current = raw;
  }
  return root;
}

void TestPage::render(const std::string& html) {
  html_ = html;
  // An empty region_ marks the latest render as one of the whole page.
  region_.clear();
  ++renders_;
  root_ = parseHtml(html);
}

void TestPage::renderRegion(const std::string& region, const std::string& html) {
  html_ = html;
  region_ = region;
  ++renders_;
  // The render is counted and its HTML kept even when the page has no such region; the tree then
  // stays as it was.
  DomNode* target = regionIn(*root_, region);
  if (!target) return;
  std::unique_ptr<DomNode> content = parseHtml(html);
  // Just the children are replaced, so the region element keeps its attributes, and pointers to it
  // stay valid while those to its old content do not.
  target->children = std::move(content->children);
  // The new nodes still point to the temporary root, which is destroyed on return; closest() and
  // bubbling would otherwise climb into freed memory.
  for (auto& child : target->children) child->parent = target;
}

void TestPage::load() {
  PageEvent event;
  event.kind = PageEvent::Kind::Ready;
  send(event);
}

// Tries the sources in order: aria-label, then for form fields a label naming the id or one
// wrapped around the field, then for elements such as buttons and headings their own text, and
// last the title. A present aria-label ends the search even when it is empty.
std::string TestPage::accessibleName(const DomNode& node) const {
  if (node.has("aria-label")) return collapse(node.attr("aria-label"));
  std::string role = node.role();
  if (role == "textbox" || role == "checkbox" || role == "combobox" || role == "radio") {
    std::string id = node.attr("id");
    if (!id.empty()) {
      std::string name;
      walk(*root_, [&](const DomNode& n) {
        // walk() cannot stop early, so the check for an empty name keeps the first label that has
        // text.
        if (name.empty() && n.tag == "label" && n.attr("for") == id) name = n.textContent();
      });
      if (!name.empty()) return name;
    }
    if (const DomNode* label = node.closest("label")) return label->textContent();
  }
  if (role == "button" || role == "link" || role == "heading" || role == "listitem" || role == "alert" ||
      role == "status" || node.tag == "option") {
    std::string t = node.textContent();
    if (!t.empty()) return t;
  }
  return collapse(node.attr("title"));
}

// Every part of the query that is set must hold, and empty parts are not checked. Name and text
// must match in full, after white space is collapsed; contains_ accepts a piece of the text.
std::vector<const DomNode*> TestPage::findAll(const Query& q) const {
  std::vector<const DomNode*> out;
  walk(*root_, [&](const DomNode& n) {
    if (n.isText() || &n == root_.get()) return;
    if (!q.tag_.empty() && n.tag != q.tag_) return;
    if (!q.role_.empty() && n.role() != q.role_) return;
    if (!q.cls_.empty() && !n.hasClass(q.cls_)) return;
    if (!q.name_.empty() && accessibleName(n) != q.name_) return;
    if (!q.text_.empty() && n.textContent() != q.text_) return;
    if (!q.contains_.empty() && n.textContent().find(q.contains_) == std::string::npos) return;
    out.push_back(&n);
  });
  return out;
}

const DomNode* TestPage::find(const Query& q) const {
  auto all = findAll(q);
  return all.empty() ? nullptr : all.front();
}

const DomNode* TestPage::field(const std::string& name) const {
  // Roles are tried in this order, so a textbox is returned before a checkbox of the same name,
  // even one earlier in the document.
  for (const char* role : {"textbox", "checkbox", "combobox"}) {
    if (const DomNode* n = find(Query::role(role).name(name))) return n;
  }
  return nullptr;
}

// With bubble, the nearest ancestor carrying the attribute supplies the id when el has none, and
// handlers further out are not called. No value means no handler was found, which differs from an
// id of 0.
std::optional<std::uint64_t> TestPage::handlerId(const DomNode* el, const char* attribute, bool bubble) {
  for (const DomNode* n = el; n; n = bubble ? n->parent : nullptr) {
    if (n->has(attribute)) return std::strtoull(n->attr(attribute).c_str(), nullptr, 10);
  }
  return std::nullopt;
}

// True means that a sink received the event, not that a handler acted on it.
bool TestPage::send(PageEvent event) {
  if (!sink_) return false;
  sink_->handlePageEvent(event);
  return true;
}

bool TestPage::click(const DomNode* el) {
  if (!el || el->has("disabled")) return false;
  // A submit button also submits its form, as in a browser.
  std::optional<std::uint64_t> submitId;
  // In HTML a button without a type is a submit button, so such a button inside a form submits it
  // too.
  bool submits = el->tag == "button" && (el->attr("type") == "submit" || !el->has("type"));
  if (const DomNode* form = submits ? el->closest("form") : nullptr) {
    submitId = handlerId(form, "data-on-submit", false);
  }
  // Both ids are read before the first send, as a render caused by the click may destroy el and
  // its form.
  auto id = handlerId(el, "data-on-click", true);
  bool handled = false;
  if (id) {
    PageEvent e;
    e.kind = PageEvent::Kind::Click;
    e.handler = *id;
    handled = send(e);
  }
  if (!submitId) return handled;
  PageEvent e;
  e.kind = PageEvent::Kind::Submit;
  e.handler = *submitId;
  // send() comes first in the condition so that the submit goes out even when the click was
  // already handled; the other order would skip it.
  return send(e) || handled;
}

// The value travels in the event alone; the node's value attribute keeps what was last rendered.
// Input does not bubble here, so el must carry the handler itself.
bool TestPage::input(const DomNode* el, const std::string& value, std::uint64_t probe) {
  auto id = el ? handlerId(el, "data-on-input", false) : std::nullopt;
  if (!id) return false;
  PageEvent e;
  e.kind = PageEvent::Kind::Input;
  e.handler = *id;
  e.value = value;
  e.probe = probe;
  return send(e);
}

bool TestPage::change(const DomNode* el, const std::string& value, bool checked) {
  auto id = el ? handlerId(el, "data-on-change", false) : std::nullopt;
  if (!id) return false;
  PageEvent e;
  e.kind = PageEvent::Kind::Change;
  e.handler = *id;
  e.value = value;
  e.checked = checked;
  return send(e);
}

// Uses the value from the latest render, so text given to input() counts here once a render has
// put it in the attribute. Otherwise pass the value to the other overload.
bool TestPage::focusOut(const DomNode* el) { return el && focusOut(el, el->attr("value")); }

bool TestPage::focusOut(const DomNode* el, const std::string& value) {
  auto id = el ? handlerId(el, "data-on-focusout", false) : std::nullopt;
  if (!id) return false;
  PageEvent e;
  e.kind = PageEvent::Kind::FocusOut;
  e.handler = *id;
  e.value = value;
  return send(e);
}

bool TestPage::keyDown(const DomNode* el, const std::string& key, bool ctrl, bool meta) {
  auto id = el ? handlerId(el, "data-on-keydown", true) : std::nullopt;
  if (!id) return false;
  PageEvent e;
  e.kind = PageEvent::Kind::KeyDown;
  e.handler = *id;
  e.key = key;
  e.ctrl = ctrl;
  e.meta = meta;
  // The value comes from el, where the key was pressed, even when an ancestor's handler receives
  // the event.
  e.value = el->attr("value");
  return send(e);
}

bool TestPage::pressEnter(const DomNode* el) {
  if (!el) return false;
  // Read the form's handler first: the keydown may lead to a new render.
  const DomNode* form = el->closest("form");
  auto submitId = form ? handlerId(form, "data-on-submit", false) : std::nullopt;
  // The submit below follows whatever the keydown handler does with Enter, since nothing here lets
  // it cancel the submit.
  bool handled = keyDown(el, "Enter");
  if (!submitId) return handled;
  PageEvent e;
  e.kind = PageEvent::Kind::Submit;
  e.handler = *submitId;
  return send(e) || handled;
}

// Sends the submit straight to the form's handler, with no button click or keydown before it.
bool TestPage::submit(const DomNode* form) {
  auto id = form ? handlerId(form, "data-on-submit", false) : std::nullopt;
  if (!id) return false;
  PageEvent e;
  e.kind = PageEvent::Kind::Submit;
  e.handler = *id;
  return send(e);
}

// A command belongs to no element, so no handler id is set and the sink must tell commands apart
// by the name in value.
void TestPage::command(const std::string& name) {
  PageEvent e;
  e.kind = PageEvent::Kind::Command;
  e.value = name;
  send(e);
}

}  // namespace elvane::ui
