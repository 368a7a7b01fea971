// AgendaWindow: the events of the next 14 days, which the agenda shows and the
// change feed does not carry, with the event selected among them.
//
// Plain state, fed by the shell's loads: no requests, no loop, no threads.
//
//   AgendaRange range = agendaRange(now, "Europe/Berlin");  // today's midnight there + 14 × 24 h
//   AgendaWindow window;
//   window.replace(eventsOf(answer));      // the selection follows to the record with its id
//   window.select(window.events()[0]);
//   window.drop("e1");                     // a deleted event leaves at once
//
// The selection is any event record (one opened from search need not be in the
// window); a new window replaces it by the record with the same id when it has
// one and otherwise keeps it as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/core/record_map.h"

namespace elvane::app {

inline constexpr int kAgendaDays = 14;

struct AgendaRange {
  std::string start;  // UTC instants with milliseconds ("2026-03-03T00:00:00.000Z")
  std::string end;
};

// From today's midnight in the zone ("" asks the system) to 14 days of 24 hours later.
AgendaRange agendaRange(std::int64_t nowUnixMillis, const std::string& timeZone);

class AgendaWindow {
 public:
  const std::vector<Record>& events() const { return events_; }
  // The selected event, or null.
  const Record& selected() const { return selected_; }
  // How often the window was asked to reload after a change of an event.
  int reloadCount() const { return reloadCount_; }

  // A newly fetched window, in the server's order.
  void replace(std::vector<Record> events);
  // Selects an event (null: none).
  void select(Record event) { selected_ = std::move(event); }
  // Takes the event out of the window at once (the selection stays).
  void drop(const std::string& eventId);
  void raiseReloadCount() { ++reloadCount_; }

  // The title of the event with that id in the window, if it has one.
  std::optional<std::string> titleOf(const std::string& eventId) const;

 private:
  std::vector<Record> events_;
  Record selected_;
  int reloadCount_ = 0;
};

}  // namespace elvane::app
