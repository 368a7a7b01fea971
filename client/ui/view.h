// View tree: what a screen returns for its current state, rendered to HTML by
// renderHtml (html.h) and shown by the page runtime.
//
// How a screen is written. Every screen has one of two shapes:
//
// - Stateless: a function of its inputs. `struct XInputs` holds what it shows
//   (records, the zone) and its callbacks; `ui::Node xView(const XInputs&)`
//   draws it. Nothing survives between renders.
//
//     Node view = tasksView({.tasks = entities.task, .timeZone = zone,
//                            .onComplete = [this](const Record& t) { completeTask(t); }});
//
// - Stateful: a class built once with its fixed `Actions` (callbacks) and drawn
//   on every render with its `Data` through `ui::Node view(const Data&)`. It
//   lives as long as its owner (the shell, the root), is never destroyed inside
//   one of its own handlers, and starts afresh when the record it belongs to
//   changes id; answers still due for the old id are then dropped (a
//   LifetimeGuard revoked at that moment). When its local state follows its
//   Data (another record id, a new visit, a new zone), its owner hands the
//   Data in first through `void update(const Data&)`, whenever it may have
//   changed and before every draw; that is where the state changes, and
//   view() only draws.
//
//     class EventPanel {
//      public:
//       struct Actions { std::function<void(Json, MutationDone<Result<void>>)> onEdit; };
//       struct Data { Record event; std::string timeZone; };
//       explicit EventPanel(Actions actions);
//       void update(const Data& data);   // a new id starts afresh
//       ui::Node view(const Data& data);
//     };
//
// Both kinds follow the same rules:
// - A screen never talks to the API or the store: it calls its callbacks. Its
//   owner runs the operation and redraws after every completion it passes on,
//   whether or not anything changed, so a screen carries no redraw callback.
// - Text from the user or the server that is shown inline goes in isolated()
//   (a <bdi>), so a direction override in a name cannot flip the text after it.
// - Records arrive cheaply (RecordMap, Record: shared and immutable); a handler
//   holds the record it acts on, never a pointer into a map.
// - The rows of a list carry a key (Node::key, the record's id), so the page
//   runtime keeps each row's element across reloads.
// - view() reads top to bottom like the layout it draws, one small helper per
//   block, and changes no state while it renders (update() does; a field
//   written over on purpose says so with a revision, see setValue).
// - Its tests run on ui::ScreenHost (tests/support/screen_host.h) and find elements by role,
//   accessible name and text, the way a user reads the page.
//
// The tree itself. A Node is an element (tag, attributes, children, event
// handlers), a text, a fragment (children without a wrapping element) or a
// row written out before (RenderedRow, rendered_row.h), shown again as it was.
// Builders read like the markup they make and can be chained on temporaries:
//
//   Node form = el("form").cls("login").onSubmit([this] { submit(); }).add({
//       el("h2").text("Elvane"),
//       el("input").attr("type", "text").label("Server URL").value(address_)
//           .onInput([this](const std::string& v) { address_ = v; }),
//       el("button").attr("type", "submit").flag("disabled", checking_).text("Connect"),
//   });
//
// Attribute values and texts are kept as given; escaping happens at render time,
// so server data can be put into a Node as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/ui/attribute_list.h"
#include "client/ui/node_memory.h"
#include "client/ui/page_protocol.h"

namespace elvane::ui {

// The events an element can carry a handler for (one data-on-* attribute
// each). Activate is a click or the Enter key on the element (a row that
// opens): one handler written as both data-on-click and data-on-keydown.
// Viewport is where a long list stands in the box it scrolls in (list_window.h).
enum class EventKind { Click, Input, Change, KeyDown, FocusOut, Submit, Activate, Viewport };

// The data-on-* attribute name of a kind: "data-on-click", …; Activate's is
// data-on-click (its data-on-keydown is written beside it).
const char* eventAttribute(EventKind kind);

// Whether a handler of kind `handler` takes a page event of kind `event`
// (with the key it carries, for Activate's Enter).
bool handlesEvent(EventKind handler, EventKind event, std::string_view key);

using EventHandler = std::function<void(const PageEvent&)>;

struct Handler {
  EventKind kind;
  EventHandler fn;
};

struct RenderedRow;

class Node {
 public:
  enum class Type { Element, Text, Fragment, Rendered };

