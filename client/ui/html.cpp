#include "client/ui/html.h"

#include <array>
#include <string>
#include <utility>

namespace elvane::ui {
namespace {

bool isSafeName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// Names the renderer writes itself; a view cannot forge handler ids or inline scripts.
bool isReservedAttribute(std::string_view name) {
  if (name.size() > 2 && (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N'))
    return true;
  return name.rfind("data-on-", 0) == 0;
}

const std::string* attributeOf(const Node& node, std::string_view name) {
  for (const auto& [key, value] : node.attributes()) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Where an element with handlers stands, for matching it across renders: its
// path (from the nearest keyed ancestor, or the root), its tag, label and own text.
std::string placeOf(const Node& node, const std::string& path) {
  std::string place = path;
  place += '|';
  place += node.tag();
  place += '|';
  if (const std::string* label = attributeOf(node, "aria-label")) place += *label;
  place += '|';
  for (const Node& child : node.children()) {
    if (child.type() == Node::Type::Text) place += child.textValue();
  }
  return place;
}

// path: the node's position, "#key" of the nearest keyed ancestor (or the root)
// followed by one "/index" per level; children append to it and take it back.
void renderInto(const Node& node, HandlerTable& table, std::string& out, std::string& path) {
  if (node.type() == Node::Type::Text) {
    appendEscaped(out, node.textValue());
    return;
  }
  auto renderChildren = [&] {
    const std::size_t length = path.size();
    for (std::size_t i = 0; i < node.children().size(); ++i) {
      path += '/';
      path += std::to_string(i);
      renderInto(node.children()[i], table, out, path);
      path.resize(length);
    }
  };
  if (node.type() == Node::Type::Fragment) {
    renderChildren();
    return;
  }
  if (!isSafeName(node.tag())) return;
  // A keyed element starts a path of its own, so its rows match by key, not position.
  const std::string* key = attributeOf(node, "data-key");
  std::string outer;
  if (key) outer = std::exchange(path, "#" + *key);
  out += '<';
  out += node.tag();
  for (const auto& [name, value] : node.attributes()) {
    if (!isSafeName(name) || isReservedAttribute(name)) continue;
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value);
    out += '"';
  }
  for (const std::string& name : node.flags()) {
    if (!isSafeName(name) || isReservedAttribute(name)) continue;
    out += ' ';
    out += name;
  }
  if (!node.handlers().empty()) {
    const std::string place = placeOf(node, path);
    for (const Handler& handler : node.handlers()) {
      out += ' ';
      out += eventAttribute(handler.kind);
      out += "=\"";
      out += std::to_string(table.add(handler.kind, handler.fn, place));
      out += '"';
    }
  }
  out += '>';
  if (!isVoidElement(node.tag())) {
    renderChildren();
    out += "</";
    out += node.tag();
    out += '>';
  }
  if (key) path = std::move(outer);
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // start of the run of characters that need no escaping
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&#39;";
        break;
      case '\0':
        entity = "\xEF\xBF\xBD";  // U+FFFD, as the HTML parser would show it
        break;
      default:
        continue;
    }
    out.append(text, plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text, plain, text.size() - plain);
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

std::string renderHtml(const Node& node, HandlerTable& table) {
  std::string out;
  std::string path;
  renderInto(node, table, out, path);
  return out;
}

bool isVoidElement(std::string_view tag) {
  static constexpr std::array<std::string_view, 13> kVoid = {
      "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"};
  for (std::string_view v : kVoid) {
    if (v == tag) return true;
  }
  return false;
}

}  // namespace elvane::ui
