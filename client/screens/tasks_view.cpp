#include "client/screens/tasks_view.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "client/core/records.h"
#include "client/screens/locale_format.h"

namespace elvane::screens {
namespace {

using ui::el;
using ui::Node;

// A line's key: this and the task's id.
constexpr std::string_view kLineKey = "task-";

// The title of the task a dependency names, "…" while the store has no such task.
std::string dependentTaskTitle(RecordValue dependency, const RecordMap& tasks) {
  RecordValue task = tasks.find(textOr(dependency, "dependent_task_id"));
  return task ? textOr(*task, "title") : "\xE2\x80\xA6";
}

std::string deadlineText(RecordValue task, const std::string& zone) {
  std::optional<std::int64_t> due = parseInstant(textOr(task, "deadline"));
  return due ? formatMonthDay(*due, zone) : "\xE2\x80\x94";
}

Node orphanLine(const Record& orphan, const TasksViewInputs& inputs,
                const std::shared_ptr<const std::function<void(const Record&)>>& dismiss) {
  RecordValue anchor = objectField(*orphan, "anchor");
  std::string anchorTitle = anchor ? textOr(*anchor, "title") : "";
  if (anchorTitle.empty()) anchorTitle = "a deleted event";
  return el("li").key("orphan-" + recordId(*orphan)).add({
      ui::isolated(dependentTaskTitle(*orphan, inputs.tasks)),
      ui::text(" "),
      el("span").cls("mut").add({ui::text("was anchored to "), ui::isolated(anchorTitle)}),
      el("button").attr("type", "button").onClick([dismiss, orphan] {
        if (*dismiss) (*dismiss)(orphan);
      }).text("Dismiss"),
  });
}

Node orphansBox(const TasksViewInputs& inputs) {
  auto dismiss = std::make_shared<const std::function<void(const Record&)>>(inputs.onDismiss);
  Node lines = el("ul");
  for (const Record& orphan : inputs.orphans) lines.add(orphanLine(orphan, inputs, dismiss));
  return el("div").cls("orphans").role("alert").add({
      el("h2").text("Needs attention \xC2\xB7 " + std::to_string(inputs.orphans.size())),
      el("p").cls("mut").text("The event these tasks hang off was deleted. They're kept until you decide."),
      std::move(lines),
  });
}

Node taskLine(const Record& task, const TasksViewInputs& inputs,
              const std::shared_ptr<const std::function<void(const Record&)>>& complete) {
  RecordValue t = *task;
  std::string title = textOr(t, "title");
  Node line = el("li").key(std::string(kLineKey) + recordId(t));
  bool shown = !inputs.shownTaskId.empty() && recordId(t) == inputs.shownTaskId;
  if (shown) line.cls("shown").attr("aria-current", "true");
  // Drawn unticked every time: a tick only asks; the line leaves when the store says so.
  Node tick = el("input")
                  .attr("type", "checkbox")
                  .label("Complete " + title)
                  .onChange([complete, task](const ui::PageEvent& e) {
                    if (e.checked && *complete) (*complete)(task);
                  });
  if (shown) tick.autofocus();
  line.add(std::move(tick));
  line.add(ui::isolated(title).cls("title"));
  // Blanks between the parts are for readers of the text; the flex row drops them.
  if (boolOr(t, "has_orphaned_dependency", false))
    line.add({ui::text(" "), el("span").cls("tag").cls("warn").text("orphaned")});
  line.add({ui::text(" "), el("time").text(deadlineText(t, inputs.timeZone))});
  return line;
}

}  // namespace

std::vector<Record> openTasksInOrder(const RecordMap& tasks) {
  // Sorted by the deadline's first 24 bytes as three big-endian numbers (the
  // whole of an ISO instant with milliseconds), the rest of a longer text when
  // those tie, then store order; the texts are read where the records hold them.
  struct Line {
    std::uint64_t high, middle, low;
    std::string_view deadline;
    std::uint32_t position;
  };
  auto bigEndian = [](std::string_view text, std::size_t from) {
    std::uint64_t n = 0;
    for (std::size_t i = from; i < from + 8; ++i) n = n << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return n;
  };
  std::vector<Record> inStoreOrder;
  std::vector<Line> lines;
  for (const RecordMap::Entry& entry : tasks) {
    if (entry.record->field("status").text() != "open") continue;
    RecordValue field = entry.record->field("deadline");
    const std::string_view deadline = field.isText() ? field.text() : std::string_view("9");
    lines.push_back({bigEndian(deadline, 0), bigEndian(deadline, 8), bigEndian(deadline, 16), deadline,
                     static_cast<std::uint32_t>(inStoreOrder.size())});
    inStoreOrder.push_back(entry.record);
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.middle != b.middle) return a.middle < b.middle;
    if (a.low != b.low) return a.low < b.low;
    if (a.deadline.size() > 24 || b.deadline.size() > 24) {
      if (const int order = a.deadline.compare(b.deadline); order != 0) return order < 0;
    }
    return a.position < b.position;
  });
  std::vector<Record> out;
  out.reserve(lines.size());
  for (const Line& line : lines) out.push_back(std::move(inStoreOrder[line.position]));
  return out;
}

const std::vector<Record>& TasksList::openTasks(const RecordMap& tasks) {
  if (!sorted_ || !sortedFrom_.sameContentsAs(tasks)) {
    open_ = openTasksInOrder(tasks);
    sortedFrom_ = tasks;
    sorted_ = true;
  }
  return open_;
}

Node tasksView(const TasksViewInputs& inputs) {
  Node view = ui::fragment();
  // The orphans first, only when there are any; then the open tasks.
  if (!inputs.orphans.empty()) view.add(orphansBox(inputs));
  view.add(el("h2").text("Tasks"));
  Node list = el("ul").cls("tasks").attr("data-rows", "li input");
  std::vector<Record> sortedNow;
  const std::vector<Record>& open =
      inputs.list ? inputs.list->openTasks(inputs.tasks) : (sortedNow = openTasksInOrder(inputs.tasks));
  if (open.empty()) list.add(el("li").cls("mut").text("No open tasks."));
  auto complete = std::make_shared<const std::function<void(const Record&)>>(inputs.onComplete);
  if (!inputs.list) {
    for (const Record& task : open) list.add(taskLine(task, inputs, complete));
  } else if (!open.empty()) {
    inputs.list->window.addRows(
        list, open.size(), [&](std::size_t i) { return taskLine(open[i], inputs, complete); },
        [&](std::size_t i, std::string_view key) {
          return key.substr(0, kLineKey.size()) == kLineKey && key.substr(kLineKey.size()) == open[i]->field("id").text();
        },
        inputs.shownTaskId.empty() ? std::string() : std::string(kLineKey) + inputs.shownTaskId);
  }
  view.add(std::move(list));
  return view;
}

}  // namespace elvane::screens
