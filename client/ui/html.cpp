#include "client/ui/html.h"

#include "client/ui/rendered_row.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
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

// The character entity that stands for c in text (U+FFFD for a NUL, as the
// HTML parser would show it).
std::string_view entityFor(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return "\xEF\xBF\xBD";
  }
}

// memcpy without a call for the short pieces most of a page is made of.
inline void copyBytes(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// HTML as it is written into a string: the string is grown ahead and written
// through a cursor, so a piece costs a copy and one check of the room left.
// finish() cuts the string to what was written.
class HtmlOut {
 public:
  explicit HtmlOut(std::string& out) : out_(out), at_(out.size()) {}

  void put(char c) {
    room(1);
    out_.data()[at_++] = c;
  }
  void put(std::string_view text) {
    room(text.size());
    copyBytes(out_.data() + at_, text.data(), text.size());
    at_ += text.size();
  }
  void putNumber(std::uint64_t n) {
    room(20);
    char* start = out_.data() + at_;
    at_ += static_cast<std::size_t>(std::to_chars(start, start + 20, n).ptr - start);
  }
  void putEscaped(std::string_view text) {
    const char* plain = text.data();  // start of the run of characters that need no escaping
    const char* end = text.data() + text.size();
    for (const char* at = nextToEscape(plain, end); at != end; at = nextToEscape(at + 1, end)) {
      put(std::string_view(plain, static_cast<std::size_t>(at - plain)));
      put(entityFor(*at));
      plain = at + 1;
    }
    put(std::string_view(plain, static_cast<std::size_t>(end - plain)));
  }
  void finish() { out_.resize(at_); }
  std::size_t size() const { return at_; }

 private:
  void room(std::size_t n) {
    if (out_.size() - at_ < n) out_.resize(std::max(out_.size() * 2, at_ + n + 64));
  }

  std::string& out_;
  std::size_t at_;
};

// Where an element with handlers stands, for knowing it across renders: its
// path (from the nearest keyed ancestor, or the root), its tag, label and own
// text, hashed.
std::uint64_t placeOf(const Node& node, const std::string& path) {
  PlaceHash place;
  place.add(path);
  place.add('|');
  place.add(node.tag());
  place.add('|');
  if (std::optional<std::string_view> label = node.attributes().find("aria-label")) place.add(*label);
  place.add('|');
  place.add(node.textValue());
  for (const Node& child : node.children()) place.add(child.tailText());
  return place.value();
}

// Renders a tree that is kept (const Node: handlers are copied into the table)
// or consumed (Node: they are moved); or, for a row to be shown again, keeps
// its handlers and marks where their ids go instead of registering them.
template <class TreeNode>
class Renderer {
 public:
  // The page is reserved at the size of this thread's last one: a screen's
  // renders are much alike, so it is mostly written without growing.
  Renderer(HandlerTable& table, std::string& out, std::vector<RegionSpan>* regions = nullptr,
           std::string_view rootPath = "")
      : table_(&table), out_(out), path_(rootPath), regions_(regions) {
    out.reserve(lastSize_ + lastSize_ / 8);
  }
  explicit Renderer(RenderedRow& row) : row_(&row), out_(row.html), regions_(nullptr) {}
  void finish() {
    out_.finish();
    if (table_) lastSize_ = std::max<std::size_t>(out_.size(), 4096);
  }

  // path_: the node's position, "#key" of the nearest keyed ancestor (or the
  // root) followed by one "/index" per level; children append to it and take it back.
  void render(TreeNode& node) {
    if (node.type() == Node::Type::Text) {
      out_.putEscaped(node.textValue());
      return;
    }
    if (node.type() == Node::Type::Fragment) {
      out_.putEscaped(node.textValue());
      renderChildren(node);
      return;
    }
    if (node.type() == Node::Type::Rendered) {
      if (node.renderedRow()) putRow(node.renderedRow());
      out_.putEscaped(node.tailText());
      return;
    }
    if (node.tag().empty()) {  // a tag name that could not be written (see Node::element)
      out_.putEscaped(node.tailText());
      return;
    }
    // A keyed element starts a path of its own, so its rows match by key, not
    // position; the outer path waits on a stack whose strings keep their room.
    const std::optional<std::string_view> key = node.attributes().find("data-key");
    if (key) {
      if (keyed_ == outerPaths_.size()) outerPaths_.emplace_back();
      std::swap(path_, outerPaths_[keyed_++]);
      path_.assign("#");
      path_ += *key;
    }
    const std::size_t outerBegin = out_.size();
    out_.put('<');
    out_.put(node.tag());
    // Attribute names were checked when they were set.
    for (const auto& [name, value] : node.attributes()) {
      out_.put(' ');
      out_.put(name);
      out_.put("=\"");
      out_.putEscaped(value);
      out_.put('"');
    }
    for (const NodeString& name : node.flags()) {
      out_.put(' ');
      out_.put(name);
    }
    if (!node.handlers().empty()) {
      const std::uint64_t place = placeOf(node, path_);
      for (auto& handler : node.handlers()) {
        std::uint64_t id = 0;
        if (row_) {
          assert(keyed_ > 0);          // its place must follow from a key inside the row
          id = row_->handlers.size();  // the mark's handler; its id is given when the row is shown
          if constexpr (std::is_const_v<TreeNode>) {
            row_->handlers.push_back({handler.kind, place, handler.fn});
          } else {
            row_->handlers.push_back({handler.kind, place, std::move(handler.fn)});
          }
        } else if constexpr (std::is_const_v<TreeNode>) {
          id = table_->add(handler.kind, handler.fn, place);
        } else {
          id = table_->add(handler.kind, std::move(handler.fn), place);
        }
        putHandler(eventAttribute(handler.kind), id);
        if (handler.kind == EventKind::Activate) putHandler("data-on-keydown", id);
      }
    }
    out_.put('>');
    if (!isVoidElement(node.tag())) {
      // The outermost regions' content is noted for the page renderer.
      std::optional<std::string_view> region;
      if (regions_ && !inRegion_) region = node.attributes().find("data-region");
      if (region) {
        inRegion_ = true;
        regions_->push_back({std::string(*region), out_.size(), 0, outerBegin, 0});
      }
      out_.putEscaped(node.textValue());
      renderChildren(node);
      if (region) {
        inRegion_ = false;
        regions_->back().end = out_.size();
      }
      out_.put("</");
      out_.put(node.tag());
      out_.put('>');
      if (region) regions_->back().outerEnd = out_.size();
    }
    if (key) std::swap(path_, outerPaths_[--keyed_]);
    out_.putEscaped(node.tailText());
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
    // A consumed tree is dropped as it is written, while its memory is still
    // at hand, rather than walked once more at the end.
    if constexpr (!std::is_const_v<TreeNode>) children.clear();
  }

  // An id, or in a row being made the mark of its handler's id.
  void putHandler(std::string_view attribute, std::uint64_t id) {
    out_.put(' ');
    out_.put(attribute);
    out_.put("=\"");
    if (row_) {
      row_->marks.push_back({static_cast<std::uint32_t>(out_.size()), static_cast<std::uint32_t>(id), false});
    } else {
      out_.putNumber(id);
    }
    out_.put('"');
  }

  // A row made before. In a row being made, it is kept where it stands;
  // else written with the ids this render gives its handlers.
  void putRow(const std::shared_ptr<const RenderedRow>& shown) {
    if (row_) {
      row_->marks.push_back(
          {static_cast<std::uint32_t>(out_.size()), static_cast<std::uint32_t>(row_->rows.size()), true});
      row_->rows.push_back(shown);
      return;
    }
    table_->hold(shown);
    writeRow(*shown);
  }

  // Its handlers are registered in the order a fresh render would register
  // them: each at the first mark of its id (its element's opening tag), the
  // rows inside it where they stand.
  void writeRow(const RenderedRow& row) {
    const std::string_view html = row.html;
    const std::size_t base = rowIds_.size();  // this row's ids, above those of the rows around it
    rowIds_.resize(base + row.handlers.size(), 0);
    std::size_t from = 0;
    for (const RenderedRow::Mark& mark : row.marks) {
      out_.put(html.substr(from, mark.offset - from));
      from = mark.offset;
      if (mark.row) {
        writeRow(*row.rows[mark.index]);
        continue;
      }
      std::uint64_t& id = rowIds_[base + mark.index];
      if (id == 0) {
        const RenderedRow::RowHandler& handler = row.handlers[mark.index];
        id = table_->addLent(handler.kind, &handler.fn, handler.place);
      }
      out_.putNumber(id);
    }
    out_.put(html.substr(from));
    rowIds_.resize(base);
  }

  static void appendNumber(std::string& to, std::uint64_t n) {
    char digits[20];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
    to.append(digits, end);
  }

  static inline thread_local std::size_t lastSize_ = 16 * 1024;
  HandlerTable* table_ = nullptr;  // null while a row is made
  RenderedRow* row_ = nullptr;     // the row being made
  HtmlOut out_;
  std::vector<std::uint64_t> rowIds_;  // the ids of the rows being written, outermost first (0: none yet)
  std::string path_;
  std::vector<std::string> outerPaths_;
  std::size_t keyed_ = 0;  // outer paths in use
  std::vector<RegionSpan>* regions_;
  bool inRegion_ = false;
};

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  HtmlOut html(out);
  html.putEscaped(text);
  html.finish();
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

std::string renderHtml(const Node& node, HandlerTable& table) {
  std::string out;
  Renderer<const Node> renderer(table, out);
  renderer.render(node);
  renderer.finish();
  return out;
}

std::string renderHtml(Node&& node, HandlerTable& table) {
  std::string out;
  Renderer<Node> renderer(table, out);
  renderer.render(node);
  renderer.finish();
  return out;
}

std::string renderHtml(Node&& node, HandlerTable& table, std::vector<RegionSpan>& regions,
                       std::string_view rootPath) {
  std::string out;
  regions.clear();
  Renderer<Node> renderer(table, out, &regions, rootPath);
  renderer.render(node);
  renderer.finish();
  return out;
}

std::shared_ptr<const RenderedRow> renderRow(Node&& row) {
  auto made = std::make_shared<RenderedRow>();
  Renderer<Node> renderer(*made);
  renderer.render(row);
  renderer.finish();
  return made;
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
