/*
 * Three flags say which overlay is open, and quick add and search learn of theirs through the data
 * built anew for each update() and each draw. Opening one overlay sets its flag and clears the
 * other two, then calls shell_.changed(), which comes back into update() before the page is asked
 * to redraw. version_ tells whether the overlays region is stale, so a change of state here has to
 * bump it or go through shell_.changed().
 */
#include "client/app/overlays_controller.h"

#include <optional>
#include <utility>

#include "client/nl/run_query.h"
#include "client/screens/overlays/shortcuts_overlay.h"

namespace elvane::app {

OverlaysController::OverlaysController(ShellContext& shell, EventLoop& loop, std::function<std::int64_t()> now,
                                       std::function<void(const std::string&)> commit,
                                       std::function<void(const std::string&)> openEvent, Platform* platform)
    : shell_(shell),
      commit_(std::move(commit)),
      openEvent_(std::move(openEvent)),
      platform_(platform),
      quickAdd_({.onClose =
                     [this] {
                       // No bump of version_ is needed here: shell_.changed() moves the version of
                       // every region, this one included.
                       quickAddOpen_ = false;
                       shell_.changed();
                     },
                 .onCommit = [this](std::string line) { commit_(line); },
                 .now = now}),
      search_(loop, {.onClose =
                         [this] {
                           searchOpen_ = false;
                           shell_.changed();
                         },
                     .onOpenEvent = [this](const std::string& eventId) { openEventFromSearch(eventId); },
                     .runQuery =
                         [this](const nl::Query& query, const std::string& zone, nl::QueryAnswerCallback done) {
                           // Shell::close() revokes the guard, so an answer that comes after a
                           // sign-out is not handed to search.
                           return nl::runQuery(shell_.api(), query, zone, shell_.guard().wrap(std::move(done)));
                         },
                     .now = now,
                     .onAnswer =
                         [this] {
                           // An answer shows in search alone: the other regions stay as drawn.
                           version_.bump();
                           shell_.redraw();
                         }}) {}

std::vector<ui::Node> OverlaysController::views() {
  std::vector<ui::Node> both;
  both.push_back(quickAdd_.view(quickAddData()));
  both.push_back(search_.view(searchData()));
  // The list of keys has no object that lasts: it is built anew at each draw, so update() has
  // nothing to hand it.
  if (shortcutsOpen_) {
    both.push_back(screens::shortcutsOverlay(
        {.globalShortcut = platform_ ? platform_->quickAddShortcut() : QuickAddShortcut{}, .onClose = [this] {
           shortcutsOpen_ = false;
           shell_.changed();
         }}));
  }
  return both;
}

void OverlaysController::update() {
  const Entities& entities = shell_.entities();
  // update() runs at every redraw, so the version moves only when the calendars or a zone differ
  // from those taken in last. A bump each time would make the region look stale at every redraw.
  if (!entities.calendar.sameContentsAs(calendars_) || shell_.timeZone() != timeZone_ ||
      shell_.systemZone() != systemZone_) {
    calendars_ = entities.calendar;
    timeZone_ = shell_.timeZone();
    systemZone_ = shell_.systemZone();
    version_.bump();
  }
  quickAdd_.update(quickAddData());
  search_.update(searchData());
}

void OverlaysController::close() {
  searchOpen_ = quickAddOpen_ = shortcutsOpen_ = false;
  version_.bump();
  // Shell::close() asks for no redraw after this, so update() would not follow; search is told
  // here that it is closed.
  search_.update(searchData());
}

void OverlaysController::openSearch() {
  searchOpen_ = true;
  quickAddOpen_ = shortcutsOpen_ = false;
  version_.bump();
  shell_.changed();
}

void OverlaysController::openQuickAdd() {
  quickAddOpen_ = true;
  searchOpen_ = shortcutsOpen_ = false;
  version_.bump();
  shell_.changed();
}

void OverlaysController::openShortcuts() {
  shortcutsOpen_ = true;
  searchOpen_ = quickAddOpen_ = false;
  version_.bump();
  shell_.changed();
}

// Asks for no redraw itself: Shell::quickAddSettled() calls changed() right after it.
void OverlaysController::restoreQuickAdd(const std::string& line, const std::string& message) {
  quickAdd_.restore(line, message);
  quickAddOpen_ = true;
  searchOpen_ = shortcutsOpen_ = false;
  version_.bump();
}

void OverlaysController::openEventFromSearch(const std::string& eventId) {
  searchOpen_ = false;
  version_.bump();
  shell_.changed();
  // The shell fetches the event first and moves to the agenda only once the record arrives, so
  // search is already closed during the wait and stays closed if no record comes.
  openEvent_(eventId);
}

screens::QuickAddOverlay::Data OverlaysController::quickAddData() {
  return {.open = quickAddOpen_,
          .calendars = shell_.entities().calendar,
          .timeZone = shell_.timeZone(),
          .displayZone = shell_.systemZone()};
}

screens::SearchOverlay::Data OverlaysController::searchData() {
  return {.open = searchOpen_,
          .calendars = shell_.entities().calendar,
          .timeZone = shell_.timeZone(),
          .displayZone = shell_.systemZone()};
}

}  // namespace elvane::app

