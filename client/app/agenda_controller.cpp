/*
 * Keeps a window of events for a date range, draws it as the agenda, and shows a detail panel
 * beside it while one event is selected. load() fills window_ from the API; mainArea() and
 * column() read it back together with the shell's stores. The panel's callbacks go through the
 * shell's Mutations, and a successful edit or delete loads the window again. Selection lives in
 * window_, while focusedRow_ separately holds the id of the row that should take the focus.
 */
#include "client/app/agenda_controller.h"

#include <utility>

#include "client/core/records.h"
#include "client/screens/agenda_view.h"

namespace elvane::app {

using ui::el;
using ui::Node;

// now is kept as a function, not a time, so that each load() works out its range from the moment
// it runs.
AgendaController::AgendaController(ShellContext& shell, std::function<std::int64_t()> now, std::string rangeZone)
    : shell_(shell),
      now_(std::move(now)),
      rangeZone_(std::move(rangeZone)),
      panel_(panelActions()),
      disarm_(shell.loop(), [this] {
        panel_.disarm();
        shell_.changed();
      }) {}

// Only the focus and the armed state are reset; the selection in window_ is kept.
void AgendaController::left() {
  focusedRow_.clear();
  disarm_.cancel();
  panel_.disarm();
}

void AgendaController::load() {
  AgendaRange range = agendaRange(now_(), rangeZone_);
  request_ = shell_.api().listEvents(range.start, range.end, {}, [this](const ApiResponse& r) {
    if (!r.record()) return;  // the previous window stays
    window_.replace(itemsOf(r));
    shell_.changed();
  });
}

// Reaches the request of the latest load() only, since each load() assigns over request_.
void AgendaController::close() { request_.cancel(); }

Node AgendaController::mainArea() {
  std::function<void()> finishSetup = nullptr;
  // The callback stays null once the required steps are done, so the view gets a way back to the
  // setup only while some are open.
  if (!shell_.storeViews().requiredStepsDone) finishSetup = [this] { shell_.navigate(View::Start); };
  return screens::agendaView({.events = window_.events(),
                              .calendars = shell_.entities().calendar,
                              .localZone = shell_.systemZone(),
                              .onSelect = [this](const Record& e) { select(e); },
                              .onOpen = [this](const Record& e) { open(e); },
                              .focusedEventId = focusedRow_,
                              .onFinishSetup = std::move(finishSetup),
                              .rows = &rows_});
}

// Gives no column when nothing is selected. Otherwise the panel is updated and drawn from the same
// data, so both steps see the same event.
std::optional<Node> AgendaController::column() {
  const Record& event = window_.selected();
  if (!event) return std::nullopt;
  screens::EventDetailPanel::Data data{.event = event,
                                       .calendar = shell_.entities().calendar.get(textOr(*event, "calendar_id")),
                                       .deps = shell_.storeViews().depsOfSelected,
                                       .tasks = shell_.entities().task,
                                       .timeZone = shell_.timeZone(),
                                       .localZone = shell_.systemZone(),
                                       .writeIssue = writeIssueOf(recordId(*event))};
  panel_.update(data);
  return panel_.view(data);
}

// A null event clears the selection. Every call also clears focusedRow_, so a caller that wants a
// row focused must set it after this returns.
void AgendaController::select(Record event) {
  if (!event) panel_.close();  // the panel's state goes with the selection
  focusedRow_.clear();
  window_.select(std::move(event));
  shell_.changed();
}

void AgendaController::open(Record event) {
  select(std::move(event));
  panel_.takeFocus();
}

void AgendaController::raiseReloadCount() {
  window_.raiseReloadCount();
  load();
}

void AgendaController::editEvent(const std::string& eventId, Json changes, const std::string& scope,
                                 MutationDone<Result<void>> done) {
  Mutations* mutations = shell_.mutations();
  if (!mutations) return;  // closed
  mutations->editEvent(eventId, std::move(changes), scope,
                       shell_.passOn<Result<void>>([this, done = std::move(done)](std::optional<Result<void>> result) {
                         // Tests two things: that there is a result at all, and that it is a
                         // success. A refused edit leaves the window as it was, yet done still
                         // gets the result.
                         if (result && *result) raiseReloadCount();
                         if (done) done(std::move(result));
                       }));
}

void AgendaController::deleteEvent(const std::string& eventId, const std::string& scope,
                                   MutationDone<Result<void>> done) {
  Mutations* mutations = shell_.mutations();
  if (!mutations) return;  // closed
  // eventId is captured by copy because the answer can come after the caller's string is gone;
  // onDelete passes a temporary.
  mutations->deleteEvent(
      eventId, scope,
      shell_.passOn<Result<void>>([this, eventId, done = std::move(done)](std::optional<Result<void>> result) {
        if (result && *result) {
          // Dropped before the reload, so the event leaves the window without waiting for the new
          // list, and stays out of it if that load brings no record.
          window_.drop(eventId);
          raiseReloadCount();
        }
        if (done) done(std::move(result));
      }));
}

// The panel's actions act on the event selected when they are called: the
// panel starts afresh whenever the selection moves to another event.
screens::EventDetailPanel::Actions AgendaController::panelActions() {
  auto selectedId = [this] {
    // Read at call time, not when the actions are built; gives an empty id when nothing is
    // selected.
    const Record& event = window_.selected();
    return event ? recordId(*event) : std::string();
  };
  return {
      .onClose =
          [this] {
            // The focus goes back to the row the panel was opened from.
            const Record& selected = window_.selected();
            // The id is copied before select(nullptr) empties the selection, and stored after it
            // because select() clears focusedRow_. Closing the panel of event "e7" thus ends with
            // no selection and focusedRow_ "e7"; storing it first would leave focusedRow_ empty.
            std::string row = selected ? recordId(*selected) : std::string();
            select(nullptr);
            focusedRow_ = std::move(row);
          },
      .onEdit =
          [this, selectedId](Json changes, std::string scope, MutationDone<Result<void>> done) {
            editEvent(selectedId(), std::move(changes), scope, std::move(done));
          },
      .onDelete =
          [this, selectedId](std::string scope, MutationDone<Result<void>> done) {
            deleteEvent(selectedId(), scope, std::move(done));
          },
      .onNotes =
          [this, selectedId](std::string notes, MutationDone<Result<void>> done) {
            // Unlike an edit, saving notes does not load the agenda again.
            if (Mutations* m = shell_.mutations()) m->saveEventNotes(selectedId(), notes, shell_.passOn(std::move(done)));
          },
      .onAttach =
          [this](const AttachRequest& request) {
            if (Mutations* m = shell_.mutations()) m->attachDependency(request, shell_.passOn<bool>(nullptr));
          },
      .onArm = [this] { disarm_.start(); },
      .onCompleteTask =
          [this](const Record& task) {
            if (Mutations* m = shell_.mutations()) m->completeTask(recordId(*task), shell_.passOn<bool>(nullptr));
          },
  };
}

// The first write for the event decides. If writes for "e1" and "e2" wait in that order, asking
// for "e2" skips the first and returns the second's error message, or nothing when that message is
// empty.
std::optional<std::string> AgendaController::writeIssueOf(const std::string& eventId) const {
  for (const Record& write : shell_.loads().writes()) {
    if (textOr(*write, "event_id") != eventId) continue;
    std::string message = textOr(objectField(*write, "error"), "message");
    if (message.empty()) return std::nullopt;
    return message;
  }
  return std::nullopt;
}

}  // namespace elvane::app
