// Rendering cost of the views: building a view tree and writing it as escaped
// HTML with its handler table, for lists as long as a busy agenda, one whole
// render of the signed-in window's checklist, the agenda of 700 and 7,000
// events (fourteen days of 50 or 500), afresh and with the rows it keeps, the
// event detail panel with its dependencies, and the long answers of search and
// of a rule's preview.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "client/screens/agenda_view.h"
#include "client/screens/event_detail_panel.h"
#include "client/screens/getting_started.h"
#include "client/screens/locale_format.h"
#include "client/screens/overlays/search_overlay.h"
#include "client/screens/rules_view.h"
#include "client/screens/tasks_view.h"
#include "client/ui/html.h"
#include "client/ui/view.h"
#include "tests/support/screen_host.h"

namespace {

using elvane::ui::el;
using elvane::ui::Node;

// One list item per row, like an agenda day: a dot, a time, a title with markup
// characters to escape, and a click handler.
Node rows(int count) {
  // The list is moved into the outer div, so with 5000 rows the finished subtree is not copied
  // once more inside the timed loop.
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

// Tree building and HTML writing are timed together, because rows() is called inside the loop. The
// argument is the number of rows.
void BM_RenderRows(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new table for each pass, so that a pass never starts with handlers left by the one before.
    // Making and destroying it is part of the measured time.
    elvane::ui::HandlerTable table;
    std::string html = elvane::ui::renderHtml(rows(count), table);
    bytes += html.size();
    benchmark::DoNotOptimize(html.data());
  }
  // Items are rows, so items per second reads as rows per second: 1000 passes over 500 rows count
  // as 500000.
  state.SetItemsProcessed(state.iterations() * count);
  // These are bytes of HTML produced, summed over the passes, whereas BM_EscapeHtml counts bytes
  // of input.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RenderRows)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_EscapeHtml(benchmark::State& state) {
  std::string text;
  // One piece is 34 bytes with six markup characters or quotes in it, so the whole text is 6800
  // bytes.
  for (int i = 0; i < 200; ++i) text += "Dentist <Dr. O'Neil> & \"check-up\" ";
  for (auto _ : state) benchmark::DoNotOptimize(elvane::ui::escapeHtml(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EscapeHtml);

void BM_RenderChecklist(benchmark::State& state) {
  // The steps are worked out once, outside the loop, so only building the view and rendering it
  // are timed.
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
      // Multiplying before dividing spreads the hours over the day: with perDay at 50, i = 0
      // starts at 07:00 and i = 49 at 7 + 686 / 50 = 20 hours, 343 % 60 = 43 minutes. New York is
      // already on summer time on these days, so the fixed -04:00 agrees with the zone
      // BM_RenderAgenda passes.
      std::snprintf(start, sizeof start, "2026-03-%02dT%02d:%02d:00.000-04:00", 9 + day, 7 + i * 14 / perDay,
                    (i * 7) % 60);
      // Numbered across the whole window, so ids stay unique from day to day: day 2, i = 3 with 50
      // a day gives event-103.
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
    // The size before the insertion numbers the calendars cal-0, cal-1 and cal-2. These must match
    // the i % 3 in agendaWindow, or events would point at calendars that are not in the map.
    std::string id = "cal-" + std::to_string(calendars.size());
    calendars.put(id, elvane::Json{{"id", id}, {"name", id}, {"color", colour}});
  }
  return calendars;
}

elvane::screens::AgendaViewInputs agendaInputs(int perDay) {
  return {.events = agendaWindow(perDay),
          .calendars = calendarMap(),
          .localZone = "America/New_York",
          .onSelect = [](const elvane::Record&) {}};
}

// Every row built and written afresh.
void BM_RenderAgendaAfresh(benchmark::State& state) {
  elvane::screens::setDisplayLocale("en_US");
  elvane::screens::AgendaViewInputs inputs = agendaInputs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    elvane::ui::HandlerTable table;
    std::string html = elvane::ui::renderHtml(elvane::screens::agendaView(inputs), table);
    benchmark::DoNotOptimize(html.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.events.size()));
}
BENCHMARK(BM_RenderAgendaAfresh)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

// The agenda drawn again as its controller draws it, with the rows it keeps
// (AgendaRows): unchanged (change 0), right after one event was renamed
// (change 1), and right after the window was fetched again (change 2: every
// record a new block of the same content). kept_rows and handlers: what the
// rows and the handler table hold after the last render.
void BM_RenderAgenda(benchmark::State& state) {
  elvane::screens::setDisplayLocale("en_US");
  const int perDay = static_cast<int>(state.range(0));
  const int change = static_cast<int>(state.range(1));
  elvane::screens::AgendaRows rows;
  elvane::screens::AgendaViewInputs inputs = agendaInputs(perDay);
  inputs.rows = &rows;
  std::vector<elvane::Record> fetchedAgain = agendaWindow(perDay);
  elvane::ui::HandlerTable table;
  std::string html = elvane::ui::renderHtml(elvane::screens::agendaView(inputs), table);
  std::size_t round = 0;
  for (auto _ : state) {
    if (change == 1) {
      state.PauseTiming();
      const std::size_t i = round % inputs.events.size();
      elvane::Json renamed = inputs.events[i].toJson();
      renamed["title"] = "Renamed " + std::to_string(round);
      inputs.events[i] = elvane::Record::fromJson(renamed);
      state.ResumeTiming();
    } else if (change == 2) {
      std::swap(inputs.events, fetchedAgain);
    }
    ++round;
    table.clear();
    html = elvane::ui::renderHtml(elvane::screens::agendaView(inputs), table);
    benchmark::DoNotOptimize(html.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.events.size()));
  state.counters["kept_rows"] = static_cast<double>(rows.cache.size());
  state.counters["handlers"] = static_cast<double>(table.size());
}
BENCHMARK(BM_RenderAgenda)
    ->ArgNames({"per_day", "change"})
    ->Args({50, 0})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Args({500, 2})
    ->Unit(benchmark::kMicrosecond);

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

// `count` events a minute apart from 2026-03-10 09:00 UTC, as GET /v1/events lists them.
elvane::Json eventList(int count) {
  elvane::Json events = elvane::Json::array();
  for (int i = 0; i < count; ++i) {
    char start[40];
    std::snprintf(start, sizeof start, "2026-03-%02dT%02d:%02d:00.000Z", 10 + i / 1440, i / 60 % 24, i % 60);
    events.push_back(elvane::Json{{"id", "event-" + std::to_string(i)},
                                  {"title", "Parents' evening <Room 4> & \"snacks\" #" + std::to_string(i)},
                                  {"start_at", start},
                                  {"end_at", start}});
  }
  return events;
}

// Tells a long list that listens for where it stands (data-on-viewport) that
// the page shows it scrolled halfway down, as the page runtime would.
void scrollHalfway(elvane::ui::ScreenHost& host, const std::string& listClass, int rows) {
  const elvane::ui::DomNode* list = host.page().find(elvane::ui::TestPage::Query::cls(listClass));
  if (!list || !list->has("data-on-viewport")) return;
  elvane::ui::PageEvent scrolled;
  scrolled.kind = elvane::ui::PageEvent::Kind::Viewport;
  scrolled.handler = std::stoull(list->attr("data-on-viewport"));
  scrolled.top = 32.0 * rows / 2;
  scrolled.height = 600;
  scrolled.rowHeight = 32;
  host.handlePageEvent(scrolled);
  host.settle();
}

// Renders draw() once an iteration, counting the HTML's bytes a render.
template <typename Draw>
void renderEach(benchmark::State& state, Draw draw) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    elvane::ui::HandlerTable table;
    std::string html = elvane::ui::renderHtml(draw(), table);
    bytes += html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.counters["html_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

// The search overlay drawn again while it shows an answer of `count` events
// ("what's on …"), scrolled halfway: what each keystroke in the field costs
// once the answer is there.
void BM_RenderSearchAnswer(benchmark::State& state) {
  elvane::screens::setDisplayLocale("en_US");
  const int count = static_cast<int>(state.range(0));
  elvane::ui::ScreenHost host;
  elvane::screens::SearchOverlay overlay(
      host.loop(), {.onClose = [] {},
                    .onOpenEvent = [](const std::string&) {},
                    .runQuery =
                        [&](const elvane::nl::Query&, const std::string&, elvane::nl::QueryAnswerCallback done) {
                          elvane::nl::QueryAnswer answer;
                          answer.kind = "agenda";
                          answer.label = "next 30 days";
                          answer.events = eventList(count);
                          done(std::move(answer));
                          return elvane::RequestHandle();
                        },
                    .now = [] { return std::int64_t{1773100800000}; }});
  elvane::screens::SearchOverlay::Data data{.open = true, .calendars = {}, .timeZone = "UTC", .displayZone = "UTC"};
  host.show([&] {
    overlay.update(data);
    return overlay.view(data);
  });
  host.page().input(host.page().field("Search"), "what's on next 30 days");
  host.settle();
  host.loop().advance(elvane::screens::SearchOverlay::kPause);
  host.settle();
  scrollHalfway(host, "results", count);
  renderEach(state, [&] { return overlay.view(data); });
}
BENCHMARK(BM_RenderSearchAnswer)->ArgNames({"events"})->Arg(5000)->Unit(benchmark::kMicrosecond);

// The rules view drawn again while it shows a preview of `count` matches,
// scrolled halfway.
void BM_RenderRulePreview(benchmark::State& state) {
  elvane::screens::setDisplayLocale("en_US");
  const int count = static_cast<int>(state.range(0));
  elvane::Json matches = elvane::Json::array();
  for (elvane::Json& event : eventList(count)) {
    matches.push_back(elvane::Json{{"event", event},
                                   {"would_create", {{{"title", "Pack the bag"}, {"already_exists", false}}}}});
  }
  elvane::ui::ScreenHost host;
  elvane::screens::RulesView view({.onTest = [&](const elvane::RuleForm&, auto done) { done(matches); }});
  elvane::screens::RulesView::Data data{.rules = {}, .calendars = {}, .localZone = "UTC"};
  host.show([&] { return view.view(data); });
  host.page().input(host.page().field("Keywords"), "evening");
  host.page().input(host.page().field("Task title"), "Pack the bag");
  host.settle();
  host.page().click(host.page().button("Preview matches"));
  host.settle();
  scrollHalfway(host, "results", count);
  renderEach(state, [&] { return view.view(data); });
}
BENCHMARK(BM_RenderRulePreview)->ArgNames({"matches"})->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

// This defines main, so it has to stand outside the unnamed namespace to be the program's entry
// point.
BENCHMARK_MAIN();
