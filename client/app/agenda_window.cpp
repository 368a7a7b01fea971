/*
 * Works out the range to fetch and keeps the loaded events and the selection in step, matching
 * records by id.
 */
#include "client/app/agenda_window.h"

#include "client/core/instant.h"
#include "client/core/records.h"
#include "client/screens/locale_format.h"

namespace elvane::app {

namespace {
constexpr std::int64_t kDayMs = 86400000;
}

AgendaRange agendaRange(std::int64_t nowUnixMillis, const std::string& timeZone) {
  std::int64_t start = screens::localMidnight(nowUnixMillis, timeZone);
  // Days are a fixed 24 hours, so across a clock change the end misses local midnight by the
  // shift.
  return {formatUtcInstant(start), formatUtcInstant(start + kAgendaDays * kDayMs)};
}

void AgendaWindow::replace(std::vector<Record> events) {
  events_ = std::move(events);
  if (!selected_) return;
  // A copy, because the loop may reassign selected_.
  std::string id = recordId(*selected_);
  for (const Record& event : events_) {
    if (recordId(*event) == id) selected_ = event;
  }
}

void AgendaWindow::drop(const std::string& eventId) {
  std::erase_if(events_, [&](const Record& e) { return recordId(*e) == eventId; });
}

std::optional<std::string> AgendaWindow::titleOf(const std::string& eventId) const {
  for (const Record& event : events_) {
    if (recordId(*event) != eventId) continue;
    // A match without a title does not end the search.
    if (auto title = textField(*event, "title")) return title;
  }
  return std::nullopt;
}

}  // namespace elvane::app
