// Rendering cost of the views: building a view tree and writing it as escaped
// HTML with its handler table, for lists as long as a busy agenda, and one
// whole render of the signed-in window's checklist.
#include <benchmark/benchmark.h>

#include <string>

#include "client/screens/getting_started.h"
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

}  // namespace

BENCHMARK_MAIN();
