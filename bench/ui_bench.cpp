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
#include "client/screens/tasks_view.h"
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
BENCHMARK(BM_RenderAgenda)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

// `count` open tasks with deadlines over the next weeks, a tenth undated.
elvane::RecordMap openTasks(int count) {
  elvane::RecordMap tasks;
  for (int i = 0; i < count; ++i) {
    std::string id = "task-" + std::to_string(i);
    char deadline[40];
    std::snprintf(deadline, sizeof deadline, "2026-%02d-%02dT%02d:00:00.000Z", 3 + i % 9, 1 + i % 28, i % 24);
    tasks.put(id, elvane::Json{{"id", id},
                               {"title", "Pack the <car> & \"check\" the tyres #" + std::to_string(i)},
                               {"status", "open"},
                               {"deadline", i % 10 == 0 ? elvane::Json(nullptr) : elvane::Json(deadline)},
                               {"has_orphaned_dependency", i % 50 == 0}});
  }
  return tasks;
}

// The tasks view drawn again with its list as the window keeps it, scrolled
// halfway down: what a keystroke elsewhere in the window costs while it shows
// (the tasks unchanged), and a render after one task changed (sorted again).
void BM_RenderTasks(benchmark::State& state) {
  elvane::screens::setDisplayLocale("en_US");
  const int count = static_cast<int>(state.range(0));
  const bool changeOne = state.range(1) != 0;
  elvane::screens::TasksList list;
  elvane::ui::PageEvent scrolled;
  scrolled.kind = elvane::ui::PageEvent::Kind::Viewport;
  scrolled.top = 32.0 * count / 2;
  scrolled.height = 900;
  scrolled.rowHeight = 32;
  list.window.report(scrolled);
  elvane::screens::TasksViewInputs inputs{.tasks = openTasks(count),
                                          .orphans = {},
                                          .timeZone = "America/New_York",
                                          .shownTaskId = "",
                                          .onComplete = [](const elvane::Record&) {},
                                          .onDismiss = [](const elvane::Record&) {},
                                          .list = &list};
  std::size_t bytes = 0;
  int round = 0;
  for (auto _ : state) {
    if (changeOne) {
      std::string id = "task-" + std::to_string(round++ % count);
      inputs.tasks.put(id, elvane::Json{{"id", id}, {"title", "Changed"}, {"status", "open"}, {"deadline", nullptr}});
    }
    elvane::ui::HandlerTable table;
    std::string html = elvane::ui::renderHtml(elvane::screens::tasksView(inputs), table);
    bytes += html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.counters["html_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderTasks)
    ->ArgNames({"tasks", "changed"})
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMicrosecond);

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
    panel.update(data);
    std::string html = elvane::ui::renderHtml(panel.view(data), table);
    benchmark::DoNotOptimize(html.data());
  }
}
BENCHMARK(BM_RenderEventPanel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
