// Record: one server record, held as one immutable block and shared by
// reference; RecordValue: a view of one value inside it.
//
// A record is built once (from a sync page, record_builder.h, or from Json) into
// a single allocation: a small header, one 12-byte node per value, and the
// unescaped text of every string. Member names are numbers from the KeyTable
// (key_table.h); a name the table cannot take is spelled out in the block.
// Objects and arrays keep their children together, in document order. Integers,
// unsigned integers and doubles stay apart, as they came. A member given twice
// keeps its first place and its last value. Nothing in a block ever changes: a
// change builds a new record (mutations edit through Json, toJson()).
//
// Record is a cheap handle: copying one copies a pointer and counts a
// reference; the block goes when the last handle does. `*record` and
// `record->` give the value view of the whole record:
//
//   Record task = store.getState().entities->task.get("t1");
//   std::string title = textOr(*task, "title");          // records.h readers
//   std::string_view status = task->field("status").text();
//   for (RecordValue member : *task) use(member.key(), member);
//   Json copy = task.toJson();                            // for the rare caller that needs Json
//
// A RecordValue is two pointers. It may be absent (a missing field, a null
// record): an absent view reads as absent everywhere, so readers can be
// chained without checks. A view is valid while a Record of its block is held.
//
// Every record is filed under an id (the map key it is stored under, usually
// its `id` field); the id is kept in the block, so a map needs no copy of it.
//
// Handles are counted without atomics: a record lives on one thread at a time.
// The sync page reader builds records on the network thread and hands them
// over whole to the UI thread, which alone holds them from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/json.h"
#include "client/core/key_table.h"

namespace elvane {

class Record;

namespace internal {

enum class NodeType : std::uint8_t { Null, False, True, Int, Uint, Double, String, Object, Array };

// Key numbers above the KeyTable's range.
inline constexpr KeyId kNoKey = 0xFFFF;       // an array item, or the root
inline constexpr KeyId kSpelledKey = 0xFFFE;  // the name is spelled out in the block

struct RecordNode {
  std::uint32_t a = 0;  // text: offset into the block's text; container: first child; number: low word
  std::uint32_t b = 0;  // text: length in bytes; container: child count; number: high word
  KeyId key = kNoKey;
  NodeType type = NodeType::Null;
  std::uint8_t unused = 0;
};
static_assert(sizeof(RecordNode) == 12);

// A member whose name has no key number: where its name is in the block's text.
struct SpelledKey {
  std::uint32_t node;
  std::uint32_t offset;
  std::uint32_t length;
};

// The block: this header, then nodeCount nodes (the root last), then
// spelledCount SpelledKeys, then textBytes of text (the id first).
struct RecordBlock {
  mutable std::uint32_t references;
  std::uint32_t nodeCount;
  std::uint32_t spelledCount;
  std::uint32_t textBytes;
  std::uint32_t idLength;
  const KeyTable* keys;

  const RecordNode* nodes() const { return reinterpret_cast<const RecordNode*>(this + 1); }
  const SpelledKey* spelled() const { return reinterpret_cast<const SpelledKey*>(nodes() + nodeCount); }
  const char* text() const { return reinterpret_cast<const char*>(spelled() + spelledCount); }
  const RecordNode& root() const { return nodes()[nodeCount - 1]; }
  std::string_view id() const { return {text(), idLength}; }
  std::size_t byteSize() const {
    return sizeof(RecordBlock) + nodeCount * sizeof(RecordNode) + spelledCount * sizeof(SpelledKey) + textBytes;
  }
};

}  // namespace internal

// The kinds of JSON value.
enum class ValueType : std::uint8_t { Null, Bool, Integer, Unsigned, Double, Text, Object, Array };

class RecordValue {
 public:
  // Walks an object's members or an array's items in document order.
  class Iterator {
   public:
    using value_type = RecordValue;
    using reference = RecordValue;
    using pointer = void;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    Iterator() = default;
    RecordValue operator*() const { return RecordValue(block_, node_); }
    Iterator& operator++() {
      ++node_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++node_;
      return before;
    }
    bool operator==(const Iterator& other) const { return node_ == other.node_; }

   private:
    friend class RecordValue;
    Iterator(const internal::RecordBlock* block, const internal::RecordNode* node) : block_(block), node_(node) {}
    const internal::RecordBlock* block_ = nullptr;
    const internal::RecordNode* node_ = nullptr;
  };

