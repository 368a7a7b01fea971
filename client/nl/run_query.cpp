/*
 * Sends one request for a parsed query and turns the response into an answer to show. runQuery
 * chooses between search and event listing with isSearch, and answerQuery applies the same test to
 * the captured query when the response arrives, so request and reading agree.
 */
#include "client/nl/run_query.h"

#include <utility>

namespace elvane::nl {

namespace {

bool isSearch(const Query& query) { return query.kind == "text" && !query.range; }

// The items list of a success answer, or nothing.
const Json* itemsOf(const ApiResponse& response) {
  // A missing record, a record without items and items that are not an array all give nullptr, so
  // answerQuery has one case to test.
  const Json* record = response.record();
  if (!record) return nullptr;
  auto items = record->find("items");
  if (items == record->end() || !items->is_array()) return nullptr;
  return &*items;
}

QueryAnswer searchFailed(long status) {
  QueryAnswer answer;
  answer.kind = "error";
  answer.message = "Search failed (" + std::to_string(status) + ")";
  return answer;
}

// The answer to a finished request: nothing when the request got no answer.
std::optional<QueryAnswer> answerQuery(const Query& query, const std::string& timeZone,
                                       const ApiResponse& response) {
  if (response.failed) return std::nullopt;
  const Json* items = itemsOf(response);

  // A search: its hits, or none when the server refused.
  if (isSearch(query)) {
    QueryAnswer answer;
    answer.kind = "text";
    if (items) answer.hits = *items;
    return answer;
  }

  // An event listing without events.
  if (!items || !query.range) return searchFailed(response.status);

  // Free slots or the agenda.
  QueryAnswer answer;
  if (query.kind == "free-slots") {
    answer.kind = "free";
    answer.label = std::to_string(query.durationMinutes) + " min free \u00B7 " + query.range->label;
    // An EngineError becomes an answer of its own, built afresh so that the label set above does
    // not travel with it.
    try {
      answer.slots = findFreeSlots(*items, query.range->from, query.range->to, query.durationMinutes,
                                   timeZone, query.window);
    } catch (const EngineError& e) {
      QueryAnswer error;
      error.kind = "error";
      error.message = e.message();
      return error;
    }
    return answer;
  }
  answer.kind = "agenda";
  answer.label = query.range->label;
  answer.events = *items;
  return answer;
}

}  // namespace

RequestHandle runQuery(ApiClient& api, const Query& query, const std::string& timeZone,
                       QueryAnswerCallback done) {
  // The query and time zone are captured by value because the response can arrive after runQuery
  // has returned and the caller's objects are gone.
  auto finish = [query, timeZone, done = std::move(done)](const ApiResponse& response) {
    done(answerQuery(query, timeZone, response));
  };
  if (isSearch(query)) return api.search(query.text.value_or(""), std::move(finish));
  std::vector<std::string> ids = query.calendars ? query.calendars->ids : std::vector<std::string>{};
  return api.listEvents(query.range ? query.range->from : "", query.range ? query.range->to : "",
                        std::move(ids), std::move(finish));
}

}  // namespace elvane::nl
