// AttributeList: an element's attributes in one string of node memory, in the
// order they were first set: for each, one byte of name length, the name,
// four bytes of value length and the value. Most elements carry a class or
// two short attributes, so this costs one small allocation where a list of
// string pairs cost one per list and per long string.
//
//   AttributeList attrs;
//   attrs.set("class", "row");
//   attrs.append("class", "busy");        // class="row busy"
//   for (auto [name, value] : attrs) …;  // ("class", "row busy")
//   attrs.find("class");                  // "row busy"; nullopt when unset
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "client/ui/node_memory.h"

namespace elvane::ui {

class AttributeList {
 public:
  // Names longer than this are not kept (a name comes from code, never this long).
  static constexpr std::size_t kLongestName = 255;

  // Sets name to value: in place when it is set, else at the end.
  void set(std::string_view name, std::string_view value);
  // Adds word to name's value, after a blank when the value is not empty;
  // sets it when name is not set.
  void append(std::string_view name, std::string_view word);
  std::optional<std::string_view> find(std::string_view name) const;
  bool empty() const { return data_.empty(); }

  class Iterator {
   public:
    std::pair<std::string_view, std::string_view> operator*() const {
      const auto nameLength = static_cast<unsigned char>(*at_);
      return {std::string_view(at_ + 1, nameLength), std::string_view(at_ + 1 + nameLength + 4, valueLength())};
    }
    Iterator& operator++() {
      at_ += 1 + static_cast<unsigned char>(*at_) + 4 + valueLength();
      return *this;
    }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    friend class AttributeList;
    explicit Iterator(const char* at) : at_(at) {}
    std::uint32_t valueLength() const {
      std::uint32_t length = 0;
      std::memcpy(&length, at_ + 1 + static_cast<unsigned char>(*at_), 4);
      return length;
    }
    const char* at_;
  };
  Iterator begin() const { return Iterator(data_.data()); }
  Iterator end() const { return Iterator(data_.data() + data_.size()); }

 private:
  // The offset of name's entry, or npos.
  std::size_t entryOf(std::string_view name) const;

  NodeString data_;
};

}  // namespace elvane::ui
