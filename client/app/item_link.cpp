/*
 * Takes a link apart from left to right: the scheme, the kind, then the id, giving nullopt at the
 * first part that doesn't fit.
 */
#include "client/app/item_link.h"

#include <cctype>

#include "client/app/oauth_return.h"

namespace elvane::app {
namespace {

// Only text is lowered, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

std::optional<ItemLink> itemLinkIn(std::string_view link) {
  constexpr std::string_view kScheme = "elvane://";
  if (!startsWithNoCase(link, kScheme)) return std::nullopt;
  std::string_view rest = link.substr(kScheme.size());
  // Cut before decoding, so an escaped "%3F" or "%23" stays part of the id.
  rest = rest.substr(0, rest.find_first_of("?#"));
  ItemLink item;
  if (startsWithNoCase(rest, "task/")) {
    item.kind = ItemLink::Kind::Task;
    rest.remove_prefix(5);
  } else if (startsWithNoCase(rest, "event/")) {
    item.kind = ItemLink::Kind::Event;
    rest.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  item.id = decodeLinkComponent(rest);
  if (item.id.empty()) return std::nullopt;
  // Checked after decoding, so "a%2Fb" is refused just as "a/b" is.
  for (unsigned char c : item.id)
    if (c == '/' || c < 0x20 || c == 0x7f) return std::nullopt;
  return item;
}

}  // namespace elvane::app
