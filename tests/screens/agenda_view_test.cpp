/*
 * Checks how agendaView lays events out as day groups and rows, and that rows kept between renders
 * give the same result as a fresh render. Two harnesses share the builders event() and
 * calendars(). AgendaPage puts one agenda on a ScreenHost and reads the DOM back as short strings,
 * for tests of grouping, times, dots, badges, input and odd titles. BothWays skips the host: it
 * renders to HTML with handler tables, once without and once with an AgendaRows that lives from
 * step to step. The display locale is set apart from the view's inputs, so tests here put it back
 * to "" when they are done.
 */
#include "client/screens/agenda_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "client/ui/html.h"
#include "client/ui/rendered_row.h"

#include "client/core/records.h"
#include "client/screens/locale_format.h"
#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using ui::DomNode;
using ui::TestPage;
using Query = TestPage::Query;

// Builds a timed event on the "work" calendar with no dependencies, so a test names only the
// fields it is about. The id and title are taken as given, and start_at is kept as text, offset
// included.
Record event(const std::string& id, const std::string& title, const std::string& startAt, Json extra = {}) {
  Json e = {{"id", id},         {"title", title},          {"start_at", startAt}, {"all_day", false},
            {"start_date", nullptr}, {"calendar_id", "work"}, {"dependency_count", 0}};
  // Extras go in after the defaults and so win over them: {{"calendar_id", "gone"}} replaces
  // "work". A key without a default, such as "location", is simply added.
  for (auto& [key, value] : extra.items()) e[key] = value;
  return Record::fromJson(std::move(e));
}

// Covers the three kinds of colour a dot has to cope with: a hex colour, null, and a string that
// carries more CSS than a colour. The row test expects the last two to fall back to #888.
RecordMap calendars() {
  RecordMap map;
  map.put("work", Json{{"id", "work"}, {"name", "Work"}, {"color", "#3d85c6"}});
  map.put("plain", Json{{"id", "plain"}, {"name", "Plain"}, {"color", nullptr}});
  map.put("odd", Json{{"id", "odd"}, {"name", "Odd"}, {"color", "red;background-image:url(x)"}});
  return map;
}

// One agenda on the screen host, remembering what was selected.
class AgendaPage {
 public:
  // The inputs are filled before show() because the render function reads inputs_ through this.
  // Both lambdas hold that pointer, so an AgendaPage has to stay where it was built while its host
  // is in use.
  explicit AgendaPage(std::vector<Record> events, std::string zone = "America/New_York") {
    setDisplayLocale("en_US");
    inputs_ = {.events = std::move(events),
               .calendars = calendars(),
               .localZone = std::move(zone),
               .onSelect = [this](const Record& e) { selected.push_back(recordId(*e)); }};
    host.show([this] { return agendaView(inputs_); });
  }
  ~AgendaPage() { setDisplayLocale(""); }

