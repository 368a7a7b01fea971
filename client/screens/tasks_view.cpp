#include "client/screens/tasks_view.h"

#include <algorithm>
#include <memory>

#include "client/core/records.h"
#include "client/screens/locale_format.h"

namespace elvane::screens {
namespace {

using ui::el;
using ui::Node;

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
  Node line = el("li").key("task-" + recordId(t));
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
  line.add(el("bdi").cls("title").text(title));
  // Blanks between the parts are for readers of the text; the flex row drops them.
  if (boolOr(t, "has_orphaned_dependency", false))
    line.add({ui::text(" "), el("span").cls("tag").cls("warn").text("orphaned")});
  line.add({ui::text(" "), el("time").text(deadlineText(t, inputs.timeZone))});
  return line;
}

}  // namespace

std::vector<Record> openTasksInOrder(const RecordMap& tasks) {
  std::vector<std::pair<std::string, Record>> open;
  for (const RecordMap::Entry& entry : tasks) {
    if (textOr(*entry.record, "status") != "open") continue;
    open.emplace_back(textOr(*entry.record, "deadline", "9"), entry.record);
  }
  std::stable_sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Record> out;
  out.reserve(open.size());
  for (auto& [deadline, task] : open) out.push_back(std::move(task));
  return out;
}

Node tasksView(const TasksViewInputs& inputs) {
  Node view = ui::fragment();
  // 1. The orphans first, only when there are any.
  if (!inputs.orphans.empty()) view.add(orphansBox(inputs));
  // 2-4. The open tasks.
  view.add(el("h2").text("Tasks"));
  Node list = el("ul").cls("tasks");
  std::vector<Record> open = openTasksInOrder(inputs.tasks);
  if (open.empty()) list.add(el("li").cls("mut").text("No open tasks."));
  auto complete = std::make_shared<const std::function<void(const Record&)>>(inputs.onComplete);
  for (const Record& task : open) list.add(taskLine(task, inputs, complete));
  view.add(std::move(list));
  return view;
}

}  // namespace elvane::screens
