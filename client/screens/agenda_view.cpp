#include "client/screens/agenda_view.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "client/core/records.h"
#include "client/screens/calendars_view.h"
#include "client/screens/locale_format.h"
#include "client/ui/html.h"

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

// A calendar's dot as written, for telling whether it changed.
std::string dotHtml(const Node& dot) {
  ui::HandlerTable none;  // a dot has no handlers
  return ui::renderHtml(dot, none);
}

std::string timeText(bool allDay, std::string_view startAt, const std::string& zone) {
  if (allDay) return "all day";
  std::optional<std::int64_t> start = parseInstant(startAt);
  return start ? formatTimeOfDay(*start, zone) : "";
}

// What every row of one render shares: one copy of onSelect and onOpen for
// the handlers, which outlive the inputs (the owner's AgendaRows keeps them
// for the rows it keeps), and each calendar's dot, drawn once.
class RowMaker {
 public:
  using Callbacks = AgendaRows::Callbacks;

  // Without AgendaRows every row is built afresh; with them, callbacks are
  // the rows' shared ones, set to the inputs' for this render.
  explicit RowMaker(const AgendaViewInputs& inputs) : inputs_(inputs) {
    Callbacks callbacks{inputs.onSelect, inputs.onOpen ? inputs.onOpen : inputs.onSelect};
    if (inputs.rows) {
      *inputs.rows->callbacks = std::move(callbacks);
      callbacks_ = inputs.rows->callbacks;
    } else {
      callbacks_ = std::make_shared<Callbacks>(std::move(callbacks));
    }
  }

  // The row drawn afresh.
  Node fresh(const Record& event) {
    const Dot& dot = prepare(*event);
    return build(std::make_shared<Record>(event), dot);
  }

  // The row as kept in cache for what it shows now, written out when it is
  // not (AgendaRows only).
  std::shared_ptr<const ui::RenderedRow> kept(const Record& event, ui::RowCache& cache) {
    const Dot& dot = prepare(*event);
    // What the row shows besides its record: its dot and whether it takes the focus.
    stamp_.assign(dot.html).push_back(focused_ ? '1' : '0');
    std::shared_ptr<const ui::RenderedRow> row = cache.find(key_, event, stamp_);
    if (!row) {
      ui::RowRecord slot = std::make_shared<Record>(event);
      row = ui::renderRow(build(slot, dot));
      cache.keep(key_, std::move(slot), stamp_, row);
    }
    return row;
  }

  // Each calendar met so far, with its dot as written.
  std::vector<std::pair<std::string, std::string>> dots() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Dot& dot : dots_) out.emplace_back(dot.calendarId, dot.html);
    return out;
  }

 private:
  struct Dot {
    std::string calendarId;
    Node node;
    std::string html;  // as written
  };

  // The row's key, whether it takes the focus, and its dot.
  const Dot& prepare(RecordValue e) {
    const std::string_view id = textIn(e, "id");
    key_.assign("event-").append(id);
    focused_ = !inputs_.focusedEventId.empty() && id == inputs_.focusedEventId;
    return dotOf(textIn(e, "calendar_id"));
  }

  // The row of *slot: its handler reads the record there when it runs.
  Node build(ui::RowRecord slot, const Dot& dot) {
    RecordValue e = **slot;
    Node row = el("li")
                   .key(key_)
                   .attr("tabindex", "0")
                   .on(ui::EventKind::Activate, [callbacks = callbacks_, slot](const ui::PageEvent& page) {
                     // Copies: the call may lead to a render that replaces both.
                     auto call =
                         page.kind == ui::PageEvent::Kind::KeyDown ? callbacks->open : callbacks->select;
                     Record event = *slot;
                     if (call) call(event);
                   });
    if (focused_) row.autofocus();
    // Added one by one: a braced list would copy every node.
    row.add(Node(dot.node));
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

  const Dot& dotOf(std::string_view calendarId) {
    for (const Dot& dot : dots_)
      if (dot.calendarId == calendarId) return dot;
    Dot& dot =
        dots_.emplace_back(Dot{std::string(calendarId), calendarDot(inputs_.calendars.find(calendarId)), {}});
    if (inputs_.rows) dot.html = dotHtml(dot.node);
    return dot;
  }

  const AgendaViewInputs& inputs_;
  std::shared_ptr<const Callbacks> callbacks_;
  std::deque<Dot> dots_;  // stays where it is as dots are added
  std::string key_;       // the row's key, written over for each row
  bool focused_ = false;  // whether the row takes the focus
  std::string stamp_;
};

Node daySection(const AgendaDay& day, std::vector<Node> rows) {
  Node section = el("section").key("day-" + day.key);
  section.add(el("h3").text(dayHeading(day.key)));
  section.add(el("ul").add(std::move(rows)));
  return section;
}

Node agendaList() { return el("div").cls("agenda").attr("data-rows", "li[tabindex]"); }

// What every row of the agenda shows besides its record.
std::string contextOf(const AgendaViewInputs& inputs) {
  return inputs.localZone + '\n' + displayLocaleName();
}

