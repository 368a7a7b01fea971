// AgendaView: the events of the coming fourteen days, grouped by day (view id
// "agenda"), each row opening the event beside the list.
//
//   Node view = agendaView({.events = agendaWindow_,          // as GET /v1/events listed them
//                           .calendars = entities.calendar,   // RecordMap: O(1) to copy
//                           .localZone = systemTimeZone,
//                           .onSelect = [this](const Record& e) { selectEvent(e); }});
//
// Order: events sorted by `start_at` compared as text (equal texts keep the
// given order). Day: an all-day event's `start_date` when it has one, else the
// first ten characters of `start_at` — the date as the server wrote it, in
// whatever offset — so 2025-03-10T23:30:00-05:00 is 10 March in any zone.
// Days appear in the order their key first occurs; each is a section headed
// by the date (read at noon so no zone moves it) with the weekday long, the
// month short and the day numeric ("Monday, Mar 10").
//
// A row: a dot in the calendar's `color` ("#888" when the calendar is unknown
// or has none), the time ("all day", else the start in localZone as two-digit
// hour and minute, "02:30 PM"), the title, and when `dependency_count` > 0 the
// count as a badge. Rows take the keyboard focus (Tab, and Up and Down from
// row to row across the days); a click calls onSelect with the row's record,
// Enter onOpen (onSelect while onOpen is not set), after which the owner moves
// the focus into what it opened. The row of focusedEventId takes the focus when
// it first carries it (the owner hands the focus back to it). No events: the single line "Nothing on the
// agenda." (class `empty`), after, while setup is unfinished (onFinishSetup
// set), the notice "Your agenda is empty because setup isn't finished." with
// a "Finish setup" button (class `notice`).
//
// Stateless: it reaches neither the store nor the network. Its owner may keep
// an AgendaRows for it: rows that show what they showed in the last render
// are then shown again as they were written (ui::RowCache), so a render costs
// what changed; the page gets the same HTML as without it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/core/record_map.h"
#include "client/ui/row_cache.h"
#include "client/ui/view.h"

namespace elvane::screens {

// The agenda as last written, kept by the view's owner between renders. A
// row is kept for its event record, its calendar's dot and whether it takes
// the focus, within one zone and locale; a day for the rows it shows. A list
// whose events stay in their days (the same records, or records changed only
// in what their own rows show) is drawn from the last render: its unchanged
// rows and days as written. The rows' handlers call the callbacks of the
// latest render.
struct AgendaRows {
  struct Callbacks {
    std::function<void(const Record&)> select, open;
  };
  // A day as the last render showed it: its section, and the events' positions in the list.
  struct Day {
    std::string key;
    std::shared_ptr<const ui::RenderedRow> section;
    std::vector<std::uint32_t> positions;
  };
  // An event as the last render showed it, by its position in the list.
  struct Shown {
    Record event;
    ui::RowRecord record;  // the record its row's handlers act on
    std::shared_ptr<const ui::RenderedRow> row;
    std::uint32_t day = 0;
  };
  ui::RowCache cache;  // the rows, by key
  std::shared_ptr<Callbacks> callbacks = std::make_shared<Callbacks>();
  // What the last render showed and what it was made from.
  std::shared_ptr<const ui::RenderedRow> agenda;
  std::vector<Day> days;
  std::vector<Shown> shown;
  std::vector<std::pair<std::string, std::string>> dots;  // calendar id, its dot as written
  std::string focusedEventId;
  std::string context;  // zone and locale
};

struct AgendaViewInputs {
  std::vector<Record> events;  // the agenda window, in the order the server listed it
  RecordMap calendars;         // by id; `color` is read
  std::string localZone;       // the machine's zone ("" lets ICU find it)
  std::function<void(const Record& event)> onSelect;
  std::function<void(const Record& event)> onOpen = nullptr;  // Enter on a row
  std::string focusedEventId = "";
  // Set while setup is unfinished: an empty agenda says why, with a button that calls it.
  std::function<void()> onFinishSetup = nullptr;
  AgendaRows* rows = nullptr;  // kept by the owner; none: every row built afresh
};

ui::Node agendaView(const AgendaViewInputs& inputs);

// One section of the agenda: its day key (YYYY-MM-DD as written) and its events in order.
struct AgendaDay {
  std::string key;
  std::vector<Record> events;
};

// The events grouped by day as the view shows them.
std::vector<AgendaDay> agendaDays(const std::vector<Record>& events);

}  // namespace elvane::screens
