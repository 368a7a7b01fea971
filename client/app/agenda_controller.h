// AgendaController: the agenda view. The events of the next 14 days (the
// agenda window, fetched besides the change feed), the event selected among
// them and its detail panel in the column beside the list.
//
//   AgendaController agenda(shell, [this] { return inputs_.now(); }, inputs_.systemTimeZone);
//   agenda.load();                          // GET /v1/events for the window
//   agenda.select(event);                   // its panel shows beside the list
//   Node main = agenda.mainArea();
//   std::optional<Node> column = agenda.column();
//
// The window runs from today's midnight in the system's zone (not the user's)
// for 14 days of 24 hours; a new load cancels the one before it, and an answer
// without a record keeps the previous window. An edit or a delete that
// succeeds raises the reload count and loads the window again (a delete takes
// the event out of it at once). The panel's actions act on the event selected
// when they are called; its state goes with the selection.
//
// The focus: an event opened with Enter on its row moves the focus into its
// panel; closing the panel (Escape, "×") hands it back to the event's row. An
// armed "Confirm delete" goes back to "Delete" after a few seconds and when
// the view is left.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/app/agenda_window.h"
#include "client/app/disarm_timer.h"
#include "client/app/view_controller.h"
#include "client/core/http_client.h"
#include "client/screens/agenda_view.h"
#include "client/screens/event_detail_panel.h"

namespace elvane::app {

class AgendaController final : public ViewController {
 public:
  // now: the current Unix time in milliseconds; rangeZone: the zone whose
  // midnight starts the window ("" asks the system).
  AgendaController(ShellContext& shell, std::function<std::int64_t()> now, std::string rangeZone);

  ui::Node mainArea() override;
  // The selected event's panel.
  std::optional<ui::Node> column() override;

  // GET /v1/events for the window.
  void load();
  // Cancels the load still due.
  void close();

  const std::vector<Record>& events() const { return window_.events(); }
  // The selected event, or null.
  const Record& selected() const { return window_.selected(); }
  // Selects an event (its panel shows beside the agenda); null selects none.
  void select(Record event);
  // Selects an event and moves the focus into its panel.
  void open(Record event);
  void left() override;
  int reloadCount() const { return window_.reloadCount(); }
  // Raises the reload count (after an event edit or delete): the window is fetched again.
  void raiseReloadCount();
  // The title of the event with that id in the window, if it has one.
  std::optional<std::string> titleOf(const std::string& eventId) const { return window_.titleOf(eventId); }

  // Edits the event; on success the window is fetched again.
  void editEvent(const std::string& eventId, Json changes, const std::string& scope,
                 MutationDone<Result<void>> done);
  // Deletes the event; on success it leaves the window at once and the window is fetched again.
  void deleteEvent(const std::string& eventId, const std::string& scope, MutationDone<Result<void>> done);

 private:
  screens::EventDetailPanel::Actions panelActions();
  // The error of the first write waiting for a decision on the event, if any.
  std::optional<std::string> writeIssueOf(const std::string& eventId) const;

  ShellContext& shell_;
  std::function<std::int64_t()> now_;
  std::string rangeZone_;
  AgendaWindow window_;
  ScopedRequest request_;
  screens::EventDetailPanel panel_;
  screens::AgendaRows rows_;  // the agenda's rows as last written
  std::string focusedRow_;  // the event whose row has the focus back from its panel
  DisarmTimer disarm_;
};

}  // namespace elvane::app
