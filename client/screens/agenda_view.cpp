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
  ui::RowCache::Found kept(const Record& event, ui::RowCache& cache) {
    const Dot& dot = prepareStamp(*event);
    ui::RowCache::Found found = cache.find(key_, event, stamp_);
    if (!found.row) {
      found.record = std::make_shared<Record>(event);
      found.row = ui::renderRow(build(found.record, dot));
      cache.keep(key_, found.record, stamp_, found.row);
    }
    return found;
  }

  // The row written anew in place of the one the cache keeps for its key, between renders.
  ui::RowCache::Found remade(const Record& event, ui::RowCache& cache) {
    const Dot& dot = prepareStamp(*event);
    ui::RowCache::Found made{nullptr, std::make_shared<Record>(event)};
    made.row = ui::renderRow(build(made.record, dot));
    cache.replace(key_, made.record, stamp_, made.row);
    return made;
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

  // The same, and what the row shows besides its record: its dot and whether it takes the focus.
  const Dot& prepareStamp(RecordValue e) {
    const Dot& dot = prepare(e);
    stamp_.assign(dot.html).push_back(focused_ ? '1' : '0');
    return dot;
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

// Where an event sorts: its start_at text, compared first as its first 16
// bytes read as two big-endian numbers (an instant to the minute), then as
// the whole text when those tie.
struct StartOrder {
  std::uint64_t high, low;
  std::string_view start;
  std::uint32_t position;
};

StartOrder startOrder(const Record& event, std::uint32_t position) {
  const std::string_view start = textIn(*event, "start_at");
  auto bigEndian = [start](std::size_t from) {
    std::uint64_t n = 0;
    for (std::size_t i = from; i < from + 8; ++i)
      n = n << 8 | (i < start.size() ? static_cast<unsigned char>(start[i]) : 0u);
    return n;
  };
  return {bigEndian(0), bigEndian(8), start, position};
}

bool startsBefore(const StartOrder& a, const StartOrder& b) {
  if (a.high != b.high) return a.high < b.high;
  if (a.low != b.low) return a.low < b.low;
  return a.start < b.start;
}

// The events' positions grouped by day as the view shows them: by start_at
// as text (equal texts keep their order), the days in the order their key
// first occurs.
std::vector<AgendaRows::Day> groupByDay(const std::vector<Record>& events) {
  // The texts are read in place: the records are held by `events` throughout.
  std::vector<StartOrder> sorted;
  sorted.reserve(events.size());
  for (std::uint32_t i = 0; i < events.size(); ++i) sorted.push_back(startOrder(events[i], i));
  // The server lists the window in start order already: then there is nothing to sort.
  if (!std::is_sorted(sorted.begin(), sorted.end(), startsBefore))
    std::stable_sort(sorted.begin(), sorted.end(), startsBefore);
  std::vector<AgendaRows::Day> days;
  for (const StartOrder& event : sorted) {
    std::string_view key = dayKey(*events[event.position], event.start);
    auto day = std::find_if(days.rbegin(), days.rend(), [&](const auto& d) { return d.key == key; });
    if (day == days.rend()) {
      days.push_back({std::string(key), {}, {}});
      day = days.rbegin();
    }
    day->positions.push_back(event.position);
  }
  return days;
}

Node daySection(const std::string& key, std::vector<Node> rows) {
  Node section = el("section").key("day-" + key);
  section.add(el("h3").text(dayHeading(key)));
  section.add(el("ul").add(std::move(rows)));
  return section;
}

Node agendaList() { return el("div").cls("agenda").attr("data-rows", "li[tabindex]"); }

// What every row of the agenda shows besides its record.
std::string contextOf(const AgendaViewInputs& inputs) {
  return inputs.localZone + '\n' + displayLocaleName();
}

// A day's section made of its rows as written.
std::shared_ptr<const ui::RenderedRow> sectionOf(const AgendaRows::Day& day, const AgendaRows& rows) {
  std::vector<Node> list;
  list.reserve(day.positions.size());
  for (std::uint32_t at : day.positions) list.push_back(Node::rendered(rows.shown[at].row));
  return ui::renderRow(daySection(day.key, std::move(list)));
}

// The agenda made of its days' sections as written.
void writeAgenda(AgendaRows& rows) {
  Node agenda = agendaList();
  for (const AgendaRows::Day& day : rows.days) agenda.add(Node::rendered(day.section));
  rows.agenda = ui::renderRow(std::move(agenda));
}

bool sameText(const Record& a, const Record& b, std::string_view key) {
  return textIn(*a, key) == textIn(*b, key);
}

// The agenda drawn from what the last render showed, when it shows the same
// events in the same days (zone, locale, focus and dots unchanged, every
// record the same content or changed in what only its own row shows: title,
// count, time within the same start): the unchanged rows are as written, the
// changed ones written anew, their days' sections made again. False, having
// changed nothing, when the list differs otherwise.
bool redrawChanged(const AgendaViewInputs& inputs, AgendaRows& rows, RowMaker& maker,
                   const std::string& context) {
  if (!rows.agenda || context != rows.context || inputs.focusedEventId != rows.focusedEventId) return false;
  if (inputs.events.size() != rows.shown.size()) return false;
  for (const auto& [calendarId, html] : rows.dots)
    if (dotHtml(calendarDot(inputs.calendars.find(calendarId))) != html) return false;
  // More changes than this and the whole list is gone through instead.
  constexpr std::size_t kMostChanged = 64;
  std::vector<std::uint32_t> changed;
  for (std::uint32_t i = 0; i < inputs.events.size(); ++i) {
    const Record& now = inputs.events[i];
    const AgendaRows::Shown& before = rows.shown[i];
    if (now == before.event || now.sameContent(before.event)) continue;
    // Its row is the same row (key), in the same place (start, day) with the same dot.
    for (std::string_view key : {"id", "start_at", "start_date", "calendar_id"})
      if (!sameText(now, before.event, key)) return false;
    if (boolOr(*now, "all_day", false) != boolOr(*before.event, "all_day", false)) return false;
    if (changed.size() == kMostChanged) return false;
    changed.push_back(i);
  }
  // The same content in other blocks: the rows' handlers take the new ones.
  for (std::uint32_t i = 0; i < inputs.events.size(); ++i) {
    AgendaRows::Shown& shown = rows.shown[i];
    if (inputs.events[i] == shown.event) continue;
    shown.event = inputs.events[i];
    *shown.record = inputs.events[i];
  }
  if (changed.empty()) return true;
  std::vector<std::uint32_t> changedDays;
  for (std::uint32_t at : changed) {
    AgendaRows::Shown& shown = rows.shown[at];
    ui::RowCache::Found made = maker.remade(shown.event, rows.cache);
    shown.row = std::move(made.row);
    shown.record = std::move(made.record);
    if (std::find(changedDays.begin(), changedDays.end(), shown.day) == changedDays.end())
      changedDays.push_back(shown.day);
  }
  for (std::uint32_t day : changedDays) rows.days[day].section = sectionOf(rows.days[day], rows);
  writeAgenda(rows);
  return true;
}

// The agenda from the rows kept: each row kept or written anew, a day whose
// rows are all as before its section as written.
void redrawAll(const AgendaViewInputs& inputs, AgendaRows& rows, RowMaker& maker,
               const std::string& context) {
  std::vector<AgendaRows::Day> before = std::move(rows.days);
  if (context != rows.context) before.clear();  // the headings follow the locale
  rows.cache.begin(context);
  rows.days = groupByDay(inputs.events);
  rows.shown.assign(inputs.events.size(), {});
  for (std::uint32_t d = 0; d < rows.days.size(); ++d) {
    AgendaRows::Day& day = rows.days[d];
    bool same = false;
    auto earlier =
        std::find_if(before.begin(), before.end(), [&](const auto& b) { return b.key == day.key; });
    if (earlier != before.end()) same = earlier->section->rows.size() == day.positions.size();
    for (std::size_t n = 0; n < day.positions.size(); ++n) {
      AgendaRows::Shown& shown = rows.shown[day.positions[n]];
      shown.event = inputs.events[day.positions[n]];
      ui::RowCache::Found found = maker.kept(shown.event, rows.cache);
      shown.row = std::move(found.row);
      shown.record = std::move(found.record);
      shown.day = d;
      same = same && earlier->section->rows[n] == shown.row;
    }
    day.section = same ? earlier->section : sectionOf(day, rows);
  }
  rows.cache.end();
  writeAgenda(rows);
  rows.dots = maker.dots();
  rows.focusedEventId = inputs.focusedEventId;
  rows.context = context;
}

Node keptAgenda(const AgendaViewInputs& inputs, AgendaRows& rows, RowMaker& maker) {
  const std::string context = contextOf(inputs);
  if (!redrawChanged(inputs, rows, maker, context)) redrawAll(inputs, rows, maker, context);
  return Node::rendered(rows.agenda);
}

}  // namespace

std::vector<AgendaDay> agendaDays(const std::vector<Record>& events) {
  std::vector<AgendaDay> days;
  for (AgendaRows::Day& day : groupByDay(events)) {
    AgendaDay& out = days.emplace_back(AgendaDay{std::move(day.key), {}});
    out.events.reserve(day.positions.size());
    for (std::uint32_t at : day.positions) out.events.push_back(events[at]);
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
    agenda.add(daySection(day.key, std::move(rows)));
  }
  return agenda;
}

}  // namespace elvane::screens
