#include "client/screens/agenda_view.h"

#include <algorithm>
#include <memory>

#include "client/core/records.h"
#include "client/screens/calendars_view.h"
#include "client/screens/locale_format.h"

namespace elvane::screens {
namespace {

using ui::el;
using ui::Node;

// A text field read in place (the record outlives the view): "" when absent or not text.
std::string_view textIn(RecordValue record, std::string_view key) { return record.field(key).text(); }

// The day an event is listed under: an all-day event's own date, else the date as written in start_at.
std::string_view dayKey(RecordValue event, std::string_view startAt) {
  if (boolOr(event, "all_day", false)) {
    if (std::string_view date = textIn(event, "start_date"); !date.empty()) return date;
  }
  return startAt.substr(0, 10);
}

// "Monday, Mar 10" for a YYYY-MM-DD key, read at noon UTC and shown in UTC so the
// date stays itself; a key that is no date is shown as it is.
std::string dayHeading(const std::string& key) {
  std::optional<std::int64_t> noon = parseInstant(key + "T12:00:00Z");
  return noon ? formatDayHeading(*noon, "UTC") : key;
}

std::string timeText(bool allDay, std::string_view startAt, const std::string& zone) {
  if (allDay) return "all day";
  std::optional<std::int64_t> start = parseInstant(startAt);
  return start ? formatTimeOfDay(*start, zone) : "";
}

// What every row of one render shares: one copy of onSelect and onOpen for
// the handlers, which outlive the inputs, and each calendar's dot, drawn once.
class RowMaker {
 public:
  struct Callbacks {
    std::function<void(const Record&)> select, open;
  };

  explicit RowMaker(const AgendaViewInputs& inputs)
      : inputs_(inputs),
        callbacks_(std::make_shared<const Callbacks>(
            Callbacks{inputs.onSelect, inputs.onOpen ? inputs.onOpen : inputs.onSelect})) {}

  Node row(const Record& event) {
    RecordValue e = *event;
    key_.assign("event-").append(textIn(e, "id"));
    Node row = el("li")
                   .key(key_)
                   .attr("tabindex", "0")
                   .on(ui::EventKind::Activate, [callbacks = callbacks_, event](const ui::PageEvent& page) {
                     const auto& call =
                         page.kind == ui::PageEvent::Kind::KeyDown ? callbacks->open : callbacks->select;
                     if (call) call(event);
                   });
    if (!inputs_.focusedEventId.empty() && textIn(e, "id") == inputs_.focusedEventId) row.autofocus();
    // Added one by one: a braced list would copy every node.
    row.add(dot(textIn(e, "calendar_id")));
    row.add(el("time").text(timeText(boolOr(e, "all_day", false), textIn(e, "start_at"), inputs_.localZone)));
    row.add(ui::text(" "));  // blanks between the parts, for readers of the text (the flex row drops them)
    row.add(ui::isolated(textIn(e, "title")).cls("title"));
    std::int64_t count = intOr(e, "dependency_count", 0);
    if (count > 0) {
      row.add(ui::text(" "));
      row.add(el("span").cls("deps").text(std::to_string(count)));
    }
    return row;
  }

 private:
  Node dot(std::string_view calendarId) {
    for (const auto& [id, node] : dots_)
      if (id == calendarId) return node;
    dots_.emplace_back(std::string(calendarId), calendarDot(inputs_.calendars.find(calendarId)));
    return dots_.back().second;
  }

  const AgendaViewInputs& inputs_;
  std::shared_ptr<const Callbacks> callbacks_;
  std::vector<std::pair<std::string, Node>> dots_;
  std::string key_;  // the row's key, written over for each row
};

Node daySection(const AgendaDay& day, RowMaker& rows) {
  Node list = el("ul");
  for (const Record& event : day.events) list.add(rows.row(event));
  Node section = el("section").key("day-" + day.key);
  section.add(el("h3").text(dayHeading(day.key)));
  section.add(std::move(list));
  return section;
}

}  // namespace

std::vector<AgendaDay> agendaDays(const std::vector<Record>& events) {
  // Sorted by start_at as text; equal texts keep their order. (The texts are
  // read in place: the records are held by `events` throughout.)
  std::vector<std::pair<std::string_view, const Record*>> sorted;
  sorted.reserve(events.size());
  for (const Record& event : events) sorted.emplace_back(textIn(*event, "start_at"), &event);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Grouped by day key, the days in the order their key first occurs.
  std::vector<AgendaDay> days;
  for (const auto& [start, event] : sorted) {
    std::string_view key = dayKey(**event, start);
    auto day = std::find_if(days.rbegin(), days.rend(), [&](const AgendaDay& d) { return d.key == key; });
    if (day == days.rend()) {
      days.push_back({std::string(key), {}});
      day = days.rbegin();
    }
    day->events.push_back(*event);
  }
  return days;
}

Node agendaView(const AgendaViewInputs& inputs) {
  if (inputs.events.empty()) {
    Node empty = ui::fragment();
    if (inputs.onFinishSetup) {
      empty.add(el("div").cls("notice").add({
          ui::text("Your agenda is empty because setup isn't finished. "),
          el("button").attr("type", "button").onClick(inputs.onFinishSetup).text("Finish setup"),
      }));
    }
    return std::move(empty).add(el("p").cls("empty").text("Nothing on the agenda."));
  }
  RowMaker rows(inputs);
  Node agenda = el("div").cls("agenda").attr("data-rows", "li[tabindex]");
  for (const AgendaDay& day : agendaDays(inputs.events)) agenda.add(daySection(day, rows));
  return agenda;
}

}  // namespace elvane::screens
