#include "client/screens/agenda_view.h"

#include <algorithm>
#include <map>
#include <memory>

#include "client/core/records.h"
#include "client/screens/calendars_view.h"
#include "client/screens/locale_format.h"

namespace elvane::screens {
namespace {

using ui::el;
using ui::Node;

// The day an event is listed under: an all-day event's own date, else the date as written in start_at.
std::string dayKey(RecordValue event) {
  if (boolOr(event, "all_day", false)) {
    if (auto date = textField(event, "start_date")) return *date;
  }
  return textOr(event, "start_at").substr(0, 10);
}

// "Monday, Mar 10" for a YYYY-MM-DD key, read at noon UTC and shown in UTC so the
// date stays itself; a key that is no date is shown as it is.
std::string dayHeading(const std::string& key) {
  std::optional<std::int64_t> noon = parseInstant(key + "T12:00:00Z");
  return noon ? formatDayHeading(*noon, "UTC") : key;
}

std::string timeText(RecordValue event, const std::string& zone) {
  if (boolOr(event, "all_day", false)) return "all day";
  std::optional<std::int64_t> start = parseInstant(textOr(event, "start_at"));
  return start ? formatTimeOfDay(*start, zone) : "";
}

// One copy of onSelect for every row's handlers, which outlive the inputs.
using SelectAction = std::shared_ptr<const std::function<void(const Record&)>>;

Node eventRow(const Record& event, const AgendaViewInputs& inputs, const SelectAction& select) {
  RecordValue e = *event;
  RecordValue calendar = inputs.calendars.find(textOr(e, "calendar_id"));
  Node row = el("li")
                 .key("event-" + recordId(e))
                 .attr("tabindex", "0")
                 .onClick([select, event] {
                   if (*select) (*select)(event);
                 })
                 .onKeyDown([select, event](const ui::PageEvent& key) {
                   if (key.key == "Enter" && *select) (*select)(event);
                 });
  row.add({
      calendarDot(calendar),
      el("time").text(timeText(e, inputs.localZone)),
      ui::text(" "),  // blanks between the parts, for readers of the text (the flex row drops them)
      el("span").cls("title").attr("dir", "auto").text(textOr(e, "title")),
  });
  std::int64_t count = intOr(e, "dependency_count", 0);
  if (count > 0) row.add({ui::text(" "), el("span").cls("deps").text(std::to_string(count))});
  return row;
}

Node daySection(const AgendaDay& day, const AgendaViewInputs& inputs, const SelectAction& select) {
  Node list = el("ul");
  for (const Record& event : day.events) list.add(eventRow(event, inputs, select));
  return el("section").key("day-" + day.key).add({el("h3").text(dayHeading(day.key)), std::move(list)});
}

}  // namespace

std::vector<AgendaDay> agendaDays(const std::vector<Record>& events) {
  // 1. By start_at as text; equal texts keep their order.
  std::vector<std::pair<std::string, Record>> sorted;
  sorted.reserve(events.size());
  for (const Record& event : events) sorted.emplace_back(textOr(*event, "start_at"), event);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // 2-3. Grouped by day key, the days in the order their key first occurs.
  std::vector<AgendaDay> days;
  std::map<std::string, std::size_t> dayIndex;
  for (auto& [start, event] : sorted) {
    std::string key = dayKey(*event);
    auto [found, added] = dayIndex.emplace(key, days.size());
    if (added) days.push_back({key, {}});
    days[found->second].events.push_back(std::move(event));
  }
  return days;
}

Node agendaView(const AgendaViewInputs& inputs) {
  if (inputs.events.empty()) return el("p").cls("empty").text("Nothing on the agenda.");
  auto select = std::make_shared<const std::function<void(const Record&)>>(inputs.onSelect);
  Node agenda = el("div").cls("agenda");
  for (const AgendaDay& day : agendaDays(inputs.events)) agenda.add(daySection(day, inputs, select));
  return agenda;
}

}  // namespace elvane::screens