  // Day headings, each followed by its rows' titles: "Monday, Mar 10: A, B | …".
  std::string outline() {
    // Flattens the page so that one string comparison checks the day order, the headings and the
    // row order together. A section without children gives "?", while a heading with empty text
    // leaves just the colon, as in ": Nothing".
    std::string out;
    for (const DomNode* section : host.page().findAll(Query::tag("section"))) {
      if (!out.empty()) out += " | ";
      const DomNode* heading = section->children.empty() ? nullptr : section->children.front().get();
      out += (heading ? heading->textContent() : "?") + ":";
      // The first title follows the colon after a blank and later ones follow a comma, so a day
      // without rows ends in a bare colon.
      std::string sep = " ";
      for (const DomNode* title : findIn(*section, "title")) {
        out += sep + title->textContent();
        sep = ", ";
      }
    }
    return out;
  }
  // Finds the first row whose title matches in full, so a title that was cut or altered on its way
  // to the page gives nullptr. With equal titles only the first row can be reached.
  const DomNode* row(const std::string& title) {
    for (const DomNode* li : host.page().findAll(Query::tag("li")))
      for (const DomNode* t : findIn(*li, "title"))
        if (t->textContent() == title) return li;
    return nullptr;
  }
  // Walks depth first, the node itself before its children, so matches come in document order and
  // front() is the first one on the page.
  static std::vector<const DomNode*> findIn(const DomNode& node, const std::string& cls) {
    std::vector<const DomNode*> out;
    // Held in a std::function because the lambda has to call itself by name.
    std::function<void(const DomNode&)> walk = [&](const DomNode& n) {
      if (n.hasClass(cls)) out.push_back(&n);
      for (const auto& c : n.children) walk(*c);
    };
    walk(node);
    return out;
  }
  static std::string part(const DomNode* row, const std::string& cls) {
    if (!row) return "<no row>";
    auto found = findIn(*row, cls);
    return found.empty() ? "<none>" : found.front()->textContent();
  }
  static std::string timeOf(const DomNode* row) {
    if (!row) return "<no row>";
    for (const auto& c : row->children)
      if (c->tag == "time") return c->textContent();
    return "<none>";
  }

  ui::ScreenHost host;
  std::vector<std::string> selected;

 private:
  AgendaViewInputs inputs_;
};

// A std::string rather than a char array, so that "10:30" + kNarrowBlank + "AM" in the tables
// below is string concatenation.
const std::string kNarrowBlank = "\xE2\x80\xAF";  // ICU's blank before AM/PM

// The day comes from the text, not from the instant: 23:30-05:00 on the 10th is 13:30 on the 11th
// in Tokyo and still stands under the 10th. The order comes from the text too: 05:00Z,
// 09:00+09:00, 20:00-05:00 gives C, A, B, although A is the earliest instant (00:00Z). Groups are
// not mere runs of neighbours: B at 20:00 rejoins the 10th after a holiday listed under the 11th
// came between. A missing start sorts first, under an empty heading.
TEST(AgendaViewTest, GroupsByTheDayAsWrittenInStartOrder) {
  struct Case {
    const char* name;
    std::vector<Record> events;
    std::string zone;
    std::string outline;
  } cases[] = {
      {"sorted by start text, days in first-occurrence order",
       {event("a", "Late", "2025-03-11T09:00:00Z"), event("b", "Call", "2025-03-10T23:30:00-05:00"),
        event("c", "Breakfast", "2025-03-10T08:00:00-05:00")},
       "America/New_York",
       "Monday, Mar 10: Breakfast, Call | Tuesday, Mar 11: Late"},
      {"23:30-05:00 stays on the 10th in a zone where it is the 11th",
       {event("b", "Call", "2025-03-10T23:30:00-05:00"), event("a", "Late", "2025-03-11T09:00:00Z")},
       "Asia/Tokyo",
       "Monday, Mar 10: Call | Tuesday, Mar 11: Late"},
      {"an all-day event sits under its start_date",
       {event("h", "Holiday", "2025-03-09T23:00:00Z", {{"all_day", true}, {"start_date", "2025-03-10"}}),
        event("x", "Run", "2025-03-09T10:00:00Z")},
       "Europe/Berlin",
       "Sunday, Mar 9: Run | Monday, Mar 10: Holiday"},
      {"an all-day event without start_date goes by start_at",
       {event("h", "Holiday", "2025-03-09T23:00:00Z", {{"all_day", true}})},
       "Europe/Berlin",
       "Sunday, Mar 9: Holiday"},
      {"equal starts keep their order",
       {event("1", "First", "2025-03-10T09:00:00Z"), event("2", "Second", "2025-03-10T09:00:00Z"),
        event("3", "Third", "2025-03-10T09:00:00Z")},
       "UTC",
       "Monday, Mar 10: First, Second, Third"},
      {"offsets do not count: starts compare as text",
       {event("1", "A", "2025-03-10T09:00:00+09:00"), event("2", "B", "2025-03-10T20:00:00-05:00"),
        event("3", "C", "2025-03-10T05:00:00Z")},
       "UTC",
       "Monday, Mar 10: C, A, B"},
      {"a day that comes back later joins its first group",
       {event("1", "A", "2025-03-10T09:00:00Z"), event("h", "Holiday", "2025-03-10T10:00:00Z",
                                                       {{"all_day", true}, {"start_date", "2025-03-11"}}),
        event("2", "B", "2025-03-10T20:00:00Z")},
       "UTC",
       "Monday, Mar 10: A, B | Tuesday, Mar 11: Holiday"},
      {"a record without a start does not break the list",
       {Record::fromJson(Json{{"id", "n"}, {"title", "Nothing"}}),
        event("a", "A", "2025-03-10T09:00:00Z")},
       "UTC",
       ": Nothing | Monday, Mar 10: A"},
  };
  for (const Case& c : cases) {
    AgendaPage page(c.events, c.zone);
    EXPECT_EQ(page.outline(), c.outline) << c.name;
  }
}

