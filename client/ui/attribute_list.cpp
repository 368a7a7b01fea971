/*
 * Looks up, replaces and extends name/value pairs packed in one string. A linear walk hops from
 * entry to entry by the stored lengths, so a length that disagreed with its value's bytes would
 * misplace what follows; changes therefore edit both. An edit can move the bytes, which
 * invalidates views from earlier lookups.
 */
#include "client/ui/attribute_list.h"

namespace elvane::ui {
namespace {

std::uint32_t lengthAt(const NodeString& data, std::size_t at) {
  std::uint32_t length = 0;
  // The field may start at any offset, so it is copied rather than read through a misaligned
  // pointer.
  std::memcpy(&length, data.data() + at, 4);
  return length;
}

void writeLength(NodeString& data, std::size_t at, std::size_t length) {
  const auto value = static_cast<std::uint32_t>(length);
  std::memcpy(data.data() + at, &value, 4);
}

}  // namespace

std::size_t AttributeList::entryOf(std::string_view name) const {
  std::size_t at = 0;
  while (at < data_.size()) {
    const auto nameLength = static_cast<unsigned char>(data_[at]);
    if (nameLength == name.size() && std::string_view(data_.data() + at + 1, nameLength) == name) return at;
    // For class="row" this adds 1 + 5 + 4 + 3 = 13, the start of the next entry.
    at += 1 + nameLength + 4 + lengthAt(data_, at + 1 + nameLength);
  }
  return NodeString::npos;
}

void AttributeList::set(std::string_view name, std::string_view value) {
  if (name.empty() || name.size() > kLongestName) return;
  if (const std::size_t at = entryOf(name); at != NodeString::npos) {
    const std::size_t lengthAtOffset = at + 1 + name.size();
    // The old length says how many bytes to replace, so it is read before being overwritten.
    data_.replace(lengthAtOffset + 4, lengthAt(data_, lengthAtOffset), value);
    writeLength(data_, lengthAtOffset, value.size());
    return;
  }
  const std::size_t start = data_.size();
  data_.resize(start + 1 + name.size() + 4);
  data_[start] = static_cast<char>(name.size());
  std::memcpy(data_.data() + start + 1, name.data(), name.size());
  writeLength(data_, start + 1 + name.size(), value.size());
  data_.append(value);
}

void AttributeList::append(std::string_view name, std::string_view word) {
  const std::size_t at = entryOf(name);
  if (at == NodeString::npos) return set(name, word);
  const std::size_t lengthAtOffset = at + 1 + name.size();
  const std::uint32_t length = lengthAt(data_, lengthAtOffset);
  const std::size_t valueEnd = lengthAtOffset + 4 + length;
  // Appending "busy" to a first entry class="row" adds 4 + 1 bytes: the blank goes in at 13, the
  // word at 14, and the length becomes 8.
  const std::size_t added = word.size() + (length == 0 ? 0 : 1);
  if (length != 0) data_.insert(valueEnd, 1, ' ');
  data_.insert(valueEnd + (length == 0 ? 0 : 1), word);
  writeLength(data_, lengthAtOffset, length + added);
}

std::optional<std::string_view> AttributeList::find(std::string_view name) const {
  const std::size_t at = entryOf(name);
  if (at == NodeString::npos) return std::nullopt;
  const std::size_t value = at + 1 + name.size() + 4;
  return std::string_view(data_.data() + value, lengthAt(data_, value - 4));
}

}  // namespace elvane::ui
