/*
 * Keeps quick-add lines in a list from commit until the server has accepted or refused them. Each
 * line's key goes out with its request, and settle() uses the same key to find the line again when
 * the answer comes. An answer that decides nothing leaves the line in the list for the next
 * sendWaiting().
 */
#include "client/core/quick_add_outbox.h"

#include <algorithm>
#include <utility>

#include "client/core/api_error.h"
#include "client/core/uuid7.h"

namespace elvane {

QuickAddOutbox::QuickAddOutbox(Options options) : options_(std::move(options)) {
  if (!options_.newKey) options_.newKey = [] { return newUuid7(); };
}

void QuickAddOutbox::commit(std::string text, std::string timezone) {
  lines_.push_back({std::move(text), std::move(timezone), options_.newKey()});
  send(lines_.back());
}

void QuickAddOutbox::sendWaiting() {
  for (Line& line : lines_)
    if (!line.sending) send(line);
}

// A line on its first trip is not counted; one being sent again still is, since failedOnce is
// never cleared.
std::size_t QuickAddOutbox::waiting() const {
  return static_cast<std::size_t>(
      std::count_if(lines_.begin(), lines_.end(), [](const Line& line) { return line.failedOnce; }));
}

void QuickAddOutbox::send(Line& line) {
  if (options_.api == nullptr) return;
  line.sending = true;
  // The callback holds a copy of the key, not a reference to the line: lines_ may grow or shrink
  // before the answer and move its elements.
  options_.api->quickAdd(line.text, line.timezone,
                         guard_.wrap([this, key = line.key](const ApiResponse& r) { settle(key, r); }), line.key);
}

void QuickAddOutbox::settle(const std::string& key, const ApiResponse& response) {
  auto found = std::find_if(lines_.begin(), lines_.end(), [&](const Line& line) { return line.key == key; });
  if (found == lines_.end()) return;
  QuickAddOutcome outcome{QuickAddOutcome::Kind::Waiting, found->text, nullptr, {}};
  // 2. No answer, or the server failing: the line waits with its key.
  if (response.failed || response.status == 0 || response.status >= 500) {
    found->sending = false;
    found->failedOnce = true;
  } else if (response.ok()) {
    // 1. Created.
    outcome.kind = QuickAddOutcome::Kind::Added;
    if (const Json* record = response.record(); record != nullptr && record->contains("task"))
      outcome.task = (*record)["task"];
    lines_.erase(found);
  } else {
    // 3. Refused.
    outcome.kind = QuickAddOutcome::Kind::Refused;
    outcome.message = requestError(response).message;
    lines_.erase(found);
  }
  // Called last, so a handler that asks waiting() or commits another line finds this one already
  // settled.
  if (options_.onOutcome) options_.onOutcome(outcome);
}

}  // namespace elvane
