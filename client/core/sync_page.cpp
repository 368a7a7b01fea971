#include "client/core/sync_page.h"

#include <utility>

namespace elvane {

namespace {

std::optional<std::string> textMember(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// One change record, or nothing when it cannot be filed.
std::optional<EntityChange> readChange(Json& change) {
  if (!change.is_object()) return std::nullopt;
  std::optional<std::string> id = textMember(change, "id");
  if (!id) return std::nullopt;
  EntityChange out;
  out.entityType = textMember(change, "entity_type").value_or("");
  out.id = std::move(*id);
  out.isDelete = textMember(change, "op") == "delete";
  if (out.isDelete) return out;
  auto data = change.find("data");
  if (data == change.end() || !data->is_object()) return std::nullopt;
  out.data = Record::fromJson(out.id, *data);
  return out;
}

}  // namespace

std::variant<SyncPage, std::string> readSyncPage(Json body) {
  if (!body.is_object()) return std::string("the sync answer is not an object");
  auto changes = body.find("changes");
  if (changes == body.end() || !changes->is_array())
    return std::string("the sync answer has no changes list");

  SyncPage page;
  page.nextCursor = textMember(body, "next_cursor");
  auto hasMore = body.find("has_more");
  page.hasMore = hasMore != body.end() && hasMore->is_boolean() && hasMore->get<bool>();
  if (page.hasMore && !page.nextCursor)
    return std::string("the sync answer has more pages but no next cursor");

  page.changes.reserve(changes->size());
  for (Json& change : *changes) {
    if (std::optional<EntityChange> read = readChange(change)) page.changes.push_back(std::move(*read));
  }
  return page;
}

}  // namespace elvane
