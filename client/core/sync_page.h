// SyncPage: one answer of the change feed (GET /v1/sync), read straight from
// its text into changes the store can apply.
//
//   std::variant<SyncPage, std::string> page = readSyncPage(body);
//   if (auto* p = std::get_if<SyncPage>(&page)) store.applyChanges(std::move(p->changes));
//
// The reader walks the text once (simdjson On-Demand) and builds every
// upsert's `data` as a Record block (record_builder.h) on the way: no JSON tree
// is made and nothing is copied twice. It is as strict as a full JSON parser:
// every value of the page is checked, also members it does not keep, so a
// text any strict parser refuses is refused here too. Objects nested deeper
// than 1024 levels are refused.
//
// It may run on any thread (the API client reads pages on the network thread);
// each thread keeps its own parser.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/core/entity_change.h"
#include "client/core/result.h"

namespace elvane {

struct SyncPage {
  std::vector<EntityChange> changes;      // in feed order
  std::optional<std::string> nextCursor;  // `next_cursor`
  bool hasMore = false;                   // `has_more`
};

// Reads a sync page. Fails (codes "not-json", "too-deep", "not-an-object",
// "no-changes", "no-next-cursor", each with a message for the status line)
// when the body is not JSON, is nested too deeply, is not an object, has no
// `changes` list, or says that more follows without giving the cursor to ask
// for it with. Change records without a text `id`, and upserts
// whose `data` is not an object, are skipped: they cannot be filed as records.
// A member given twice counts with its last value.
//
// The reader needs room to read past the end of the text: a body with at least
// kSyncPagePadding bytes of spare capacity (as HttpClient leaves every answer)
// is read where it is; any other is copied once first.
Result<SyncPage> readSyncPage(const std::string& body);

inline constexpr std::size_t kSyncPagePadding = 64;

}  // namespace elvane
