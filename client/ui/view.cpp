/*
 * Builds the view tree and settles what may enter it: tag, attribute and flag names are checked as
 * they are given. Adding a child folds texts and fragments into the receiving node, so only
 * elements and rendered rows become child nodes. Text lands before the first child or behind the
 * latest one, so builder calls must come in reading order.
 */
#include "client/ui/view.h"

#include <algorithm>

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
  // A bare "on" passes: it takes a third character, as in "onclick" or "ONCLICK", to be reserved.
  if (name.size() > 2 && (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N'))
    return true;
  return name.rfind("data-on-", 0) == 0;
}

bool isWritableAttribute(std::string_view name) { return isSafeName(name) && !isReservedAttribute(name); }

}  // namespace

const char* eventAttribute(EventKind kind) {
  switch (kind) {
    case EventKind::Click:
      return "data-on-click";
    case EventKind::Input:
      return "data-on-input";
    case EventKind::Change:
      return "data-on-change";
    case EventKind::KeyDown:
      return "data-on-keydown";
    case EventKind::FocusOut:
      return "data-on-focusout";
    case EventKind::Submit:
      return "data-on-submit";
    case EventKind::Activate:
      return "data-on-click";
    case EventKind::Viewport:
      return "data-on-viewport";
  }
  // Reached only by a value outside the enumerators, since the switch names every kind.
  return "data-on-click";
}

bool handlesEvent(EventKind handler, EventKind event, std::string_view key) {
  if (handler != EventKind::Activate) return handler == event;
  // Enter arrives as a KeyDown carrying its key, so other keys are refused; for a click the key is
  // ignored.
  return event == EventKind::Click || (event == EventKind::KeyDown && key == "Enter");
}

Node Node::element(std::string_view tag) {
  Node node(Type::Element);
  if (isSafeName(tag)) node.tag_.assign(tag);  // else left empty: the renderer drops the element
  return node;
}

Node Node::textNode(std::string_view text) {
  Node node(Type::Text);
  node.text_.assign(text);
  return node;
}

Node Node::fragment() { return Node(Type::Fragment); }

// The node shares ownership of the row, so the row stays alive in the tree even if a cache drops
// it meanwhile.
Node Node::rendered(std::shared_ptr<const RenderedRow> row) {
  Node node(Type::Rendered);
  node.rendered_ = std::move(row);
  return node;
}

Node& Node::attr(std::string_view name, std::string_view value) & {
  if (isWritableAttribute(name)) attrs_.set(name, value);
  return *this;
}

Node& Node::flag(std::string_view name, bool on) & {
  if (!isWritableAttribute(name)) return *this;
  auto it = std::find(flags_.begin(), flags_.end(), name);
  if (on && it == flags_.end()) flags_.emplace_back(name);
  if (!on && it != flags_.end()) flags_.erase(it);
  return *this;
}

// Passing false only skips the append; unlike flag(), it does not take back a name added earlier.
Node& Node::cls(std::string_view name, bool on) & {
  if (on && !name.empty()) attrs_.append("class", name);
  return *this;
}

Node& Node::setValue(std::string_view v, std::uint64_t revision) & {
  attr("value", v);
  return attr("data-set-value", std::to_string(revision));
}

Node& Node::appendText(std::string_view text) {
  if (children_.empty()) {
    text_ += text;
  } else {
    children_.back().tail_ += text;
  }
  return *this;
}

void Node::appendChild(Node&& child) {
  // Most elements get a few children: one allocation for the first four.
  if (children_.capacity() == 0) children_.reserve(4);
  children_.push_back(std::move(child));
}

Node& Node::add(Node&& child) & {
  switch (child.type_) {
    case Type::Text:
      return appendText(child.text_);
    case Type::Fragment:
      // The fragment's text goes in before its children move, or it would end up behind them. With
      // a child x already here, a fragment of "a", element b, "c" gives x the tail "a", then b,
      // which brings its own tail "c".
      if (!child.text_.empty()) appendText(child.text_);
      if (children_.empty()) {
        children_ = std::move(child.children_);
      } else {
        children_.reserve(children_.size() + child.children_.size());
        for (auto& grandchild : child.children_) children_.push_back(std::move(grandchild));
      }
      return *this;
    case Type::Element:
    case Type::Rendered:
      appendChild(std::move(child));
      return *this;
  }
  return *this;
}

Node& Node::add(std::vector<Node> children) & {
  // A size estimate only: texts add no child, and a fragment can add several.
  children_.reserve(children_.size() + children.size());
  for (auto& child : children) add(std::move(child));
  return *this;
}

Node& Node::on(EventKind kind, EventHandler fn) & {
  // One handler per kind: a second call replaces the callable where it stands.
  for (auto& handler : handlers_) {
    if (handler.kind == kind) {
      handler.fn = std::move(fn);
      return *this;
    }
  }
  if (handlers_.capacity() == 0) handlers_.reserve(2);
  handlers_.push_back({kind, std::move(fn)});
  return *this;
}

}  // namespace elvane::ui
