// QuickAddOverlay: the box that turns one typed line into an item, showing
// while the user types exactly what the line will create.
//
// One overlay lives as long as the shell (a member, never destroyed inside one
// of its own handlers); the shell draws it on every render and owns whether it
// is open:
//
//   QuickAddOverlay quickAdd_{{.onClose = [this] { quickAddOpen_ = false; },
//                              .onCommit = [this](std::string line) { commitQuickAdd(line); }}};
//   QuickAddOverlay::Data data{.open = quickAddOpen_, .calendars = entities.calendar,
//                              .timeZone = timeZone_};
//   quickAdd_.update(data);                     // after every change of the shell's state
//   app.add(quickAdd_.view(data));
//
// While closed nothing is drawn. Open, a backdrop covers the window (a dialog
// labelled "Quick add"); a click on the backdrop closes it, a click inside the
// box does not. The box holds the field, focused when the overlay opens, and
// below it, while the trimmed line is not empty:
//   - the line once more, each phrase the parser read marked by its kind
//     (class "mk" and the kind, named "<kind>: <text>");
//   - the preview list: "Title" (the title, or "—"), "Due" (formatDue),
//     "Calendar" (only when the mention resolved), "Repeats" (the rule, or
//     "after completion"; only with a recurrence), then each warning of the
//     preview in the value column, in the warning colour.
// The preview is worked out again only when the line, the calendars (their
// ids and names) or the zone change, within the keystroke that changed it.
//
// Under the host's latency probe the box carries data-answers with the
// number of the input whose line it shows.
//
// Enter commits: with a trimmed line that is not empty, the line is cleared,
// onClose runs and then onCommit with the trimmed line; warnings never stop a
// commit, and a blank line does nothing. Escape and the backdrop close with
// the line kept: reopening shows it and its preview again.
//
// A committed line the server refused comes back through restore(): the
// field holds it again with its preview, and under the field an alert says
// why, until the line is changed. A line typed since is kept; the alert then
// names the refused one: "Not added: “dentist 31 feb” — <message>".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/record_map.h"
#include "client/nl/calendar_refs.h"
#include "client/screens/overlays/quick_add_preview.h"
#include "client/ui/view.h"

namespace elvane::screens {

class QuickAddOverlay {
 public:
  struct Actions {  // fixed for the overlay's life
    std::function<void()> onClose;
    std::function<void(std::string line)> onCommit;  // the trimmed line
    // The current Unix time in milliseconds; the system clock when not set.
    std::function<std::int64_t()> now = nullptr;
  };
  struct Data {  // handed in on every render
    bool open = false;
    RecordMap calendars;
    std::string timeZone;         // the user's zone: the line is read in it
    std::string displayZone = "";  // the computer's zone, that dates are shown in ("" asks the system)
  };

  explicit QuickAddOverlay(Actions actions);
  QuickAddOverlay(const QuickAddOverlay&) = delete;
  QuickAddOverlay& operator=(const QuickAddOverlay&) = delete;

  // Takes in the shell's inputs; the shell calls it whenever they may have
  // changed, before it draws. New calendars (ids or names) or a new zone work
  // the preview out again.
  void update(const Data& data);

  // Draws the overlay; changes nothing.
  ui::Node view(const Data& data);

  // The line as typed so far (kept across a close).
  const std::string& line() const { return line_; }

  // Puts a refused line back into the field, with the server's message.
  void restore(std::string line, std::string message);

 private:
  void workOutPreview();
  ui::Node field();
  ui::Node marks(const nl::QuickAddResult& parse) const;
  ui::Node previewList(const QuickAddPreview& preview, const Data& data) const;
  void onKey(const ui::PageEvent& event);
  void close();

  Actions actions_;
  std::string line_;
  std::optional<std::string> refusal_;  // why the server refused line_, until it changes
  std::uint64_t lineRevision_ = 0;      // raised when restore() writes over the field
  struct Inputs {
    RecordMap records;
    std::vector<nl::CalendarCandidate> calendars;  // {id, name} of records
    std::string timeZone;
  } inputs_;
  std::optional<QuickAddPreview> preview_;  // of line_ in inputs_, when the trimmed line is not empty
  std::uint64_t answeredInput_ = 0;  // the latency probe's number of the last input
};

}  // namespace elvane::screens
