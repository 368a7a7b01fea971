// QueryAnswer: what the search field shows for a question, as runQuery
// (run_query.h) answers it: search hits, the events of a range, free slots,
// or an error line.
//
//   QueryAnswer answer{.kind = "error", .message = "Search failed (502)"};
//   Json shown = toJson(answer);   // {"kind":"error","message":"Search failed (502)"}
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "client/nl/free_slots.h"

namespace elvane::nl {

struct QueryAnswer {
  std::string kind;             // "text", "agenda", "free" or "error"
  Json hits = Json::array();    // text: search hits
  std::string label;            // agenda and free
  Json events = Json::array();  // agenda: event records
  std::vector<FreeSlot> slots;  // free
  std::string message;          // error
};

// text: {kind, hits}; agenda: {kind, label, events}; free: {kind, label, slots}; error: {kind, message}.
Json toJson(const QueryAnswer& answer);

using QueryAnswerCallback = std::function<void(std::optional<QueryAnswer>)>;

}  // namespace elvane::nl
