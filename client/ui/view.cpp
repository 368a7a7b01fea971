#include "client/ui/view.h"

#include <algorithm>

namespace elvane::ui {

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
  }
  return "data-on-click";
}

Node Node::element(std::string tag) {
  Node node(Type::Element);
  node.tag_ = std::move(tag);
  return node;
}

Node Node::textNode(std::string text) {
  Node node(Type::Text);
  node.text_ = std::move(text);
  return node;
}

Node Node::fragment() { return Node(Type::Fragment); }

Node& Node::attr(const std::string& name, std::string value) & {
  for (auto& [key, existing] : attrs_) {
    if (key == name) {
      existing = std::move(value);
      return *this;
    }
  }
  attrs_.emplace_back(name, std::move(value));
  return *this;
}

Node& Node::flag(const std::string& name, bool on) & {
  auto it = std::find(flags_.begin(), flags_.end(), name);
  if (on && it == flags_.end()) flags_.push_back(name);
  if (!on && it != flags_.end()) flags_.erase(it);
  return *this;
}

Node& Node::cls(const std::string& name, bool on) & {
  if (!on || name.empty()) return *this;
  for (auto& [key, existing] : attrs_) {
    if (key == "class") {
      existing += existing.empty() ? name : " " + name;
      return *this;
    }
  }
  attrs_.emplace_back("class", name);
  return *this;
}

Node& Node::setValue(std::string v, std::uint64_t revision) & {
  attr("value", std::move(v));
  return attr("data-set-value", std::to_string(revision));
}

Node& Node::add(Node child) & {
  if (child.type_ == Type::Fragment) {
    for (auto& grandchild : child.children_) children_.push_back(std::move(grandchild));
    return *this;
  }
  children_.push_back(std::move(child));
  return *this;
}

Node& Node::add(std::vector<Node> children) & {
  for (auto& child : children) add(std::move(child));
  return *this;
}

Node& Node::on(EventKind kind, EventHandler fn) & {
  for (auto& handler : handlers_) {
    if (handler.kind == kind) {
      handler.fn = std::move(fn);
      return *this;
    }
  }
  handlers_.push_back({kind, std::move(fn)});
  return *this;
}

Node& Node::onClick(std::function<void()> fn) & {
  return on(EventKind::Click, [fn = std::move(fn)](const PageEvent&) { fn(); });
}

Node& Node::onSubmit(std::function<void()> fn) & {
  return on(EventKind::Submit, [fn = std::move(fn)](const PageEvent&) { fn(); });
}

Node& Node::onInput(std::function<void(const std::string&)> fn) & {
  return on(EventKind::Input, [fn = std::move(fn)](const PageEvent& e) { fn(e.value); });
}

Node& Node::onFocusOut(std::function<void(const std::string&)> fn) & {
  return on(EventKind::FocusOut, [fn = std::move(fn)](const PageEvent& e) { fn(e.value); });
}

}  // namespace elvane::ui
