#include "client/ui/html.h"

#include <array>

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

void renderInto(const Node& node, HandlerTable& table, std::string& out) {
  if (node.type() == Node::Type::Text) {
    out += escapeHtml(node.textValue());
    return;
  }
  if (node.type() == Node::Type::Fragment) {
    for (const Node& child : node.children()) renderInto(child, table, out);
    return;
  }
  if (!isSafeName(node.tag())) return;
  out += '<';
  out += node.tag();
  for (const auto& [name, value] : node.attributes()) {
    if (!isSafeName(name) || isReservedAttribute(name)) continue;
    out += ' ';
    out += name;
    out += "=\"";
    out += escapeHtml(value);
    out += '"';
  }
  for (const std::string& name : node.flags()) {
    if (!isSafeName(name) || isReservedAttribute(name)) continue;
    out += ' ';
    out += name;
  }
  for (const Handler& handler : node.handlers()) {
    out += ' ';
    out += eventAttribute(handler.kind);
    out += "=\"";
    out += std::to_string(table.add(handler.kind, handler.fn));
    out += '"';
  }
  out += '>';
  if (isVoidElement(node.tag())) return;
  for (const Node& child : node.children()) renderInto(child, table, out);
  out += "</";
  out += node.tag();
  out += '>';
}

}  // namespace

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\0':
        out += "\xEF\xBF\xBD";  // U+FFFD, as the HTML parser would show it
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string renderHtml(const Node& node, HandlerTable& table) {
  std::string out;
  renderInto(node, table, out);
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
