#include "client/screens/tasks_view.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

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

// The deadline's day, and its time when the task is due then at a time of its own.
std::string deadlineText(RecordValue task, const std::string& zone) {
  std::optional<std::int64_t> due = parseInstant(textOr(task, "deadline"));
  if (!due) return "\xE2\x80\x94";
  std::string day = formatMonthDay(*due, zone);
  std::optional<std::int64_t> at = parseInstant(textOr(task, "due_at"));
  if (at && *at == *due) day += ", " + formatHourAndMinute(*due, zone);
  return day;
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
  // Drawn unticked while open: a tick only asks; the line leaves when the store says so.
  bool ticked = t.field("status").text() != "open";
  Node tick = el("input")
                  .attr("type", "checkbox")
                  .label("Complete " + title)
                  .flag("checked", ticked)
                  .flag("disabled", ticked)
                  .onChange([complete, task](const ui::PageEvent& e) {
                    if (e.checked && *complete) (*complete)(task);
                  });
  if (shown) tick.autofocus();
  line.add(std::move(tick));
  line.add(ui::isolated(title).cls("title"));
  // Blanks between the parts are for readers of the text; the flex row drops them.
  if (ticked) line.add({ui::text(" "), el("span").cls("tag").text("pending")});
  if (boolOr(t, "has_orphaned_dependency", false))
    line.add({ui::text(" "), el("span").cls("tag").cls("warn").text("orphaned")});
  line.add({ui::text(" "), el("time").text(deadlineText(t, inputs.timeZone))});
  return line;
}

}  // namespace

namespace {

using Line = TasksList::Line;

// Sorted by the deadline's first 24 bytes as three big-endian numbers (the
// whole of an ISO instant with milliseconds), the rest of a longer text when
// those tie, then the place in the map (store order); the texts are read where
// the records hold them. Undated tasks come last. None for a task not open,
// unless it was completed here and is pending (its line stays, ticked).
std::optional<Line> lineOf(const Record& task, std::uint32_t position, const PendingIds* pending) {
  if (!task) return std::nullopt;
  const std::string_view status = task->field("status").text();
  const bool tickedHere = status == "completed" && pending && pending->count(task->field("id").text()) > 0;
  if (status != "open" && !tickedHere) return std::nullopt;
  RecordValue field = task->field("deadline");
  const std::string_view deadline = field.isText() ? field.text() : std::string_view("9");
  auto bigEndian = [deadline](std::size_t from) {
    std::uint64_t n = 0;
    for (std::size_t i = from; i < from + 8; ++i)
      n = n << 8 | (i < deadline.size() ? static_cast<unsigned char>(deadline[i]) : 0u);
    return n;
  };
  return Line{bigEndian(0), bigEndian(8), bigEndian(16), deadline, position};
}

bool sortsBefore(const Line& a, const Line& b) {
  if (a.high != b.high) return a.high < b.high;
  if (a.middle != b.middle) return a.middle < b.middle;
  if (a.low != b.low) return a.low < b.low;
  if (a.deadline.size() > 24 || b.deadline.size() > 24) {
    if (const int order = a.deadline.compare(b.deadline); order != 0) return order < 0;
  }
  return a.position < b.position;
}

// Every open task's line, sorted, and the tasks in that order.
void sortAll(const RecordMap& tasks, const PendingIds* pending, std::vector<Line>& lines, std::vector<Record>& open) {
  struct Sorted {
    Line line;
    Record task;
  };
  std::vector<Sorted> sorted;
  for (auto it = tasks.begin(); it != tasks.end(); ++it) {
    if (std::optional<Line> line = lineOf(it->record, it.position(), pending)) sorted.push_back({*line, it->record});
  }
  std::sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) { return sortsBefore(a.line, b.line); });
  lines.clear();
  open.clear();
  lines.reserve(sorted.size());
  open.reserve(sorted.size());
  for (Sorted& each : sorted) {
    lines.push_back(each.line);
    open.push_back(std::move(each.task));
  }
}

// Past this many changed tasks one sort costs less than moving each line.
constexpr std::size_t kMostLinesMoved = 64;

}  // namespace

std::vector<Record> openTasksInOrder(const RecordMap& tasks, const PendingIds* pending) {
  std::vector<Line> lines;
  std::vector<Record> open;
  sortAll(tasks, pending, lines, open);
  return open;
}

// Takes out the line of each changed task as it was and puts in its line as
// it is now; false when the maps cannot be compared or too much changed.
bool TasksList::moveChangedLines(const RecordMap& tasks) {
  std::optional<std::vector<RecordMap::Change>> changes = tasks.changesSince(sortedFrom_);
  if (!changes || changes->size() > kMostLinesMoved) return false;
  for (const RecordMap::Change& change : *changes) {
    if (std::optional<Line> was = lineOf(change.before, change.position, pendingFrom_.get())) {
      auto at = std::lower_bound(lines_.begin(), lines_.end(), *was, sortsBefore);
      if (at == lines_.end() || at->position != change.position) return false;  // not the list it was sorted from
      open_.erase(open_.begin() + (at - lines_.begin()));
      lines_.erase(at);
    }
    if (std::optional<Line> is = lineOf(change.after, change.position, pendingFrom_.get())) {
      auto at = std::lower_bound(lines_.begin(), lines_.end(), *is, sortsBefore);
      open_.insert(open_.begin() + (at - lines_.begin()), change.after);
      lines_.insert(at, *is);
    }
  }
  return true;
}

const std::vector<Record>& TasksList::openTasks(const RecordMap& tasks,
                                               const std::shared_ptr<const PendingIds>& pending) {
  // Other pending ids may keep or drop the lines of tasks that did not change: all sorted again.
  const bool samePending = pending == pendingFrom_;
  if (sorted_ && samePending && sortedFrom_.sameContentsAs(tasks)) return open_;
  if (!sorted_ || !samePending || !moveChangedLines(tasks)) sortAll(tasks, pending.get(), lines_, open_);
  pendingFrom_ = pending;
  sortedFrom_ = tasks;
  sorted_ = true;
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
      inputs.list ? inputs.list->openTasks(inputs.tasks, inputs.pending)
                  : (sortedNow = openTasksInOrder(inputs.tasks, inputs.pending.get()));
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
