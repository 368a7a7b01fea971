// TasksView: the open tasks, soonest deadline first, and above them the
// dependencies whose anchor event was deleted (view id "tasks").
//
//   const Entities& e = *store.getState().entities;
//   Node view = tasksView({.tasks = e.task,                  // RecordMap: O(1) to copy
//                          .orphans = orphans,               // dependencies in state "orphaned"
//                          .timeZone = timeZone_,
//                          .onComplete = [this](const Record& t) { completeTask(t); },
//                          .onDismiss = [this](const Record& d) { dismissDependency(d); }});
//
// Open tasks: `status` "open", ordered by `deadline` compared as text, a task
// without one counting as "9" (undated last); equal deadlines keep store order.
// A line: a tick box labelled "Complete <title>" (Up and Down move the focus
// between the lines' boxes, Space ticks the focused one), always drawn unticked (so a
// refused completion that the store rolls back shows unticked again), the
// title, the tag "orphaned" while `has_orphaned_dependency` is true, and the
// deadline's date ("Mar 10", in timeZone) or "—". A task ticked but not yet
// completed on the server (completed here, its id pending: the request is out
// or waits for a connection) keeps its line, its box ticked and disabled, with
// the tag "pending". No open task: the muted
// "No open tasks.". The line of shownTaskId has the class "shown" and
// aria-current "true", and its tick box takes the focus (which brings it into view).
//
// With orphans, a box (class "orphans", role alert) comes first: "Needs
// attention · N", a muted line saying why, then one line per orphan naming its
// task ("…" when `tasks` has none) and its anchor ("was anchored to " and the
// anchor's title, or "a deleted event"), each with a "Dismiss" button.
//
// A long list draws only the lines in view (ui::ListWindow) when its owner
// keeps a TasksList for it; the line holding the focus is always drawn, and
// the list keeps the height of all its lines.
//
// The view keeps no state and reaches neither the store nor the network: a tick
// or a dismissal only calls its callback, and a line leaves when the store says
// so. Each handler holds the Record it acts on, never a pointer into a map.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/record_map.h"
#include "client/core/store.h"
#include "client/ui/list_window.h"
#include "client/ui/view.h"

namespace elvane::screens {

// What the tasks list keeps between renders for its owner: where the page's
// view of it stands, and the open tasks in order as of the last task map drawn.
// A map changed from that one in a few tasks moves just those lines; another
// map is sorted afresh.
class TasksList {
 public:
  ui::ListWindow window;
  const std::vector<Record>& openTasks(const RecordMap& tasks, const std::shared_ptr<const PendingIds>& pending = nullptr);

  // Where a line sorts: its deadline, then its place in the task map.
  struct Line {
    std::uint64_t high, middle, low;  // the deadline's first 24 bytes, big-endian
    std::string_view deadline;        // the whole text, in the record the line belongs to
    std::uint32_t position;
  };

 private:
  bool moveChangedLines(const RecordMap& tasks);

  RecordMap sortedFrom_;
  std::shared_ptr<const PendingIds> pendingFrom_;  // the pending ids the lines were sorted with
  std::vector<Line> lines_;    // sorted; lines_[i] is open_[i]'s
  std::vector<Record> open_;
  bool sorted_ = false;
};

struct TasksViewInputs {
  RecordMap tasks;              // every task, store order; also the lookup by id
  std::vector<Record> orphans;  // dependencies whose `state` is "orphaned", store order
  std::string timeZone;         // deadlines are shown as dates in it
  std::string shownTaskId;      // a task a link opened: its line is marked and its tick box focused
  std::shared_ptr<const PendingIds> pending = nullptr;  // the store's pending ids
  std::function<void(const Record& task)> onComplete;
  std::function<void(const Record& dependency)> onDismiss;
  TasksList* list = nullptr;    // kept by the owner; none: every line drawn
};

ui::Node tasksView(const TasksViewInputs& inputs);

// The open tasks in the order the list shows them.
std::vector<Record> openTasksInOrder(const RecordMap& tasks, const PendingIds* pending = nullptr);

}  // namespace elvane::screens
