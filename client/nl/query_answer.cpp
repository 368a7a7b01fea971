/*
 * Builds a record with only the fields the answer's kind uses; any kind other than text, agenda or
 * free takes the error shape, so an unknown kind still yields a record.
 */
#include "client/nl/query_answer.h"

#include <utility>

namespace elvane::nl {

Json toJson(const QueryAnswer& answer) {
  if (answer.kind == "text") return Json{{"kind", answer.kind}, {"hits", answer.hits}};
  if (answer.kind == "agenda")
    return Json{{"kind", answer.kind}, {"label", answer.label}, {"events", answer.events}};
  if (answer.kind == "free") {
    Json slots = Json::array();
    for (const auto& slot : answer.slots) slots.push_back(toJson(slot));
    return Json{{"kind", answer.kind}, {"label", answer.label}, {"slots", std::move(slots)}};
  }
  return Json{{"kind", answer.kind}, {"message", answer.message}};
}

}  // namespace elvane::nl
