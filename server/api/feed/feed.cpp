// The change feed and search over event and task titles.
#include "server/api/service.h"

#include <algorithm>

#include "server/api/service_impl.h"

namespace elvane::server {

// The change feed.

ApiAnswer Service::sync(const Query& query) {
  std::optional<std::string> since = queryParam(query, "since");
  std::optional<int> limit = limitParam(query, 500, 1000);
  if (!limit) return invalid(limitRefusal(1000));
  try {
    ChangePage page =
        impl_->reading([&](RecordStore& records) { return records.changesSince(since, *limit); });
    if (page.expired)
      return errorAnswer(410, "cursor_expired", "Cursor expired",
                         "This sync cursor is no longer valid; start again without one.");
    // Written out as text: the records are already JSON as stored.
    ApiAnswer answer;
    // The fixed text around the changes and the cursor takes at most 44 characters and the
    // cursor's quotes 2, so the spare 64 normally avoids a second allocation.
    answer.text.reserve(page.changes.size() + page.nextCursor.size() + 64);
    answer.text += R"({"changes":)";
    answer.text += page.changes;
    answer.text += R"(,"next_cursor":)";
    answer.text += jsonString(page.nextCursor);
    answer.text += page.hasMore ? R"(,"has_more":true})" : R"(,"has_more":false})";
    return answer;
  } catch (const std::exception& e) {
    // The exception's text goes to the log; the client gets a general message.
    logInternalError(e.what());
    return errorAnswer(500, "internal_error", "Server error", "The server could not read the change feed.");
  }
}

// Takes the lock itself and holds it, with one transaction, until the last pass is done, so it
// must not be called with the lock already held.
void Service::compactChangeLog(Millis retention) {
  std::scoped_lock guard(impl_->lock);
  Transaction tx(impl_->db);
  // The work happens in the condition: each pass drops up to 10'000 old tombstones, and the loop
  // ends when a pass finds none.
  while (impl_->records.dropTombstones(impl_->now() - retention, 10'000) > 0) {
  }
  tx.commit();
}

// Search over event and task titles.

ApiAnswer Service::search(const Query& query) {
  std::string q = trim(queryParam(query, "q").value_or(""));
  std::optional<int> limit = limitParam(query, 20, 100);
  if (!limit) return invalid(limitRefusal(100));
  // A blank search answers an empty list instead of matching everything, but a bad limit is still
  // refused first.
  if (q.empty()) return listAnswer(Json::array());
  Millis now = impl_->now();
  auto [events, tasks] = impl_->reading([&](RecordStore& records) {
    std::vector<std::string> readCalendars;
    for (const Json& c : records.list("calendar"))
      if (c.value("read_enabled", false)) readCalendars.push_back(recordId(c));
    std::vector<Json> found = records.searchEvents(q, readCalendars, now, *limit);
    // Events come first and tasks fill what is left: with a limit of 20 and 15 events found, 5
    // tasks are asked for.
    return std::pair(found, records.searchTasks(q, *limit - static_cast<int>(found.size())));
  });
  Json items = Json::array();
  for (const Json& e : events) {
    // Keeps the answer within the limit whatever the two searches returned.
    if (static_cast<int>(items.size()) >= *limit) break;
    items.push_back(Json{{"type", "event"},
                         {"id", e["id"]},
                         {"title", e["title"]},
                         {"start_at", e["start_at"]},
                         {"end_at", e["end_at"]}});
  }
  for (const Json& t : tasks) {
    if (static_cast<int>(items.size()) >= *limit) break;
    items.push_back(Json{{"type", "task"},
                         {"id", t["id"]},
                         {"title", t["title"]},
                         {"due_at", t["due_at"]},
                         {"due_date", t["due_date"]},
                         {"status", t["status"]}});
  }
  return listAnswer(items);
}

}  // namespace elvane::server
