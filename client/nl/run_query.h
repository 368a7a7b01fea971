// runQuery: answers a parsed search-field query from the server.
//
// Exactly one GET per query:
//   - a text query without a range searches: GET /v1/search?q=<text>&limit=20;
//     the answer is {"text", hits} (no hits when the server refuses);
//   - every other query lists events: GET /v1/events?start=&end= with one
//     calendar_id per resolved calendar (none lists every calendar); a text
//     query with a range lists its range's events and its text filters nothing.
//     A free-time query answers {"free", "60 min free · next 7 days", slots}
//     (findFreeSlots of the events), any other {"agenda", label, events}; an
//     answer without events is {"error", "Search failed (<status>)"}.
// A request that gets no answer at all (no connection) gives no answer: done
// runs with nothing and the caller keeps what it showed before.
//
//   ParsedQuery parsed = parseQuery(text, options);
//   searchRequest_ = runQuery(api, parsed.query, zone, [this](std::optional<QueryAnswer> answer) {
//     if (answer) show(*answer);
//   });
//
// done runs once on the UI thread, unless the returned handle is cancelled.
#pragma once

#include <string>

#include "client/core/api_client.h"
#include "client/nl/query.h"
#include "client/nl/query_answer.h"

namespace elvane::nl {

RequestHandle runQuery(ApiClient& api, const Query& query, const std::string& timeZone,
                       QueryAnswerCallback done);

}  // namespace elvane::nl