// The zone is the default, New York, which is at -04:00 on this date, so 14:30Z reads 10:30 AM and
// 17:00Z reads 01:00 PM, with the hour padded to two digits. An unknown calendar, a null colour
// and a string that is no plain colour share the grey #888, so nothing of the odd string reaches
// the style attribute.
TEST(AgendaViewTest, RowsShowDotTimeTitleAndBadge) {
  AgendaPage page({
      event("a", "Stand-up", "2025-03-10T14:30:00Z", {{"dependency_count", 2}}),
      event("b", "Holiday", "2025-03-10T00:00:00Z", {{"all_day", true}, {"start_date", "2025-03-10"}}),
      event("c", "Unknown calendar", "2025-03-10T15:00:00Z", {{"calendar_id", "gone"}}),
      event("d", "No colour", "2025-03-10T16:00:00Z", {{"calendar_id", "plain"}}),
      event("e", "Odd colour", "2025-03-10T17:00:00Z", {{"calendar_id", "odd"}}),
  });
  struct Case {
    const char* title;
    std::string time, dot, badge;
  } cases[] = {
      {"Stand-up", "10:30" + kNarrowBlank + "AM", "background:#3d85c6", "2"},
      {"Holiday", "all day", "background:#3d85c6", "<none>"},
      {"Unknown calendar", "11:00" + kNarrowBlank + "AM", "background:#888", "<none>"},
      {"No colour", "12:00" + kNarrowBlank + "PM", "background:#888", "<none>"},
      {"Odd colour", "01:00" + kNarrowBlank + "PM", "background:#888", "<none>"},
  };
  for (const Case& c : cases) {
    const DomNode* row = page.row(c.title);
    // Has to stop the test here, since the row is dereferenced below; the size check on the dots
    // guards dots[0] in the same way.
    ASSERT_TRUE(row) << c.title;
    EXPECT_EQ(AgendaPage::timeOf(row), c.time) << c.title;
    auto dots = AgendaPage::findIn(*row, "dot");
    ASSERT_EQ(dots.size(), 1u) << c.title;
    EXPECT_EQ(dots[0]->attr("style"), c.dot) << c.title;
    EXPECT_EQ(AgendaPage::part(row, "deps"), c.badge) << c.title;  // no badge for 0
  }
}

