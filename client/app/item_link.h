// ItemLink: a link that opens one task or one event in the window, as a
// ping's click does: "elvane://task/<id>" and "elvane://event/<id>".
//
//   itemLinkIn("elvane://task/0191f1c2-7d3e-7a10-9b1c-3f2e5d6a7b8c")
//       -> ItemLink{ItemLink::Kind::Task, "0191f1c2-7d3e-7a10-9b1c-3f2e5d6a7b8c"}
//   itemLinkIn("elvane://event/evt%3A42?from=ntfy")  -> {Event, "evt:42"}
//   itemLinkIn("elvane://oauth-done?error=x")         -> nullopt (not an item link)
//
// The scheme and the kind are matched without regard to case; the id is one
// path segment, decoded as decodeLinkComponent does (oauth_return.h), and a
// query or fragment after it is ignored.
// An empty id, or one that holds a "/" or a control character, is no item link.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace elvane::app {

struct ItemLink {
  enum class Kind { Task, Event };
  Kind kind = Kind::Task;
  std::string id;

  bool operator==(const ItemLink&) const = default;
};

std::optional<ItemLink> itemLinkIn(std::string_view link);

}  // namespace elvane::app
