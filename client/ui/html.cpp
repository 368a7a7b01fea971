#include "client/ui/html.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <charconv>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace elvane::ui {
namespace {

// The characters that text must not carry as they are.
constexpr std::array<bool, 256> kToEscape = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'&', '<', '>', '"', '\'', '\0'}) table[c] = true;
  return table;
}();

// The first character in [at, end) that text must not carry as it is, or end.
// Texts are mostly plain, so they are searched sixteen bytes at a time.
const char* nextToEscape(const char* at, const char* end) {
#if defined(__SSE2__)
  const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'),
                quot = _mm_set1_epi8('"'), apos = _mm_set1_epi8('\''), nul = _mm_setzero_si128();
  for (; end - at >= 16; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, amp), _mm_cmpeq_epi8(chunk, lt)),
                     _mm_or_si128(_mm_cmpeq_epi8(chunk, gt), _mm_cmpeq_epi8(chunk, quot))),
        _mm_or_si128(_mm_cmpeq_epi8(chunk, apos), _mm_cmpeq_epi8(chunk, nul)));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; at != end; ++at) {
    if (kToEscape[static_cast<unsigned char>(*at)]) return at;
  }
  return end;
}

const NodeString* attributeOf(const Node& node, std::string_view name) {
  for (const auto& [key, value] : node.attributes()) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Where an element with handlers stands, for matching it across renders: its
// path (from the nearest keyed ancestor, or the root), its tag, label and own
// text, written over `place`.
void placeOf(const Node& node, const std::string& path, std::string& place) {
  place.assign(path);
  place += '|';
  place += node.tag();
  place += '|';
  if (const NodeString* label = attributeOf(node, "aria-label")) place += *label;
  place += '|';
  place += node.textValue();
  for (const Node& child : node.children()) {
    if (child.type() == Node::Type::Text) place += child.textValue();
  }
}

// Renders a tree that is kept (const Node: handlers are copied into the table)
// or consumed (Node: they are moved).
template <class TreeNode>
class Renderer {
 public:
  Renderer(HandlerTable& table, std::string& out) : table_(table), out_(out) {}

  // path_: the node's position, "#key" of the nearest keyed ancestor (or the
  // root) followed by one "/index" per level; children append to it and take it back.
  void render(TreeNode& node) {
    if (node.type() == Node::Type::Text) {
      appendEscaped(out_, node.textValue());
      return;
    }
    if (node.type() == Node::Type::Fragment) {
      appendEscaped(out_, node.textValue());
      renderChildren(node);
      return;
    }
    if (node.tag().empty()) return;  // a tag name that could not be written (see Node::element)
    // A keyed element starts a path of its own, so its rows match by key, not
    // position; the outer path waits on a stack whose strings keep their room.
    const NodeString* key = attributeOf(node, "data-key");
    if (key) {
      if (keyed_ == outerPaths_.size()) outerPaths_.emplace_back();
      std::swap(path_, outerPaths_[keyed_++]);
      path_.assign("#");
      path_ += *key;
    }
    out_ += '<';
    out_ += node.tag();
    // Attribute names were checked when they were set.
    for (const auto& [name, value] : node.attributes()) {
      out_ += ' ';
      out_ += name;
      out_ += "=\"";
      appendEscaped(out_, value);
      out_ += '"';
    }
    for (const NodeString& name : node.flags()) {
      out_ += ' ';
      out_ += name;
    }
    if (!node.handlers().empty()) {
      placeOf(node, path_, place_);
      for (auto& handler : node.handlers()) {
        out_ += ' ';
        out_ += eventAttribute(handler.kind);
        out_ += "=\"";
        std::uint64_t id = 0;
        if constexpr (std::is_const_v<TreeNode>) {
          id = table_.add(handler.kind, handler.fn, place_);
        } else {
          id = table_.add(handler.kind, std::move(handler.fn), place_);
        }
        appendNumber(id);
        out_ += '"';
        if (handler.kind == EventKind::Activate) {
          out_ += " data-on-keydown=\"";
          appendNumber(id);
          out_ += '"';
        }
      }
    }
    out_ += '>';
    if (!isVoidElement(node.tag())) {
      appendEscaped(out_, node.textValue());
      renderChildren(node);
      out_ += "</";
      out_ += node.tag();
      out_ += '>';
    }
    if (key) std::swap(path_, outerPaths_[--keyed_]);
  }

 private:
  void renderChildren(TreeNode& node) {
    const std::size_t length = path_.size();
    auto& children = node.children();
    for (std::size_t i = 0; i < children.size(); ++i) {
      path_ += '/';
      appendNumber(path_, i);
      render(children[i]);
      path_.resize(length);
    }
  }

  void appendNumber(std::uint64_t n) { appendNumber(out_, n); }
  static void appendNumber(std::string& to, std::uint64_t n) {
    char digits[20];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
    to.append(digits, end);
  }

  HandlerTable& table_;
  std::string& out_;
  std::string path_;
  std::vector<std::string> outerPaths_;
  std::size_t keyed_ = 0;  // outer paths in use
  std::string place_;
};

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  const char* plain = text.data();  // start of the run of characters that need no escaping
  const char* end = text.data() + text.size();
  for (const char* at = nextToEscape(plain, end); at != end; at = nextToEscape(at + 1, end)) {
    std::string_view entity;
    switch (*at) {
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
      default:
        entity = "\xEF\xBF\xBD";  // NUL: U+FFFD, as the HTML parser would show it
        break;
    }
    out.append(plain, static_cast<std::size_t>(at - plain));
    out.append(entity.data(), entity.size());
    plain = at + 1;
  }
  out.append(plain, static_cast<std::size_t>(end - plain));
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

std::string renderHtml(const Node& node, HandlerTable& table) {
  std::string out;
  Renderer<const Node>(table, out).render(node);
  return out;
}

std::string renderHtml(Node&& node, HandlerTable& table) {
  std::string out;
  Renderer<Node>(table, out).render(node);
  return out;
}

bool isVoidElement(std::string_view tag) {
  static constexpr std::array<std::string_view, 13> kVoid = {
      "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"};
  if (tag.size() < 2 || tag.size() > 6) return false;
  for (std::string_view v : kVoid) {
    if (v == tag) return true;
  }
  return false;
}

}  // namespace elvane::ui