// The server writes an event's start in the user's zone with that zone's offset
// at the time; the row shows the same wall-clock time, by the machine's tzdata
// also where a country changed its clocks in recent years.
TEST(AgendaViewTest, RowTimesFollowTheZonesCurrentRules) {
  // Each start carries the offset the zone has under its present rules, so outdated rules shift
  // the result. Noon at -06:00 is 18:00Z, and rules that still gave Mexico City summer time
  // (-05:00) would show 01:00 PM. In New York 01:30 happens twice on that night; at -05:00 it is
  // 06:30Z, half an hour after the clocks went back, and must still read 01:30.
  struct Case {
    const char* name;
    const char* zone;
    const char* start;
    std::string time;
  } cases[] = {
      {"Mexico City, no summer time since 2023", "America/Mexico_City", "2025-07-01T12:00:00.000-06:00",
       "12:00" + kNarrowBlank + "PM"},
      {"Asuncion, on -03 all year since 2024", "America/Asuncion", "2025-07-01T12:00:00.000-03:00",
       "12:00" + kNarrowBlank + "PM"},
      {"Nuuk, on -02 with summer time since 2023", "America/Nuuk", "2025-07-01T12:00:00.000-01:00",
       "12:00" + kNarrowBlank + "PM"},
      {"New York, in the repeated hour", "America/New_York", "2026-11-01T01:30:00.000-05:00",
       "01:30" + kNarrowBlank + "AM"},
  };
  for (const Case& c : cases) {
    AgendaPage page({event("a", "Meeting", c.start)}, c.zone);
    const DomNode* row = page.row("Meeting");
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ(AgendaPage::timeOf(row), c.time) << c.name;
  }
}

// The final list holds event ids: "a" from the click and "b" from Enter. The last key press is the
// letter a on the second row, a key other than Enter, and it must add nothing to the list.
TEST(AgendaViewTest, RowsTakeTheFocusAndOpenWithClickOrEnter) {
  AgendaPage page({event("a", "Stand-up", "2025-03-10T14:30:00Z"), event("b", "Review", "2025-03-11T14:30:00Z")});
  TestPage& p = page.host.page();
  const DomNode* standUp = page.row("Stand-up");
  ASSERT_TRUE(standUp);
  EXPECT_EQ(standUp->attr("tabindex"), "0");
  EXPECT_EQ(standUp->attr("data-key"), "event-a");
  EXPECT_TRUE(p.click(standUp));
  page.host.settle();
  // The row is looked up again for each key press instead of holding a node pointer across
  // settle().
  EXPECT_TRUE(p.keyDown(page.row("Review"), "Enter"));
  page.host.settle();
  EXPECT_TRUE(p.keyDown(page.row("Review"), "a"));
  page.host.settle();
  EXPECT_EQ(page.selected, (std::vector<std::string>{"a", "b"}));
}

TEST(AgendaViewTest, NoEventsIsOneLine) {
  AgendaPage page({});
  TestPage& p = page.host.page();
  EXPECT_EQ(p.text(), "Nothing on the agenda.");
  ASSERT_TRUE(p.find(Query::cls("empty")));
  EXPECT_FALSE(p.find(Query::tag("section")));
}

