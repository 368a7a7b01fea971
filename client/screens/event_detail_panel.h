// EventDetailPanel: the selected event beside the agenda: details, edit form,
// delete confirmation, Elvane-only notes and the tasks that hang off it.
//
// One panel lives as long as the shell (a member, never destroyed inside one of
// its own handlers); the shell draws it while an event is selected on "agenda":
//
//   EventDetailPanel panel_{{.onClose = [this] { selectEvent(std::nullopt); },
//                            .onEdit = [this](Json c, std::string scope, auto done) {
//                              editEvent(selectedId(), std::move(c), scope, std::move(done)); }, …}};
//   EventDetailPanel::Data data{.event = selected_, .calendar = calendarOfSelected, .deps = depsOfSelected,
//                               .tasks = entities.task, .timeZone = timeZone_, .localZone = systemZone,
//                               .writeIssue = issue};
//   panel_.update(data);                        // before every draw
//   aside.add(panel_.view(data));
//
// Local state belongs to one event id. Given another id, update() starts afresh
// (form from the record read in timeZone, scope "this" for an occurrence with a
// `series_id`, else "all", lead time "P7D", nag "default") and answers still due
// for the old id are dropped; close() (the "×" button, a confirmed delete, or
// the shell clearing the selection) drops the state as well. A newer record of
// the same id moves the heading, time and sync lines; form, scope, notes and
// attach controls keep what the user typed. While the times have not been
// touched, a change of timeZone works the form's times out again in the new zone.
//
// What it shows of the event: its calendar (dot and name); when it is, in
// localZone, in the overlays' form without seconds ("Mon, Mar 10, 10:00 AM –
// 11:00 AM"; an all-day event "Fri, Mar 14, all day" or its first and last
// days); and for an event of a series how it repeats in words from its `rrule`
// ("Every week on Monday"; "Repeats" for a rule that words do not cover).
// For a calendar Elvane may not write to, the Edit and Delete buttons give way
// to a line saying why: "Read-only: Holidays — enable writing in Calendars."
// (`writable` false), or "— its provider allows reading only." (access role
// "reader" or "freebusy"); an open form or confirmation goes with them.
// Notes and attached tasks live in Elvane and stay open for any calendar.
// An event that is the block of a task (its `task_id`) says "From task: <title>"
// with the task's tick box, which completes the task (onCompleteTask) and is
// ticked and disabled once the task is no longer open.
//
// Keys: Escape anywhere in the panel closes the edit form or the delete
// confirmation when one is open, else the panel (as "×" does); Enter in a
// field of the edit form saves, as Save does. After takeFocus() the heading
// takes the focus (the event was opened from the keyboard).
//
// The form's Starts and Ends are text fields holding the locale's date and time
// of the event's wall clock in timeZone ("3/10/2025, 10:00 AM", "10.3.2025,
// 10:00"), read back as typed (date_time_field.h), never reinterpreted.
//
// What it sends: onEdit with `title` and `location` as in the form and, unless
// the event is all-day, `start_at`/`end_at` (the fields read in timeZone, as UTC
// instants with milliseconds; while either does not read, Save sends nothing and
// the error line shows how to write one), under the current scope; onDelete with the scope for an event of a series
// (a `series_id` or a `recurrence`), else "this"; onNotes with the whole text when
// the notes area loses focus with a text other than the event's; onAttach with
// the trimmed title, lead time and nag, after which the title field empties.
// onEdit, onDelete and onNotes complete with a Result<void> (none: no answer,
// nothing changes); a failure's message stays as the alert line until a later
// call succeeds. Moving the start moves the end by the same amount. The shell
// redraws after every completion.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/lifetime_guard.h"
#include "client/core/mutations.h"
#include "client/core/record_map.h"
#include "client/ui/view.h"

namespace elvane::screens {

class EventDetailPanel {
 public:
  struct Actions {  // fixed for the panel's life
    std::function<void()> onClose;
    std::function<void(Json changes, std::string scope, MutationDone<Result<void>> done)> onEdit;
    std::function<void(std::string scope, MutationDone<Result<void>> done)> onDelete;
    std::function<void(std::string notes, MutationDone<Result<void>> done)> onNotes;
    std::function<void(const AttachRequest& request)> onAttach;
    // "Delete" was clicked: "Confirm delete" is armed.
    std::function<void()> onArm = nullptr;
    // The tick of the task the event is the block of: complete that task.
    std::function<void(const Record& task)> onCompleteTask = nullptr;
  };
  struct Data {  // handed in on every render
    Record event;
    Record calendar;  // the event's calendar record, null while the store does not have it
    std::vector<Record> deps;  // anchor.event_id is this event, any state, store order
    RecordMap tasks;
    std::string timeZone;   // the user's: the form's times and the deadlines
    std::string localZone;  // the machine's ("" lets ICU find it): the time line
    std::optional<std::string> writeIssue;
  };

  explicit EventDetailPanel(Actions actions);
  EventDetailPanel(const EventDetailPanel&) = delete;
  EventDetailPanel& operator=(const EventDetailPanel&) = delete;
  ~EventDetailPanel();

  // Takes in the data before a draw: another event id starts afresh, a new
  // zone works the untouched times out again.
  void update(const Data& data);
  // Draws the panel (nothing before update() has seen an event); changes nothing.
  ui::Node view(const Data& data);

  // Forgets the event: the next update() starts afresh and answers still due are dropped.
  void close();
  // Puts an armed "Confirm delete" back to "Delete" (as Escape and Cancel do).
  void disarm();
  // The next draw focuses the panel's heading, for this event or the next one.
  void takeFocus() { ++focusRequests_; }

 private:
  struct Local;  // editing, form fields, scope, notes, error, confirming, attach fields
  void startFor(RecordValue event, const std::string& timeZone);
  void followZone(RecordValue event, const std::string& timeZone);
  ui::Node summary(const Data& data);
  ui::Node calendarLine(const Data& data) const;
  ui::Node fromTask(const Data& data) const;
  ui::Node actionRow(const Data& data);
  ui::Node editForm(const Data& data);
  ui::Node scopeChoice(const char* label, bool forDelete);
  ui::Node notes(const Data& data);
  ui::Node dependencies(const Data& data) const;
  ui::Node attachForm(const Data& data);
  void save(RecordValue event, const std::string& timeZone);
  void confirmDelete(RecordValue event);
  void attach(const std::string& eventId);
  void moveStart(const std::string& start);
  // Escape steps back: out of the form or the delete confirmation, else out of the panel.
  void stepBack();
  // A completion that sets or clears the error line, dropped once the panel moved
  // on; busy (a flag of Local, or null) is set until it comes.
  MutationDone<Result<void>> answer(bool Local::*busy, std::function<void()> onSuccess);

  Actions actions_;
  std::string eventId_;
  std::unique_ptr<Local> local_;
  LifetimeGuard answers_;  // revoked by startFor and close
  // Raised by takeFocus, back to 0 on close: the heading's key, so a new
  // request is a new element that the page focuses.
  unsigned focusRequests_ = 0;
};

}  // namespace elvane::screens
