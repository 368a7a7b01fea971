// Rendering cost of the views: building a view tree and writing it as escaped
// HTML with its handler table, for lists as long as a busy agenda, one whole
// render of the signed-in window's checklist, the agenda of 700 events
// (fourteen days of 50) and the event detail panel with its dependencies.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "client/screens/agenda_view.h"
#include "client/screens/event_detail_panel.h"
#include "client/screens/getting_started.h"
#include "client/screens/locale_format.h"
#include "client/ui/html.h"
#include "client/ui/view.h"

namespace {

using elvane::ui::el;
using elvane::ui::Node;

// One list item per row, like an agenda day: a dot, a time, a title with markup
// characters to escape, and a click handler.
Node rows(int count) {
  Node list = el("ul");
  for (int i = 0; i < count; ++i) {
    list.add(el("li")
                 .attr("tabindex", "0")
                 .onClick([] {})
                 .add({el("span").cls("dot").attr("style", "background:#4a90e2"), el("time").text("09:30"),
                       el("span").text("Parents' evening <Room 4> & \"snacks\" #" + std::to_string(i))}));
  }
  return el("div").cls("agenda").add(std::move(list));
}

void BM_RenderRows(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    elvane::ui::HandlerTable table;
    std::string html = elvane::ui::renderHtml(rows(count), table);
    bytes += html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RenderRows)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_EscapeHtml(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Dentist <Dr. O'Neil> & \"check-up\" ";
  for (auto _ : state) benchmark::DoNotOptimize(elvane::ui::escapeHtml(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EscapeHtml);

void BM_RenderChecklist(benchmark::State& state) {
  auto steps = elvane::screens::gettingStartedSteps({}, {}, std::nullopt);
  for (auto _ : state) {
    elvane::ui::HandlerTable table;
    std::string html = elvane::ui::renderHtml(
        elvane::screens::gettingStartedView({.name = "Ada", .steps = steps, .onGo = {}, .onDone = {}}),
        table);
    benchmark::DoNotOptimize(html.data());
  }
}
BENCHMARK(BM_RenderChecklist)->Unit(benchmark::kMicrosecond);

// Fourteen days of `perDay` events across three calendars, as GET /v1/events lists them.
std::vector<elvane::Record> agendaWindow(int perDay) {
  std::vector<elvane::Record> events;
  for (int day = 0; day < 14; ++day) {
    for (int i = 0; i < perDay; ++i) {
      char start[40];
      std::snprintf(start, sizeof start, "2026-03-%02dT%02d:%02d:00.000-04:00", 9 + day, 7 + i * 14 / perDay,
                    (i * 7) % 60);
      std::string n = std::to_string(day * perDay + i);
      events.push_back(elvane::Record::fromJson(elvane::Json{
          {"id", "event-" + n},
          {"calendar_id", "cal-" + std::to_string(i % 3)},
          {"title", "Parents' evening <Room 4> & \"snacks\" #" + n},
          {"location", nullptr},
          {"start_at", start},
          {"end_at", start},
          {"all_day", i == 0},
          {"start_date", i == 0 ? elvane::Json("2026-03-" + std::to_string(9 + day)) : elvane::Json(nullptr)},
          {"dependency_count", i % 4},
      }));
    }
  }
  return events;
}

elvane::RecordMap calendarMap() {
  elvane::RecordMap calendars;
  for (const char* colour : {"#e07a5f", "#3d85c6", "#81b29a"}) {
    std::string id = "cal-" + std::to_string(calendars.size());
    calendars.put(id, elvane::Json{{"id", id}, {"name", id}, {"color", colour}});
  }
  return calendars;
}

void BM_RenderAgenda(benchmark::State& state) {
  elvane::screens::setDisplayLocale("en_US");
  elvane::screens::AgendaViewInputs inputs{.events = agendaWindow(static_cast<int>(state.range(0))),
                                           .calendars = calendarMap(),
                                           .localZone = "America/New_York",
                                           .onSelect = [](const elvane::Record&) {}};
  for (auto _ : state) {
    elvane::ui::HandlerTable table;
    std::string html = elvane::ui::renderHtml(elvane::screens::agendaView(inputs), table);
    benchmark::DoNotOptimize(html.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.events.size()));
}
BENCHMARK(BM_RenderAgenda)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_RenderEventPanel(benchmark::State& state) {
  elvane::screens::setDisplayLocale("en_US");
  elvane::screens::EventDetailPanel panel({});
  elvane::screens::EventDetailPanel::Data data{
      .event = elvane::Record::fromJson(elvane::Json{{"id", "e1"},
                                                     {"title", "Design review <Q3>"},
                                                     {"location", "Room 4B"},
                                                     {"start_at", "2026-03-10T14:00:00.000-04:00"},
                                                     {"end_at", "2026-03-10T15:00:00.000-04:00"},
                                                     {"all_day", false},
                                                     {"series_id", "s1"},
                                                     {"rrule", "FREQ=WEEKLY;BYDAY=TU"},
                                                     {"overlay", {{"notes", "Bring the slides"}}}}),
      .calendar = elvane::Record::fromJson(elvane::Json{
          {"id", "c1"}, {"name", "Work"}, {"color", "#3d85c6"}, {"writable", true}, {"access_role", "owner"}}),
      .deps = {},
      .tasks = {},
      .timeZone = "America/New_York",
      .localZone = "America/New_York",
      .writeIssue = std::nullopt};
  for (int i = 0; i < 10; ++i) {
    std::string id = std::to_string(i);
    data.tasks.put("t" + id, elvane::Json{{"id", "t" + id}, {"title", "Task " + id}});
    data.deps.push_back(elvane::Record::fromJson(elvane::Json{{"id", "d" + id},
                                                              {"dependent_task_id", "t" + id},
                                                              {"state", "active"},
                                                              {"lead_time", "P7D"},
                                                              {"deadline", "2026-03-03T18:00:00.000Z"}}));
  }
  for (auto _ : state) {
    elvane::ui::HandlerTable table;
    std::string html = elvane::ui::renderHtml(panel.view(data), table);
    benchmark::DoNotOptimize(html.data());
  }
}
BENCHMARK(BM_RenderEventPanel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
