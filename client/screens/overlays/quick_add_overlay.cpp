/*
 * Holds the typed line and the preview worked out from it. Keystrokes, new inputs from update()
 * and restore() all lead to workOutPreview(), while view() only draws what is stored. Enter hands
 * the trimmed line to the shell, which may later give it back through restore(). Whether the
 * overlay is open is the shell's to decide, so close() only asks for it.
 */
#include "client/screens/overlays/quick_add_overlay.h"

#include <utility>

#include "client/core/instant.h"
#include "client/core/records.h"
#include "client/screens/locale_format.h"
#include "client/screens/overlays/overlay_frame.h"

namespace elvane::screens {
namespace {

using ui::el;
using ui::Node;

constexpr const char* kPlaceholder =
    "dentist next Tue 3pm @Family  \xC2\xB7  Request PTO before \"Doctor\"";
constexpr const char* kDash = "\xE2\x80\x94";

Node row(const char* label, std::string value) {
  return ui::fragment().add({el("dt").text(label), el("dd").text(std::move(value))});
}

// The time the server's block of the item will take on its calendar: the due time and the
// block's 30 minutes, or the due day as a whole.
constexpr std::int64_t kBlockLength = 30 * 60'000;
std::string blockText(const nl::TimeValue& due, const std::string& zone) {
  if (due.date) {
    Json day = due.toJson();
    return formatDue(&day, zone) + ", all day";
  }
  std::optional<std::int64_t> start = parseInstant(due.dateTime.value_or(""));
  if (!start) return kDash;
  // Only the start carries a date. A block from 11:45 PM ends 1,800,000 ms later and reads "…
  // 11:45 PM – 12:15 AM", without naming the next day.
  return formatWhen(*due.dateTime, zone) + " \xE2\x80\x93 " + formatHourAndMinute(*start + kBlockLength, zone);
}

}  // namespace

QuickAddOverlay::QuickAddOverlay(Actions actions) : actions_(std::move(actions)) {
  // Filled in here so that workOutPreview() can call now without a check; the other two actions
  // are tested where they are called.
  if (!actions_.now) actions_.now = [] { return unixMillisNow(); };
}

void QuickAddOverlay::update(const Data& data) {
  std::vector<nl::CalendarCandidate> calendars = calendarCandidates(data.calendars);
  // Must be compared before inputs_ is replaced. The comparison uses ids and names, so a change to
  // another part of a calendar record does not parse the line again.
  bool moved = calendars != inputs_.calendars || data.timeZone != inputs_.timeZone;
  inputs_ = {data.calendars, std::move(calendars), data.timeZone};
  if (moved) workOutPreview();
}

// The preview of the line as it stands, when the trimmed line is not empty.
void QuickAddOverlay::workOutPreview() {
  if (trimLine(line_).empty()) {
    preview_.reset();
    return;
  }
  preview_ = previewQuickAdd(line_, inputs_.records, actions_.now(), inputs_.timeZone);
}

Node QuickAddOverlay::view(const Data& data) {
  if (!data.open) return ui::fragment();
  Node box = overlayBox("Quick add");
  if (answeredInput_) box.attr("data-answers", std::to_string(answeredInput_));
  box.add(field());
  if (refusal_) box.add(el("p").cls("warn").role("alert").text(*refusal_));
  if (preview_) box.add({marks(preview_->parse), previewList(*preview_, data)});
  return overlayBackdrop(std::move(box), [this] { close(); });
}

Node QuickAddOverlay::field() {
  return overlayField("Quick add", kPlaceholder, line_)
      .setValue(line_, lineRevision_)
      .on(ui::EventKind::Input,
          [this](const ui::PageEvent& event) {
            // An input event that leaves the text as it was keeps the alert; only a real change
            // withdraws it.
            if (event.value != line_) refusal_.reset();
            line_ = event.value;
            workOutPreview();
            answeredInput_ = event.probe;  // the render that follows answers it
          })
      .onKeyDown([this](const ui::PageEvent& event) { onKey(event); });
}

// The line as the parser read it, each phrase marked by what it became.
Node QuickAddOverlay::marks(const nl::QuickAddResult& parse) const {
  Node line = el("p").cls("qa-marks");
  for (PhraseMark& mark : phraseMarks(parse)) {
    if (mark.kind.empty()) {
      line.text(std::move(mark.text));
      continue;
    }
    // Built before mark.text is moved into the node. The name is trimmed, while the visible text
    // keeps its blanks so that the line reads as typed.
    std::string name = mark.kind + ": " + trimLine(mark.text);
    line.add(el("mark").cls("mk").cls(mark.kind).label(name).attr("title", mark.kind).text(std::move(mark.text)));
  }
  return line;
}

Node QuickAddOverlay::previewList(const QuickAddPreview& preview, const Data& data) const {
  const nl::QuickAddResult& parse = preview.parse;
  Node list = el("dl").cls("qa-preview");
  list.add(row("Title", parse.title.empty() ? kDash : parse.title));
  std::optional<Json> due = parse.due ? std::optional<Json>(parse.due->toJson()) : std::nullopt;
  list.add(row("Due", formatDue(due ? &*due : nullptr, data.displayZone)));
  if (preview.calendar) list.add(row("Calendar", textOr(*preview.calendar, "name")));
  if (parse.recurrence) {
    bool afterCompletion = parse.recurrence->kind == "after-completion";
    list.add(row("Repeats", afterCompletion ? "after completion" : parse.rrule.value_or(parse.recurrence->rrule)));
  }
  // Needs both a resolved calendar and a due time; without either one there is no block to show.
  if (preview.calendar && parse.due) list.add(row("Calendar block", blockText(*parse.due, data.displayZone)));
  for (const std::string& warning : preview.warnings) list.add(el("dd").cls("warn").text(warning));
  return list;
}

void QuickAddOverlay::onKey(const ui::PageEvent& event) {
  if (event.key == "Escape") {
    close();
    return;
  }
  if (event.key != "Enter") return;
  // The event's own value is taken, so Enter commits what the field holds at that moment.
  line_ = event.value;
  std::string line = trimLine(line_);
  if (line.empty()) return;
  // All state is cleared before the callbacks run. Were onCommit to call restore() at once, it
  // would find an empty line and could put the refused one back.
  line_.clear();
  refusal_.reset();
  preview_.reset();
  close();
  if (actions_.onCommit) actions_.onCommit(std::move(line));
}

// A line typed since is never written over: the refused one is then named in the alert.
void QuickAddOverlay::restore(std::string line, std::string message) {
  // A draft of nothing but white space counts as empty and is replaced.
  if (!trimLine(line_).empty()) {
    refusal_ = "Not added: \xE2\x80\x9C" + line + "\xE2\x80\x9D \xE2\x80\x94 " + message;
    return;
  }
  line_ = std::move(line);
  refusal_ = std::move(message);
  // Tells setValue() that this text comes from the overlay and not from typing.
  ++lineRevision_;
  workOutPreview();
}

void QuickAddOverlay::close() {
  if (actions_.onClose) actions_.onClose();
}

}  // namespace elvane::screens
