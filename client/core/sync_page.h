// SyncPage: one answer of the change feed (GET /v1/sync), read into changes the
// store can apply.
//
//   std::variant<SyncPage, std::string> page = readSyncPage(std::move(body));
//   if (auto* p = std::get_if<SyncPage>(&page)) store.applyChanges(std::move(p->changes));
//
// The records are moved out of the parsed body, never copied.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/core/json.h"
#include "client/core/store.h"

namespace elvane {

struct SyncPage {
  std::vector<EntityChange> changes;      // in feed order
  std::optional<std::string> nextCursor;  // `next_cursor`
  bool hasMore = false;                   // `has_more`
};

// Reads a sync page. Fails with a text when the body has no `changes` list, or
// says that more follows without giving the cursor to ask for it with.
// Change records without a text `id`, and upserts whose `data` is not an
// object, are skipped: they cannot be filed as records.
std::variant<SyncPage, std::string> readSyncPage(Json body);

}  // namespace elvane