  Node() : type_(Type::Fragment) {}

  static Node element(std::string_view tag);
  static Node textNode(std::string_view text);
  static Node fragment();
  // A row written out before, shown again as it was (with its handlers).
  static Node rendered(std::shared_ptr<const RenderedRow> row);

  Type type() const { return type_; }
  std::string_view tag() const { return tag_; }
  // A text node's text; for an element or a fragment, the text it holds
  // before its first child (text added while it has no children is kept in
  // the node itself, so a label or a title costs no node of its own).
  std::string_view textValue() const { return text_; }
  // The text that follows an element inside its parent: text added after a
  // child is kept in that child, so a blank between two elements costs no node.
  std::string_view tailText() const { return tail_; }
  const AttributeList& attributes() const { return attrs_; }
  // Names of attributes written without a value (disabled, data-autofocus, …).
  const NodeVector<NodeString>& flags() const { return flags_; }
  const NodeVector<Node>& children() const { return children_; }
  const NodeVector<Handler>& handlers() const { return handlers_; }
  // A rendered node's row (null for every other kind).
  const std::shared_ptr<const RenderedRow>& renderedRow() const { return rendered_; }
  // For a renderer that consumes the tree: the handlers and children to move from.
  NodeVector<Handler>& handlers() { return handlers_; }
  NodeVector<Node>& children() { return children_; }

  // Attributes. Setting one twice keeps the last value; cls() adds to "class".
  // A name with characters outside letters, digits, "-", "_" and ":", or one
  // the renderer writes itself (on…, data-on-…), is dropped.
  Node& attr(std::string_view name, std::string_view value) &;
  Node&& attr(std::string_view name, std::string_view value) && { return std::move(attr(name, value)); }
  Node& flag(std::string_view name, bool on = true) &;
  Node&& flag(std::string_view name, bool on = true) && { return std::move(flag(name, on)); }
  Node& cls(std::string_view name, bool on = true) &;
  Node&& cls(std::string_view name, bool on = true) && { return std::move(cls(name, on)); }
  // aria-label: the accessibility label of an element without visible text.
  Node& label(std::string_view text) & { return attr("aria-label", text); }
  Node&& label(std::string_view text) && { return std::move(label(text)); }
  Node& role(std::string_view role) & { return attr("role", role); }
  Node&& role(std::string_view role) && { return std::move(this->role(role)); }
  // A field's value as rendered. The runtime keeps what the user is typing in
  // the focused field, except when setValue() gives a revision other than the
  // one the field last showed: then the value is written over what is typed,
  // once. A screen raises the revision when it means to overwrite the field
  // (an address normalised, a form cleared) and renders it unchanged after.
  Node& value(std::string_view v) & { return attr("value", v); }
  Node&& value(std::string_view v) && { return std::move(value(v)); }
  Node& setValue(std::string_view v, std::uint64_t revision) &;
  Node&& setValue(std::string_view v, std::uint64_t revision) && { return std::move(setValue(v, revision)); }
  Node& autofocus() & { return flag("data-autofocus"); }
  Node&& autofocus() && { return std::move(autofocus()); }
  // The identity of a list row across renders (data-key): the runtime matches
  // rows by key, so a row keeps its element (focus, what is typed in it) when
  // rows are inserted before it or leave. Keys are unique within the page;
  // use the record's id, prefixed when two lists can show the same record.
  Node& key(std::string_view key) & { return attr("data-key", key); }
  Node&& key(std::string_view key) && { return std::move(this->key(key)); }

  // A region of the window (data-region): a part the page renderer sends on
  // its own when it alone changed (see page_renderer.h). Names are unique
  // within the page; a region inside another is part of the outer one.
  Node& region(std::string_view name) & { return attr("data-region", name); }
  Node&& region(std::string_view name) && { return std::move(region(name)); }