  // An absent value.
  RecordValue() = default;

  // True unless absent. A present null is present: field() never gives one,
  // but an array item or a member seen while iterating can be null.
  explicit operator bool() const { return node_ != nullptr; }

  // The value's kind; Null for an absent value too.
  ValueType type() const;
  bool isNull() const { return type() == ValueType::Null; }
  bool isBool() const { return type() == ValueType::Bool; }
  bool isText() const { return type() == ValueType::Text; }
  bool isObject() const { return type() == ValueType::Object; }
  bool isArray() const { return type() == ValueType::Array; }
  bool isNumber() const;
  // An integer of either signedness.
  bool isInteger() const;

  // The text of a string ("" for any other value). Valid while the block is held.
  std::string_view text() const;
  std::optional<bool> boolean() const;
  // An integer, or an unsigned integer up to INT64_MAX; none for anything else.
  std::optional<std::int64_t> integer() const;
  // Any number as a double; none for anything else.
  std::optional<double> number() const;

  // The member called key of an object; absent when this is not an object, or
  // the member is missing or null.
  RecordValue field(std::string_view key) const;

  // This value's name as a member of its object ("" for an array item or the root).
  std::string_view key() const;

  // The number of members or items (0 for any other value), and the one at index.
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  RecordValue at(std::size_t index) const;
  Iterator begin() const;
  Iterator end() const;

  // field(key), as Json's reading operator[] names it.
  RecordValue operator[](std::string_view key) const { return field(key); }

  // The value as Json: objects keep their member order.
  Json toJson() const;

  // Equal in value to json (an absent view equals null). Builds the Json: for
  // tests and rare checks, not for reading fields.
  friend bool operator==(const RecordValue& value, const Json& json) { return value.toJson() == json; }
  friend bool operator==(const RecordValue& a, const RecordValue& b) { return a.toJson() == b.toJson(); }

  // Pointer-like access, so a reader's result reads like the `const Json*` the
  // readers give for Json: `if (auto items = arrayField(*r, "items")) for (auto i : *items) …`.
  const RecordValue& operator*() const { return *this; }
  const RecordValue* operator->() const { return this; }

 private:
  friend class Record;
  RecordValue(const internal::RecordBlock* block, const internal::RecordNode* node) : block_(block), node_(node) {}

  const internal::RecordBlock* block_ = nullptr;
  const internal::RecordNode* node_ = nullptr;
};

class Record {
 public:
  // `record->` gives the view; the view lives in the arrow itself.
  struct Arrow {
    RecordValue value;
    const RecordValue* operator->() const { return &value; }
  };

  Record() = default;
  Record(std::nullptr_t) {}  // NOLINT: a null record, like a null pointer
  Record(const Record& other) : block_(other.block_) {
    if (block_) ++block_->references;
  }
  Record(Record&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  Record& operator=(Record other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~Record() { release(); }

  // A record of value (normally an object), filed under its `id` text, or
  // under "" when it has none.
  static Record fromJson(const Json& value);
  // The same, filed under id.
  static Record fromJson(std::string_view id, const Json& value);

  explicit operator bool() const { return block_ != nullptr; }

  // The whole record (absent for a null Record).
  RecordValue value() const;
  RecordValue operator*() const { return value(); }
  Arrow operator->() const { return {value()}; }

  // The id it is filed under ("" for a null Record).
  std::string_view id() const { return block_ ? block_->id() : std::string_view(); }

  // The same values filed under another id (this very record when the id is the same).
  Record withId(std::string_view id) const;

  Json toJson() const { return value().toJson(); }

  // The bytes of its block.
  std::size_t byteSize() const { return block_ ? block_->byteSize() : 0; }

  // Two handles of the very same block.
  friend bool operator==(const Record& a, const Record& b) { return a.block_ == b.block_; }
  // Whether both hold the same values: the same block, or blocks written byte
  // for byte alike (as the same answer read twice is). Equal values laid out
  // otherwise (members in another order) count as different.
  bool sameContent(const Record& other) const;
  friend bool operator==(const Record& a, std::nullptr_t) { return a.block_ == nullptr; }

 private:
  friend class RecordBuilder;
  explicit Record(internal::RecordBlock* block) : block_(block) {}
  void release();

  internal::RecordBlock* block_ = nullptr;
};

}  // namespace elvane
