/*
 * Checks the agenda's time range for several zones, and how a window of events keeps its selection
 * as its contents change. The second test carries one window through all its steps, so their order
 * matters.
 */
#include "client/app/agenda_window.h"

#include <gtest/gtest.h>

#include "client/core/records.h"

namespace elvane::app {
namespace {

Record event(const std::string& id, const std::string& title) {
  return Record::fromJson(Json{{"id", id}, {"title", title}});
}

// Joins the titles with commas, so one comparison covers both content and order; no events give
// "".
std::string titles(const std::vector<Record>& events) {
  std::string out;
  for (const Record& e : events) out += (out.empty() ? "" : ",") + textOr(*e, "title");
  return out;
}

TEST(AgendaWindowTest, RangeStartsAtTheZonesMidnightAndLastsFourteenDaysOf24Hours) {
  // 2026-03-03T10:00:00Z; Berlin is an hour ahead, and 14 × 24 h crosses no change there.
  constexpr std::int64_t kNow = 1772532000000;
  // New York's clocks go forward on 8 March 2026, so its end, 05:00Z, is 01:00 local time and not
  // midnight.
  struct Case {
    const char* zone;
    const char* start;
    const char* end;
  } cases[] = {
      {"UTC", "2026-03-03T00:00:00.000Z", "2026-03-17T00:00:00.000Z"},
      {"Europe/Berlin", "2026-03-02T23:00:00.000Z", "2026-03-16T23:00:00.000Z"},
      {"America/New_York", "2026-03-03T05:00:00.000Z", "2026-03-17T05:00:00.000Z"},  // 24 h days over the DST change
  };
  for (const Case& c : cases) {
    AgendaRange range = agendaRange(kNow, c.zone);
    EXPECT_EQ(range.start, c.start) << c.zone;
    EXPECT_EQ(range.end, c.end) << c.zone;
  }
}

TEST(AgendaWindowTest, TheSelectionFollowsItsIdIntoANewWindowAndADroppedEventLeavesAtOnce) {
  AgendaWindow window;
  window.replace({event("e0", "Swim"), event("e1", "Dentist")});
  window.select(window.events()[1]);
  // The selection takes the newer record when its id is in the next window, and otherwise keeps
  // the last one it had.
  struct Step {
    const char* name;
    std::vector<Record> next;
    const char* titles;
    const char* selected;
  } steps[] = {
      {"a window with a newer record of it", {event("e1", "Dentist at 4"), event("e2", "Run")}, "Dentist at 4,Run",
       "Dentist at 4"},
      {"a window without it", {event("e2", "Run")}, "Run", "Dentist at 4"},
      {"an empty window", {}, "", "Dentist at 4"},
  };
  for (Step& step : steps) {
    window.replace(std::move(step.next));
    EXPECT_EQ(titles(window.events()), step.titles) << step.name;
    // Stops the test here, as the next line dereferences the selection.
    ASSERT_TRUE(window.selected()) << step.name;
    EXPECT_EQ(textOr(*window.selected(), "title"), step.selected) << step.name;
  }
  // Brings e1 back, so that drop has something to remove.
  window.replace({event("e1", "Dentist"), event("e3", "Lunch")});
  window.drop("e1");
  EXPECT_EQ(titles(window.events()), "Lunch");
  EXPECT_EQ(window.titleOf("e3"), "Lunch");
  EXPECT_EQ(window.titleOf("e1"), std::nullopt);
  window.select(nullptr);
  EXPECT_FALSE(window.selected());
}

}  // namespace
}  // namespace elvane::app