// A title with markup must come back as text content and leave no img element on the page. Because
// row() compares whole titles, the other lookups also fail if quotes or & are escaped twice, if
// the 2,000-character word is shortened, or if the non-ASCII bytes are changed.
TEST(AgendaViewTest, HostileTitlesAreText) {
  std::string longWord(2000, 'W');
  AgendaPage page({event("x", "<img src=x onerror=alert(1)>", "2025-03-10T09:00:00Z"),
                   event("q", "\"quoted\" 'title' & more", "2025-03-10T10:00:00Z"),
                   event("l", longWord, "2025-03-10T11:00:00Z"),
                   event("r", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x80\xAE", "2025-03-10T12:00:00Z")});
  TestPage& p = page.host.page();
  EXPECT_FALSE(p.find(Query::tag("img")));
  EXPECT_TRUE(page.row("<img src=x onerror=alert(1)>"));
  EXPECT_TRUE(page.row("\"quoted\" 'title' & more"));
  EXPECT_TRUE(page.row(longWord));
  EXPECT_TRUE(page.row("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x80\xAE"));
}

// What the agenda is drawn from, changed step by step.
struct AgendaState {
  std::vector<Record> events;
  RecordMap calendars;
  std::string zone = "America/New_York";
  std::string locale = "en_US";
  // The id of the event whose row gets the focus; empty means that no row does.
  std::string focused;
};

// Goes through JSON to build a separate Record and leaves the one passed in as it was. Callers
// assign the result into the list, so a kept row meets a new record under the same id.
Record changed(const Record& record, const Json& changes) {
  Json json = record.toJson();
  for (auto& [key, value] : changes.items()) json[key] = value;
  return Record::fromJson(json);
}

// The same records as new blocks, as a fetch of the window again gives them.
std::vector<Record> fetchedAgain(const std::vector<Record>& events) {
  std::vector<Record> again;
  for (const Record& event : events) again.push_back(Record::fromJson(event.toJson()));
  return again;
}

// Draws the agenda afresh and from the rows kept, for the state as it is now,
// and compares the HTML, the handler tables and what each handler hands on.
class BothWays {
 public:
  // Call it once per step on the same object: the kept side draws on what earlier calls left in
  // rows_, while the fresh side starts from nothing each time. The callbacks log the whole record
  // as JSON, which exposes a kept row that hands on an old record even when its HTML is right.
  void expectSame(const AgendaState& state, const std::string& step) {
    setDisplayLocale(state.locale);
    // The callbacks write through the member calls_ and not to a local list, so one that was kept
    // from an earlier call still logs to the list in use now.
    AgendaViewInputs inputs{
        .events = state.events,
        .calendars = state.calendars,
        .localZone = state.zone,
        .onSelect = [this](const Record& e) { calls_->push_back("select " + e.toJson().dump()); },
        .onOpen = [this](const Record& e) { calls_->push_back("open " + e.toJson().dump()); },
        .focusedEventId = state.focused};
    ui::HandlerTable fresh;
    const std::string freshHtml = ui::renderHtml(agendaView(inputs), fresh);
    // Set only after the fresh render, which must not see the kept rows.
    inputs.rows = &rows_;
    kept_.clear();  // as the page renderer does after drawing the view
    const std::string keptHtml = ui::renderHtml(agendaView(inputs), kept_);
    EXPECT_EQ(keptHtml, freshHtml) << step;
    // Ends this call when the tables differ, because the loop below sends the ids from the fresh
    // table to both.
    ASSERT_EQ(kept_.registered(), fresh.registered()) << step;
    std::vector<std::string> freshCalls, keptCalls;
    for (const ui::HandlerTable::Registered& handler : fresh.registered()) {
      for (auto [kind, key] :
           {std::pair{ui::PageEvent::Kind::Click, ""}, std::pair{ui::PageEvent::Kind::KeyDown, "Enter"}}) {
        ui::PageEvent e;
        e.kind = kind;
        e.handler = handler.id;
        e.key = key;
        // The same event goes to both tables, with calls_ switched in between so that each side
        // fills its own list.
        calls_ = &freshCalls;
        fresh.dispatch(e);
        calls_ = &keptCalls;
        kept_.dispatch(e);
      }
    }
    EXPECT_EQ(keptCalls, freshCalls) << step;
    // Guards against two empty lists passing as equal. A click and an Enter must each give one
    // call per listed event: 12 events give 24 calls, and an event listed twice counts twice.
    EXPECT_EQ(keptCalls.size(), 2 * state.events.size()) << step;
  }

  AgendaRows& rows() { return rows_; }
  ui::HandlerTable& table() { return kept_; }

 private:
  AgendaRows rows_;
  ui::HandlerTable kept_;
  // Points at a list local to expectSame, so the callbacks made there may run only while that call
  // is in progress.
  std::vector<std::string>* calls_ = nullptr;
};

// The rows kept between renders show what a fresh render shows, through every
// change of what a row shows: byte for byte the same page, the same handler
// ids, and each handler hands on the record the list holds now.
TEST(AgendaViewTest, KeptRowsShowWhatAFreshRenderShows) {
  AgendaState state;
  state.calendars = calendars();
  // Twelve events, four on each of three days: "1-2" starts at 2025-03-11T12:00:00-04:00. Even
  // ones are on "work" and odd ones on "plain", so a change to one calendar touches half of the
  // rows.
  for (int day = 0; day < 3; ++day) {
    for (int i = 0; i < 4; ++i) {
      const std::string id = std::to_string(day) + "-" + std::to_string(i);
      state.events.push_back(event(
          id, "Event " + id, "2025-03-1" + std::to_string(day) + "T1" + std::to_string(i) + ":00:00-04:00",
          {{"calendar_id", i % 2 == 0 ? "work" : "plain"}, {"location", "Room " + id}}));
    }
  }
  // Throws on an unknown id, so a mistyped step cannot pass as one that changes nothing. The
  // reference is into state.events and lasts only until that list is replaced or resized.
  auto at = [&](const std::string& id) -> Record& {
    for (Record& e : state.events)
      if (recordId(*e) == id) return e;
    throw std::runtime_error("no event " + id);
  };
  // Steps build on each other and their order matters: once "0-3" has been replaced by "other",
  // for example, at("0-3") would throw.
  struct Step {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"first render", [] {}},
      {"drawn again unchanged", [] {}},
      {"the window fetched again: the same records in new blocks",
       [&] { state.events = fetchedAgain(state.events); }},
      {"a place changed that the row does not show: a click hands on the new record",
       [&] {
         at("0-1") = changed(at("0-1"), {{"location", "Room 9"}});
       }},
      {"renamed",
       [&] {
         at("1-2") = changed(at("1-2"), {{"title", "Renamed <b>&</b>"}});
       }},
      {"two renamed on two days, in a window fetched again",
       [&] {
         // Comes first because it replaces the list that at() refers into. All twelve records are
         // then new blocks, but only two differ in content.
         state.events = fetchedAgain(state.events);
         at("0-3") = changed(at("0-3"), {{"title", "Zero three"}});
         at("2-0") = changed(at("2-0"), {{"title", "Two zero"}, {"dependency_count", 1}});
       }},
      {"another event in the same place",
       [&] {
         // Takes over the start of the event it replaces, so the position stays the same while the
         // id, title and calendar change.
         at("0-3") = event("other", "Other", textOr(*at("0-3"), "start_at"), {{"calendar_id", "work"}});
       }},
      {"moved within its day",
       [&] {
         // From 10:00 to 18:30, which takes it from first to last on the 11th.
         at("1-0") = changed(at("1-0"), {{"start_at", "2025-03-11T18:30:00-04:00"}});
       }},
      {"moved across days",
       [&] {
         // From the 12th to 07:15 on the 10th, ahead of the 10:00 event that opened that day.
         at("2-3") = changed(at("2-3"), {{"start_at", "2025-03-10T07:15:00-04:00"}});
       }},
      {"became all-day on a day of its own",
       [&] {
         // start_at stays at 12:00 on the 10th; the group changes because an all-day event goes by
         // start_date.
         at("0-2") = changed(at("0-2"), {{"all_day", true}, {"start_date", "2025-03-14"}});
       }},
      {"dependencies attached",
       [&] {
         at("2-1") = changed(at("2-1"), {{"dependency_count", 3}});
       }},
      {"the focus handed back to a row", [&] { state.focused = "1-1"; }},
      {"the focus on another row", [&] { state.focused = "2-0"; }},
      {"no row with the focus", [&] { state.focused.clear(); }},
      {"a calendar's colour changed",
       [&] {
         // No event changes here, yet the dots of the rows on "work" do, so comparing records
         // alone would not be enough to decide that a kept row still holds.
         state.calendars.put("work", Json{{"id", "work"}, {"name", "Work"}, {"color", "#e07a5f"}});
       }},
      {"a calendar renamed",
       [&] {
         state.calendars.put("plain", Json{{"id", "plain"}, {"name", "Home"}, {"color", nullptr}});
       }},
      {"a calendar gone", [&] { state.calendars.erase("plain"); }},
      {"moved to another calendar",
       [&] {
         at("0-0") = changed(at("0-0"), {{"calendar_id", "odd"}});
       }},
      {"another zone", [&] { state.zone = "Asia/Tokyo"; }},
      {"another locale", [&] { state.locale = "de_DE"; }},
      {"deleted",
       [&] { std::erase_if(state.events, [](const Record& e) { return recordId(*e) == "1-3"; }); }},
      {"added", [&] { state.events.push_back(event("new", "New", "2025-03-11T09:00:00-04:00")); }},
      {"listed twice", [&] { state.events.push_back(at("2-2")); }},
      {"the window fetched again after all that", [&] { state.events = fetchedAgain(state.events); }},
      {"nothing on the agenda", [&] { state.events.clear(); }},
      {"events again",
       [&] {
         state.events = {event("a", "A", "2025-03-10T09:00:00Z"), event("b", "B", "2025-03-11T09:00:00Z")};
       }},
  };
  // One object for all steps, so each step is drawn from the rows the step before it left.
  BothWays both;
  for (const Step& step : steps) {
    step.change();
    both.expectSame(state, step.name);
  }
  setDisplayLocale("");
}

// A row that changed leaves the rows kept and the handler table at the next
// render: 2,000 renames keep no more rows, and no more handlers, than events.
TEST(AgendaViewTest, ARowReplacedLetsGoOfItsHandlers) {
  AgendaState state;
  state.calendars = calendars();
  for (int i = 0; i < 20; ++i)
    state.events.push_back(
        event(std::to_string(i), "Event", "2025-03-1" + std::to_string(i % 5) + "T09:00:00Z"));
  BothWays both;
  // Fills the kept rows, which rowOf needs before the first round.
  both.expectSame(state, "first render");
  // Returns a weak_ptr so that the test itself does not keep the row alive. When nothing matches,
  // the empty pointer counts as expired and the first check in the loop fails.
  auto rowOf = [&](const std::string& id) -> std::weak_ptr<const ui::RenderedRow> {
    // The closing quote belongs to the search text: without it, "event-1" would also match
    // "event-10".
    const std::string key = "data-key=\"event-" + id + "\"";
    for (const auto& section : both.rows().agenda->rows)
      for (const auto& row : section->rows)
        if (row->html.find(key) != std::string::npos) return row;
    return {};
  };
  AgendaViewInputs inputs{
      .events = {}, .calendars = state.calendars, .localZone = state.zone, .onSelect = [](const Record&) {}};
  inputs.rows = &both.rows();
  // With 20 events each one is renamed 100 times. The round number makes each title new, so the
  // row's HTML has to change every time.
  for (int round = 0; round < 2000; ++round) {
    const std::size_t i = static_cast<std::size_t>(round) % state.events.size();
    std::weak_ptr<const ui::RenderedRow> before = rowOf(recordId(*state.events[i]));
    ASSERT_FALSE(before.expired()) << round;
    state.events[i] = changed(state.events[i], {{"title", "Event " + std::to_string(round)}});
    inputs.events = state.events;
    both.table().clear();
    ui::renderHtml(agendaView(inputs), both.table());
    // The view returned by agendaView was a temporary and is gone by now, so an old row still
    // alive would be held by the kept rows or the handler table.
    ASSERT_TRUE(before.expired()) << round;
    ASSERT_EQ(both.rows().cache.size(), state.events.size()) << round;
    ASSERT_EQ(both.table().size(), state.events.size()) << round;
  }
  setDisplayLocale("");
}

}  // namespace
}  // namespace elvane::screens
