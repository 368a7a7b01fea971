/*
 * Collects values one at a time in scratch vectors, then packs them into a single allocated block.
 * Values wait in open_; closing a container moves its children to done_ as one unbroken run and
 * leaves the container with the run's start and length. Children therefore land before their
 * parent, and the root lands last. String bytes and spelled names gather in text_ behind the id
 * hint and are addressed by offset, so begin() must run before the first value of each record.
 */
#include "client/core/record_builder.h"

#include <cassert>
#include <cstring>
#include <functional>
#include <new>

namespace elvane {

using internal::NodeType;
using internal::RecordBlock;
using internal::RecordNode;
using internal::SpelledKey;

void RecordBuilder::begin(std::string_view idHint) {
  open_.clear();
  done_.clear();
  // Offsets taken later count from the start of this text, hint included, so they are already
  // final if finish() gets the same id.
  text_.assign(idHint);
  hintLength_ = idHint.size();
}

RecordBuilder::Building RecordBuilder::named(Name name, NodeType type) {
  Building out;
  out.node.type = type;
  if (!name.isMember) return out;
  if (std::optional<KeyId> id = keys_.intern(name.text)) {
    out.node.key = *id;
    return out;
  }
  out.node.key = internal::kSpelledKey;
  // The offset is read before the append, so it points at the name's first byte.
  out.nameOffset = static_cast<std::uint32_t>(text_.size());
  out.nameLength = static_cast<std::uint32_t>(name.text.size());
  text_.append(name.text);
  return out;
}

// Splits the 64 bits into two halves, the low one in a: 4294967298, which is 2^32 + 2, gives a = 2
// and b = 1.
void RecordBuilder::scalar(Name name, NodeType type, std::uint64_t bits) {
  Building value = named(name, type);
  value.node.a = static_cast<std::uint32_t>(bits);
  value.node.b = static_cast<std::uint32_t>(bits >> 32);
  open_.push_back(value);
}

void RecordBuilder::null(Name name) { scalar(name, NodeType::Null, 0); }

void RecordBuilder::boolean(Name name, bool value) { scalar(name, value ? NodeType::True : NodeType::False, 0); }

void RecordBuilder::integer(Name name, std::int64_t value) {
  scalar(name, NodeType::Int, static_cast<std::uint64_t>(value));
}

void RecordBuilder::unsignedInteger(Name name, std::uint64_t value) { scalar(name, NodeType::Uint, value); }

void RecordBuilder::floating(Name name, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  scalar(name, NodeType::Double, bits);
}

void RecordBuilder::text(Name name, std::string_view value) {
  // named() has to run first: it may append a spelled name to text_, and the value's offset is
  // taken after that. With the hint "t1" and an interned name, a first value "Pack" gets a = 2 and
  // b = 4.
  Building node = named(name, NodeType::String);
  node.node.a = static_cast<std::uint32_t>(text_.size());
  node.node.b = static_cast<std::uint32_t>(value.size());
  text_.append(value);
  open_.push_back(node);
}

bool RecordBuilder::sameName(const Building& a, const Building& b) const {
  if (a.node.key != b.node.key) return false;
  // Spelled names share this one key, so equal keys settle the matter only for interned names;
  // spelled ones are compared by their bytes.
  if (a.node.key != internal::kSpelledKey) return true;
  return a.nameLength == b.nameLength &&
         std::memcmp(text_.data() + a.nameOffset, text_.data() + b.nameOffset, a.nameLength) == 0;
}

// A name given twice keeps the first one's place and the last one's value.
void RecordBuilder::dropRepeatedNames(std::size_t mark) {
  // Gives each name one of 64 bits as a cheap filter. A clear bit in seen proves the name is new;
  // a set bit may be a coincidence (keys 3 and 67 both give bit 3), so only then are the earlier
  // names scanned.
  auto bitOf = [this](const Building& b) -> std::uint64_t {
    std::size_t hash = b.node.key;
    if (b.node.key == internal::kSpelledKey)
      hash = std::hash<std::string_view>{}(std::string_view(text_.data() + b.nameOffset, b.nameLength));
    return std::uint64_t{1} << (hash & 63);
  };
  std::uint64_t seen = 0;
  for (std::size_t i = mark; i < open_.size(); ++i) {
    std::uint64_t bit = bitOf(open_[i]);
    if ((seen & bit) != 0) {
      bool repeated = false;
      for (std::size_t j = mark; j < i && !repeated; ++j) {
        if (!sameName(open_[j], open_[i])) continue;
        // The later value overwrites the earlier one in place, and its own slot is erased: a=1,
        // b=2, a=3 becomes a=3, b=2. Stepping i back makes the loop's increment land on the
        // element that slid into the gap.
        open_[j] = open_[i];
        open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
        --i;
        repeated = true;
      }
      if (repeated) continue;
    }
    seen |= bit;
  }
}

// The container's own node waits just before its children.
std::size_t RecordBuilder::open(Name name) {
  // Object is a placeholder type; close() sets the real one.
  open_.push_back(named(name, NodeType::Object));
  return open_.size();
}

// Containers must be closed innermost first, because everything from mark to the end of open_ is
// taken as this one's children. For {"a":[1,2],"b":3}, closing the array puts 1 and 2 at 0 and 1
// and gives it a = 0, b = 2; closing the object then adds the array and 3 at 2 and 3 and gives the
// root a = 2, b = 2.
void RecordBuilder::close(std::size_t mark, ValueType type) {
  assert(mark >= 1 && mark <= open_.size());
  bool object = type == ValueType::Object;
  if (object) dropRepeatedNames(mark);
  auto first = static_cast<std::uint32_t>(done_.size());
  auto count = static_cast<std::uint32_t>(open_.size() - mark);
  done_.insert(done_.end(), open_.begin() + static_cast<std::ptrdiff_t>(mark), open_.end());
  // With the children gone, the container itself is the last element, which is what back() relies
  // on.
  open_.resize(mark);
  internal::RecordNode& container = open_.back().node;
  container.type = object ? NodeType::Object : NodeType::Array;
  container.a = first;
  container.b = count;
}

Record RecordBuilder::finish(std::string_view id) {
  assert(open_.size() == 1);
  done_.push_back(open_.back());
  open_.clear();

  // The id's text comes first; when the hint was another id, every offset moves.
  bool hinted = hintLength_ == id.size() && text_.compare(0, hintLength_, id) == 0;
  std::size_t rest = text_.size() - hintLength_;
  std::size_t textBytes = id.size() + rest;
  // Swaps the hint's length for the id's: with no hint and the id "t1", offset 0 becomes 2.
  // Offsets never lie inside the hint, so the subtraction cannot go below zero.
  auto shift = [&](std::uint32_t offset) {
    return hinted ? offset : static_cast<std::uint32_t>(offset - hintLength_ + id.size());
  };

  std::size_t spelledCount = 0;
  for (const Building& b : done_) spelledCount += b.node.key == internal::kSpelledKey;

  std::size_t bytes = sizeof(RecordBlock) + done_.size() * sizeof(RecordNode) + spelledCount * sizeof(SpelledKey) +
                      textBytes;
  auto* block = static_cast<RecordBlock*>(::operator new(bytes));
  block->references = 1;
  block->nodeCount = static_cast<std::uint32_t>(done_.size());
  block->spelledCount = static_cast<std::uint32_t>(spelledCount);
  block->textBytes = static_cast<std::uint32_t>(textBytes);
  block->idLength = static_cast<std::uint32_t>(id.size());
  // The block holds a pointer to the table, not a copy, so its key ids have meaning only together
  // with that table.
  block->keys = &keys_;

  auto* nodes = const_cast<RecordNode*>(block->nodes());
  auto* spelled = const_cast<SpelledKey*>(block->spelled());
  std::size_t s = 0;
  for (std::size_t i = 0; i < done_.size(); ++i) {
    RecordNode node = done_[i].node;
    // Only in a String node is a an offset into the text; elsewhere it holds value bits or a child
    // index and must stay as it is.
    if (node.type == NodeType::String) node.a = shift(node.a);
    nodes[i] = node;
    if (node.key == internal::kSpelledKey)
      spelled[s++] = SpelledKey{static_cast<std::uint32_t>(i), shift(done_[i].nameOffset), done_[i].nameLength};
  }

  auto* text = const_cast<char*>(block->text());
  if (hinted) {
    if (!text_.empty()) std::memcpy(text, text_.data(), text_.size());
  } else {
    if (!id.empty()) std::memcpy(text, id.data(), id.size());
    if (rest != 0) std::memcpy(text + id.size(), text_.data() + hintLength_, rest);
  }
  done_.clear();
  return Record(block);
}

void RecordBuilder::addJson(Name name, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      std::size_t mark = open(name);
      // The qualifier is needed because the loop variable member hides the static method of that
      // name.
      for (const auto& [key, member] : value.items()) addJson(RecordBuilder::member(key), member);
      close(mark, ValueType::Object);
      return;
    }
    case Json::value_t::array: {
      std::size_t mark = open(name);
      for (const Json& item : value) addJson({}, item);
      close(mark, ValueType::Array);
      return;
    }
    case Json::value_t::string:
      return text(name, value.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return boolean(name, value.get<bool>());
    case Json::value_t::number_integer:
      return integer(name, value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return unsignedInteger(name, value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return floating(name, value.get<double>());
    // Binary and discarded values have no node type of their own here and are stored as null.
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return null(name);
  }
}

Record RecordBuilder::build(std::string_view id, const Json& value) {
  // Passing the id as the hint lets finish() copy the text in one piece without moving offsets.
  begin(id);
  addJson({}, value);
  return finish(id);
}

}  // namespace elvane
