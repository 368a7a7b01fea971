#include "client/screens/agenda_view.h"

#include <gtest/gtest.h>

#include "client/core/records.h"
#include "client/screens/locale_format.h"
#include "tests/support/screen_host.h"

namespace elvane::screens {
namespace {

using ui::DomNode;
using ui::TestPage;
using Query = TestPage::Query;

Record event(const std::string& id, const std::string& title, const std::string& startAt, Json extra = {}) {
  Json e = {{"id", id},         {"title", title},          {"start_at", startAt}, {"all_day", false},
            {"start_date", nullptr}, {"calendar_id", "work"}, {"dependency_count", 0}};
  for (auto& [key, value] : extra.items()) e[key] = value;
  return Record::fromJson(std::move(e));
}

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
    std::string out;
    for (const DomNode* section : host.page().findAll(Query::tag("section"))) {
      if (!out.empty()) out += " | ";
      const DomNode* heading = section->children.empty() ? nullptr : section->children.front().get();
      out += (heading ? heading->textContent() : "?") + ":";
      std::string sep = " ";
      for (const DomNode* title : findIn(*section, "title")) {
        out += sep + title->textContent();
        sep = ", ";
      }
    }
    return out;
  }
  const DomNode* row(const std::string& title) {
    for (const DomNode* li : host.page().findAll(Query::tag("li")))
      for (const DomNode* t : findIn(*li, "title"))
        if (t->textContent() == title) return li;
    return nullptr;
  }
  static std::vector<const DomNode*> findIn(const DomNode& node, const std::string& cls) {
    std::vector<const DomNode*> out;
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

const std::string kNarrowBlank = "\xE2\x80\xAF";  // ICU's blank before AM/PM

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

TEST(AgendaViewTest, RowsTakeTheFocusAndOpenWithClickOrEnter) {
  AgendaPage page({event("a", "Stand-up", "2025-03-10T14:30:00Z"), event("b", "Review", "2025-03-11T14:30:00Z")});
  TestPage& p = page.host.page();
  const DomNode* standUp = page.row("Stand-up");
  ASSERT_TRUE(standUp);
  EXPECT_EQ(standUp->attr("tabindex"), "0");
  EXPECT_EQ(standUp->attr("data-key"), "event-a");
  EXPECT_TRUE(p.click(standUp));
  page.host.settle();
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

}  // namespace
}  // namespace elvane::screens