  // Children.
  Node& add(Node&& child) &;
  Node&& add(Node&& child) && { return std::move(add(std::move(child))); }
  Node& add(const Node& child) & { return add(Node(child)); }
  Node&& add(const Node& child) && { return std::move(add(Node(child))); }
  Node& add(std::vector<Node> children) &;
  Node&& add(std::vector<Node> children) && { return std::move(add(std::move(children))); }
  Node& add(std::initializer_list<Node> children) & { return add(std::vector<Node>(children)); }
  Node&& add(std::initializer_list<Node> children) && { return std::move(add(std::vector<Node>(children))); }
  Node& text(std::string_view text) & { return appendText(text); }
  Node&& text(std::string_view text) && { return std::move(this->text(text)); }

  // Handlers. Click, Submit and Activate take no value; Input and FocusOut get
  // the field's value; Change and KeyDown get the whole event (checked, key,
  // modifiers). The callable is kept as it is given, in one allocation.
  Node& on(EventKind kind, EventHandler fn) &;
  Node&& on(EventKind kind, EventHandler fn) && { return std::move(on(kind, std::move(fn))); }
  template <class F>
  Node& onClick(F fn) & {
    return on(EventKind::Click, [fn = std::move(fn)](const PageEvent&) { fn(); });
  }
  template <class F>
  Node&& onClick(F fn) && {
    return std::move(onClick(std::move(fn)));
  }
  // A click or Enter: how a row that opens something is reached by mouse and keyboard.
  template <class F>
  Node& onActivate(F fn) & {
    return on(EventKind::Activate, [fn = std::move(fn)](const PageEvent&) { fn(); });
  }
  template <class F>
  Node&& onActivate(F fn) && {
    return std::move(onActivate(std::move(fn)));
  }
  template <class F>
  Node& onSubmit(F fn) & {
    return on(EventKind::Submit, [fn = std::move(fn)](const PageEvent&) { fn(); });
  }
  template <class F>
  Node&& onSubmit(F fn) && {
    return std::move(onSubmit(std::move(fn)));
  }
  template <class F>
  Node& onInput(F fn) & {
    return on(EventKind::Input, [fn = std::move(fn)](const PageEvent& e) { fn(e.value); });
  }
  template <class F>
  Node&& onInput(F fn) && {
    return std::move(onInput(std::move(fn)));
  }
  template <class F>
  Node& onFocusOut(F fn) & {
    return on(EventKind::FocusOut, [fn = std::move(fn)](const PageEvent& e) { fn(e.value); });
  }
  template <class F>
  Node&& onFocusOut(F fn) && {
    return std::move(onFocusOut(std::move(fn)));
  }
  Node& onChange(EventHandler fn) & { return on(EventKind::Change, std::move(fn)); }
  Node&& onChange(EventHandler fn) && { return std::move(onChange(std::move(fn))); }
  Node& onKeyDown(EventHandler fn) & { return on(EventKind::KeyDown, std::move(fn)); }
  Node&& onKeyDown(EventHandler fn) && { return std::move(onKeyDown(std::move(fn))); }

 private:
  explicit Node(Type type) : type_(type) {}
  Node& appendText(std::string_view text);
  void appendChild(Node&& child);

  // Strings and lists live in node memory (node_memory.h): a tree is built
  // and dropped on every render.
  Type type_;
  NodeString tag_;
  NodeString text_;
  NodeString tail_;
  AttributeList attrs_;
  NodeVector<NodeString> flags_;
  NodeVector<Node> children_;
  NodeVector<Handler> handlers_;
  std::shared_ptr<const RenderedRow> rendered_;
};

// Short builders: el("div"), text("…"), fragment().
inline Node el(std::string_view tag) { return Node::element(tag); }
inline Node text(std::string_view text) { return Node::textNode(text); }
inline Node fragment() { return Node::fragment(); }

// Text from the user or the server shown inline (a name in a sentence, a title
// in a heading, an address): a <bdi>, so a right-to-left mark or override in it
// lays out on its own and cannot reorder what stands around it.
//   el("h2").add({text("Welcome, "), isolated(name)})
inline Node isolated(std::string_view text) { return el("bdi").text(text); }

}  // namespace elvane::ui
