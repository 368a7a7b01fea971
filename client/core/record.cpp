/*
 * Reads values out of a record's block, and copies, compares and frees whole blocks. A node's type
 * says whether its two words hold a number's bits, a range of text or a range of child nodes, so
 * the readers check the type first and give an empty result when it does not fit. Stepping into a
 * container yields further views of the same block, while toJson() walks them recursively into an
 * independent copy. Because handles share a block, withId() writes a new one instead of editing.
 */
#include "client/core/record.h"

#include <cstring>
#include <new>

#include "client/core/record_builder.h"

namespace elvane {

using internal::NodeType;
using internal::RecordBlock;
using internal::RecordNode;
using internal::SpelledKey;

namespace {

// Joins the two words of a number node, low word in a. For 5000000000, a is 705032704 and b is 1.
// A negative Int is kept as its two's complement bits, so -1 has all bits set in both words.
std::uint64_t bitsOf(const RecordNode& node) {
  return static_cast<std::uint64_t>(node.a) | (static_cast<std::uint64_t>(node.b) << 32);
}

// Copies the bits with memcpy, since reading them through a double pointer would break the
// aliasing rules. For 1.0, a is 0 and b is 0x3FF00000.
double doubleOf(const RecordNode& node) {
  std::uint64_t bits = bitsOf(node);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool isContainer(const RecordNode& node) { return node.type == NodeType::Object || node.type == NodeType::Array; }

}  // namespace

ValueType RecordValue::type() const {
  if (!node_) return ValueType::Null;
  switch (node_->type) {
    case NodeType::Null:
      return ValueType::Null;
    case NodeType::False:
    case NodeType::True:
      return ValueType::Bool;
    case NodeType::Int:
      return ValueType::Integer;
    case NodeType::Uint:
      return ValueType::Unsigned;
    case NodeType::Double:
      return ValueType::Double;
    case NodeType::String:
      return ValueType::Text;
    case NodeType::Object:
      return ValueType::Object;
    case NodeType::Array:
      return ValueType::Array;
  }
  return ValueType::Null;
}

bool RecordValue::isNumber() const {
  ValueType t = type();
  return t == ValueType::Integer || t == ValueType::Unsigned || t == ValueType::Double;
}

bool RecordValue::isInteger() const {
  ValueType t = type();
  return t == ValueType::Integer || t == ValueType::Unsigned;
}

std::string_view RecordValue::text() const {
  if (!node_ || node_->type != NodeType::String) return {};
  return {block_->text() + node_->a, node_->b};
}

// The node type alone carries the truth value; a and b are not read.
std::optional<bool> RecordValue::boolean() const {
  if (!node_) return std::nullopt;
  if (node_->type == NodeType::True) return true;
  if (node_->type == NodeType::False) return false;
  return std::nullopt;
}

std::optional<std::int64_t> RecordValue::integer() const {
  if (!node_) return std::nullopt;
  if (node_->type == NodeType::Int) return static_cast<std::int64_t>(bitsOf(*node_));
  if (node_->type == NodeType::Uint) {
    std::uint64_t value = bitsOf(*node_);
    // 9223372036854775808 is one past INT64_MAX and would turn negative in the cast, so it gives
    // none here; number() still returns it as a double.
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
std::optional<double> RecordValue::number() const {
  if (!node_) return std::nullopt;
  if (node_->type == NodeType::Int) return static_cast<double>(static_cast<std::int64_t>(bitsOf(*node_)));
  if (node_->type == NodeType::Uint) return static_cast<double>(bitsOf(*node_));
  if (node_->type == NodeType::Double) return doubleOf(*node_);
  return std::nullopt;
}

// Looks the name up in the key table once, then compares only key numbers along the object's
// children. The scan is linear, so the cost grows with the member count.
RecordValue RecordValue::field(std::string_view key) const {
  if (!node_ || node_->type != NodeType::Object) return {};
  const RecordNode* first = block_->nodes() + node_->a;
  const RecordNode* found = nullptr;
  if (std::optional<KeyId> id = block_->keys->find(key)) {
    for (std::uint32_t i = 0; i < node_->b && !found; ++i) {
      if (first[i].key == *id) found = &first[i];
    }
  } else {
    // A name the key table does not hold can only be spelled out.
    const SpelledKey* spelled = block_->spelled();
    for (std::uint32_t i = 0; i < block_->spelledCount && !found; ++i) {
      const SpelledKey& s = spelled[i];
      // The spelled list covers the whole block, so names belonging to other objects must be
      // passed over. With a = 4 and b = 3, only nodes 4, 5 and 6 are members of this object.
      if (s.node < node_->a || s.node >= node_->a + node_->b) continue;
      if (std::string_view(block_->text() + s.offset, s.length) == key) found = block_->nodes() + s.node;
    }
  }
  // A null member reads like a missing one, so callers need only one check.
  if (!found || found->type == NodeType::Null) return {};
  return RecordValue(block_, found);
}

std::string_view RecordValue::key() const {
  if (!node_ || node_->key == internal::kNoKey) return {};
  if (node_->key != internal::kSpelledKey) return block_->keys->name(node_->key);
  // Spelled names are listed by node index, which is this node's distance from the start of the
  // node array.
  auto index = static_cast<std::uint32_t>(node_ - block_->nodes());
  const SpelledKey* spelled = block_->spelled();
  for (std::uint32_t i = 0; i < block_->spelledCount; ++i) {
    if (spelled[i].node == index) return {block_->text() + spelled[i].offset, spelled[i].length};
  }
  return {};
}

std::size_t RecordValue::size() const { return node_ && isContainer(*node_) ? node_->b : 0; }

// size() is 0 for an absent view and for anything but a container, so this one test also keeps a
// from being taken for a child index when it is not one.
RecordValue RecordValue::at(std::size_t index) const {
  if (index >= size()) return {};
  return RecordValue(block_, block_->nodes() + node_->a + index);
}

RecordValue::Iterator RecordValue::begin() const {
  // begin() and end() both give a null node here, so they compare equal and a loop over an absent,
  // scalar or empty value does not run.
  if (size() == 0) return Iterator(block_, nullptr);
  return Iterator(block_, block_->nodes() + node_->a);
}

RecordValue::Iterator RecordValue::end() const {
  if (size() == 0) return Iterator(block_, nullptr);
  return Iterator(block_, block_->nodes() + node_->a + node_->b);
}

Json RecordValue::toJson() const {
  if (!node_) return nullptr;
  switch (node_->type) {
    case NodeType::Null:
      return nullptr;
    case NodeType::False:
      return false;
    case NodeType::True:
      return true;
    case NodeType::Int:
      return static_cast<std::int64_t>(bitsOf(*node_));
    case NodeType::Uint:
      return bitsOf(*node_);
    case NodeType::Double:
      return doubleOf(*node_);
    case NodeType::String:
      return std::string(text());
    case NodeType::Object: {
      Json out = Json::object();
      auto& members = out.get_ref<Json::object_t&>();
      members.reserve(node_->b);
      // Appends without looking for an equal name, which relies on the block holding each member
      // name once.
      for (RecordValue member : *this) members.emplace_back(std::string(member.key()), member.toJson());
      return out;
    }
    case NodeType::Array: {
      Json out = Json::array();
      auto& items = out.get_ref<Json::array_t&>();
      items.reserve(node_->b);
      for (RecordValue item : *this) items.push_back(item.toJson());
      return out;
    }
  }
  return nullptr;
}

// A value that is no object, or whose id is missing or not a string (7, say), is filed under "".
// The id view points into value, which outlives the build.
Record Record::fromJson(const Json& value) {
  std::string_view id;
  if (value.is_object()) {
    auto it = value.find("id");
    if (it != value.end() && it->is_string()) id = it->get_ref<const std::string&>();
  }
  return fromJson(id, value);
}

Record Record::fromJson(std::string_view id, const Json& value) {
  RecordBuilder builder;
  return builder.build(id, value);
}

RecordValue Record::value() const {
  if (!block_) return {};
  return RecordValue(block_, &block_->root());
}

// A copy of the block with the id's text replaced and every text offset moved by the difference.
Record Record::withId(std::string_view id) const {
  if (!block_ || block_->id() == id) return *this;
  const RecordBlock& old = *block_;
  // All text after the id is kept. Going from "t1" to "task-9" with 20 bytes of text, rest is 18
  // and the new total 24.
  std::size_t rest = old.textBytes - old.idLength;
  std::size_t textBytes = id.size() + rest;
  std::size_t bytes =
      sizeof(RecordBlock) + old.nodeCount * sizeof(RecordNode) + old.spelledCount * sizeof(SpelledKey) + textBytes;
  // Raw storage sized for header, nodes, spelled keys and text together; it must come from
  // ::operator new because release() hands it to ::operator delete.
  auto* block = static_cast<RecordBlock*>(::operator new(bytes));
  *block = old;
  // The header copy brought the old block's count along; the new block starts with just the handle
  // returned below. The copied nodeCount and spelledCount must stay, as nodes(), spelled() and
  // text() compute their positions from them.
  block->references = 1;
  block->textBytes = static_cast<std::uint32_t>(textBytes);
  block->idLength = static_cast<std::uint32_t>(id.size());

  // With "t1" replaced by "task-9", offset 2 becomes 6.
  auto shift = [&](std::uint32_t offset) {
    return static_cast<std::uint32_t>(offset - old.idLength + id.size());
  };
  auto* nodes = const_cast<RecordNode*>(block->nodes());
  std::memcpy(nodes, old.nodes(), old.nodeCount * sizeof(RecordNode));
  for (std::uint32_t i = 0; i < old.nodeCount; ++i) {
    // Only a string's a is a text offset. In a container it is a node index and in a number it is
    // part of the value, so shifting those would corrupt them.
    if (nodes[i].type == NodeType::String) nodes[i].a = shift(nodes[i].a);
  }
  auto* spelled = const_cast<SpelledKey*>(block->spelled());
  std::memcpy(spelled, old.spelled(), old.spelledCount * sizeof(SpelledKey));
  for (std::uint32_t i = 0; i < old.spelledCount; ++i) spelled[i].offset = shift(spelled[i].offset);
  auto* text = const_cast<char*>(block->text());
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!id.empty()) std::memcpy(text, id.data(), id.size());
  if (rest != 0) std::memcpy(text + id.size(), old.text() + old.idLength, rest);
  return Record(block);
}

bool Record::sameContent(const Record& other) const {
  if (block_ == other.block_) return true;
  if (!block_ || !other.block_) return false;
  const RecordBlock& a = *block_;
  const RecordBlock& b = *other.block_;
  // Key numbers mean the same names only within one table, so blocks with different tables never
  // match. The equal counts also make both blocks the same size, which the byte comparison needs.
  if (a.nodeCount != b.nodeCount || a.spelledCount != b.spelledCount || a.textBytes != b.textBytes ||
      a.idLength != b.idLength || a.keys != b.keys)
    return false;
  // Nodes, spelled names and text follow the header without gaps.
  const auto* from = reinterpret_cast<const char*>(a.nodes());
  // Starts after the header to leave out the reference counts. The id is part of the text, so it
  // must match too, and numbers compare by type and bits: 0.0 and -0.0 differ.
  return std::memcmp(from, b.nodes(), a.byteSize() - sizeof(RecordBlock)) == 0;
}

// Clearing the pointer makes a second call do nothing. The block needs no destructor call, as its
// parts are plain data.
void Record::release() {
  if (block_ && --block_->references == 0) ::operator delete(block_);
  block_ = nullptr;
}

}  // namespace elvane
