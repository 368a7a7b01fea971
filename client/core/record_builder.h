// RecordBuilder: makes Record blocks (record.h), value by value, as a reader
// walks a document.
//
// Values are added in document order; a container is opened with open(), its
// children are added, and close() ends it. finish() makes the block of the
// one value at the outside. One builder is reused for many records: it keeps
// its scratch room between them.
//
//   RecordBuilder builder;
//   builder.begin();
//   std::size_t object = builder.open({});
//   builder.text(RecordBuilder::member("title"), "Pack");
//   builder.integer(RecordBuilder::member("priority"), 2);
//   builder.close(object, ValueType::Object);
//   Record r = builder.finish("t1");
//
// A member name given twice in one object keeps its first place and its last
// value. Names go to the builder's KeyTable, or are spelled out in the block
// when the table cannot take them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/json.h"
#include "client/core/key_table.h"
#include "client/core/record.h"

namespace elvane {

class RecordBuilder {
 public:
  // The name of a value: a member name, or none for an array item and the root.
  struct Name {
    bool isMember = false;
    std::string_view text;
  };
  static Name member(std::string_view name) { return {true, name}; }

  explicit RecordBuilder(KeyTable& keys = KeyTable::shared()) : keys_(keys) {}

  // Starts a record. idHint: the id it will be filed under, when known (saves a
  // move of the text in finish()).
  void begin(std::string_view idHint = {});

  void null(Name name);
  void boolean(Name name, bool value);
  void integer(Name name, std::int64_t value);
  void unsignedInteger(Name name, std::uint64_t value);
  void floating(Name name, double value);
  void text(Name name, std::string_view value);

  // Opens a container called name; its children follow until close() with
  // the mark given here.
  std::size_t open(Name name);
  // Ends the container opened at mark as an Object or an Array.
  void close(std::size_t mark, ValueType type);

  // The record of the one value added at the outside, filed under id.
  Record finish(std::string_view id);

  // A whole record from Json.
  Record build(std::string_view id, const Json& value);

 private:
  struct Building {
    internal::RecordNode node;
    std::uint32_t nameOffset = 0;  // a spelled name: where it is in text_
    std::uint32_t nameLength = 0;
  };

  Building named(Name name, internal::NodeType type);
  void scalar(Name name, internal::NodeType type, std::uint64_t bits);
  void addJson(Name name, const Json& value);
  bool sameName(const Building& a, const Building& b) const;
  void dropRepeatedNames(std::size_t mark);

  KeyTable& keys_;
  std::vector<Building> open_;  // children of the containers still open, in order
  std::vector<Building> done_;  // children of closed containers, in block order
  std::string text_;
  std::size_t hintLength_ = 0;
};

}  // namespace elvane