// Whether the agenda would show just what it showed last time: the same
// records (the very same blocks), dots, focus, zone and locale.
bool showsAsBefore(const AgendaViewInputs& inputs, const AgendaRows& rows, const std::string& context) {
  if (!rows.agenda || context != rows.context || inputs.focusedEventId != rows.focusedEventId) return false;
  if (inputs.events.size() != rows.events.size()) return false;
  for (std::size_t i = 0; i < inputs.events.size(); ++i)
    if (!(inputs.events[i] == rows.events[i])) return false;
  for (const auto& [calendarId, html] : rows.dots)
    if (dotHtml(calendarDot(inputs.calendars.find(calendarId))) != html) return false;
  return true;
}

// The agenda from the rows kept: an unchanged day is its section as written
// before, a changed one is made of its rows, each kept or written anew.
Node keptAgenda(const AgendaViewInputs& inputs, AgendaRows& rows, RowMaker& maker) {
  const std::string context = contextOf(inputs);
  if (showsAsBefore(inputs, rows, context)) return Node::rendered(rows.agenda);
  if (context != rows.context) rows.days.clear();  // the headings follow the locale
  rows.cache.begin(context);
  std::vector<std::pair<std::string, std::shared_ptr<const ui::RenderedRow>>> days;
  Node agenda = agendaList();
  std::vector<std::shared_ptr<const ui::RenderedRow>> dayRows;
  for (const AgendaDay& day : agendaDays(inputs.events)) {
    dayRows.clear();
    for (const Record& event : day.events) dayRows.push_back(maker.kept(event, rows.cache));
    auto before =
        std::find_if(rows.days.begin(), rows.days.end(), [&](const auto& d) { return d.first == day.key; });
    std::shared_ptr<const ui::RenderedRow> section;
    if (before != rows.days.end() && before->second->rows == dayRows) {
      section = before->second;
    } else {
      std::vector<Node> list;
      list.reserve(dayRows.size());
      for (const auto& row : dayRows) list.push_back(Node::rendered(row));
      section = ui::renderRow(daySection(day, std::move(list)));
    }
    agenda.add(Node::rendered(section));
    days.emplace_back(day.key, std::move(section));
  }
  rows.cache.end();
  rows.days = std::move(days);
  rows.agenda = ui::renderRow(std::move(agenda));
  rows.events = inputs.events;
  rows.dots = maker.dots();
  rows.focusedEventId = inputs.focusedEventId;
  rows.context = context;
  return Node::rendered(rows.agenda);
}

// Where an event sorts: its start_at text, compared first as its first 16
// bytes read as two big-endian numbers (an instant to the minute), then as
// the whole text when those tie.
struct StartOrder {
  std::uint64_t high, low;
  std::string_view start;
  const Record* event;
};

StartOrder startOrder(const Record& event) {
  const std::string_view start = textIn(*event, "start_at");
  auto bigEndian = [start](std::size_t from) {
    std::uint64_t n = 0;
    for (std::size_t i = from; i < from + 8; ++i)
      n = n << 8 | (i < start.size() ? static_cast<unsigned char>(start[i]) : 0u);
    return n;
  };
  return {bigEndian(0), bigEndian(8), start, &event};
}

bool startsBefore(const StartOrder& a, const StartOrder& b) {
  if (a.high != b.high) return a.high < b.high;
  if (a.low != b.low) return a.low < b.low;
  return a.start < b.start;
}

}  // namespace

std::vector<AgendaDay> agendaDays(const std::vector<Record>& events) {
  // Sorted by start_at as text; equal texts keep their order. (The texts are
  // read in place: the records are held by `events` throughout.)
  std::vector<StartOrder> sorted;
  sorted.reserve(events.size());
  for (const Record& event : events) sorted.push_back(startOrder(event));
  // The server lists the window in start order already: then there is nothing to sort.
  if (!std::is_sorted(sorted.begin(), sorted.end(), startsBefore))
    std::stable_sort(sorted.begin(), sorted.end(), startsBefore);
  // Grouped by day key, the days in the order their key first occurs.
  std::vector<AgendaDay> days;
  for (const auto& [high, low, start, event] : sorted) {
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
    if (inputs.rows) *inputs.rows = AgendaRows{};  // no row is shown: none is kept
    Node empty = ui::fragment();
    if (inputs.onFinishSetup) {
      empty.add(el("div").cls("notice").add({
          ui::text("Your agenda is empty because setup isn't finished. "),
          el("button").attr("type", "button").onClick(inputs.onFinishSetup).text("Finish setup"),
      }));
    }
    return std::move(empty).add(el("p").cls("empty").text("Nothing on the agenda."));
  }
  RowMaker maker(inputs);
  if (inputs.rows) return keptAgenda(inputs, *inputs.rows, maker);
  Node agenda = agendaList();
  for (const AgendaDay& day : agendaDays(inputs.events)) {
    std::vector<Node> rows;
    rows.reserve(day.events.size());
    for (const Record& event : day.events) rows.push_back(maker.fresh(event));
    agenda.add(daySection(day, std::move(rows)));
  }
  return agenda;
}

}  // namespace elvane::screens
