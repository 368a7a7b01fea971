// Reading the values of a request: query parameters, text and instants in
// bodies and records. Body fields themselves are read with the record readers
// of client/core/records.h (`textField`, `boolField`, `hasField`), which treat
// absent and null alike.
//
//   std::optional<int> limit = limitParam(query, 20, 100);   // nothing unless 1 to 100
//   if (!limit) return invalid(limitRefusal(100));
//   std::string scope = queryParam(query, "scope").value_or("this");
//   Millis start = instantOf(event, "start_at");              // 0 when absent or unreadable
#pragma once

#include <map>
#include <optional>
#include <string>

#include "client/core/json.h"
#include "server/calendars/time_values.h"

namespace elvane::server {

using Query = std::multimap<std::string, std::string>;

// The first value of a query parameter.
std::optional<std::string> queryParam(const Query& query, const std::string& key);
// `limit` as a whole number in [1, max]; fallback when absent; nothing when it is anything else.
std::optional<int> limitParam(const Query& query, int fallback, int max);
// What a refused limit is told: "limit must be a whole number from 1 to <max>."
std::string limitRefusal(int max);

// Where a text of the value holds a NUL character, if one does: the field's
// path ("title", "tasks[0].title", "" for the value itself). Keys count as
// texts too. A NUL is never wanted in text and breaks what stores or sends it.
std::optional<std::string> textWithNul(const Json& value);
// Where a query parameter's name or value holds a NUL, if one does: its name.
std::optional<std::string> paramWithNul(const Query& query);

// The instant in a text field, or 0 when it is absent, null or unreadable.
Millis instantOf(const Json& record, const char* key);

std::string lowerAscii(std::string text);
std::string trim(const std::string& text);
// Ids a client may choose: 1 to 128 of letters, digits and -_.:@.
bool isSafeId(const std::string& id);
// 20 hex digits of the text's SHA-256: stable ids derived from outside names.
std::string shortHash(const std::string& text);

}  // namespace elvane::server
