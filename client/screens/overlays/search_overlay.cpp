#include "client/screens/overlays/search_overlay.h"

#include <string>
#include <string_view>
#include <utility>

#include "client/core/instant.h"
#include "client/core/records.h"
#include "client/nl/engine_error.h"
#include "client/nl/query.h"
#include "client/screens/locale_format.h"
#include "client/screens/overlays/overlay_frame.h"
#include "client/screens/overlays/quick_add_preview.h"

namespace elvane::screens {
namespace {

using ui::el;
using ui::Node;

constexpr const char* kPlaceholder =
    "Search \xC2\xB7 what's on @Kids this week \xC2\xB7 find 1h free on Family+Work Thursday";

Node mutedRow(std::string text) { return el("li").cls("mut").text(std::move(text)); }

std::string hitKey(const Json& hit) { return "hit-" + textOr(hit, "type") + "-" + recordId(hit); }
std::string eventKey(const Json& event) { return "event-" + recordId(event); }
std::string slotKey(const nl::FreeSlot& slot) { return "slot-" + slot.start; }

// The time at the end of a hit's row: an event's start, else the due instant,
// else the due date as written, else nothing.
std::optional<std::string> hitTime(const Json& hit, const std::string& displayZone) {
  if (textOr(hit, "type") == "event") {
    if (auto start = textField(hit, "start_at")) return formatWhen(*start, displayZone);
  }
  if (auto due = textField(hit, "due_at")) return formatWhen(*due, displayZone);
  return textField(hit, "due_date");
}

}  // namespace

SearchOverlay::SearchOverlay(EventLoop& loop, Actions actions) : loop_(loop), actions_(std::move(actions)) {
  if (!actions_.now) actions_.now = [] { return unixMillisNow(); };
}

SearchOverlay::~SearchOverlay() { clear(); }

void SearchOverlay::update(const Data& data) {
  if (!data.open) {
    // Closed, by the overlay or by the shell: the text and the answer go.
    if (wasOpen_) clear();
    wasOpen_ = false;
    return;
  }
  std::vector<nl::CalendarCandidate> calendars = calendarCandidates(data.calendars);
  bool inputsMoved = calendars != calendars_ || data.timeZone != timeZone_;
  calendars_ = std::move(calendars);
  timeZone_ = data.timeZone;
  if (wasOpen_ && inputsMoved) changed(0);
  wasOpen_ = true;
}

Node SearchOverlay::view(const Data& data) {
  if (!data.open) return ui::fragment();
  // Up and Down walk from the field through the rows that take the focus.
  Node box = overlayBox("Search").attr("data-rows", "input, li[tabindex]");
  if (answeredInput_) {
    box.attr("data-answers", std::to_string(answeredInput_));
    box.attr("data-waited", std::to_string(std::chrono::duration<double, std::milli>(waited_).count()));
  }
  box.add(field());
  if (answer_) box.add(answer(*answer_, data));
  return overlayBackdrop(std::move(box), [this] { close(); });
}

Node SearchOverlay::field() {
  return overlayField("Search", kPlaceholder, text_)
      .on(ui::EventKind::Input,
          [this](const ui::PageEvent& event) {
            text_ = event.value;
            changed(event.probe);
          })
      .onKeyDown([this](const ui::PageEvent& event) {
        if (event.key == "Escape") close();
      });
}

// A change of the text, the calendars or the zone: a blank text clears the
// answer at once, any other asks after the pause (restarted by every change).
void SearchOverlay::changed(std::uint64_t probe) {
  if (pause_) loop_.cancelTimer(pause_);
  pause_ = 0;
  pendingInput_ = {probe, Clock::now()};
  if (trimLine(text_).empty()) {
    answer_.reset();
    return;
  }
  pause_ = loop_.startTimer(kPause, guard_.wrap([this] {
    pause_ = 0;
    ask();
  }));
}

void SearchOverlay::ask() {
  std::uint64_t asked = ++counter_;
  // For the latency probe: the pause, and then the time the answer takes.
  Clock::time_point askedAt = Clock::now();
  ProbedInput input = pendingInput_;
  Clock::duration paused = askedAt - input.at;
  auto show = guard_.wrap([this, asked, askedAt, input, paused](std::optional<nl::QueryAnswer> answer) {
    if (asked != counter_ || !answer) return;  // a later question is under way, or no answer at all
    answer_ = std::move(answer);
    answeredInput_ = input.probe;
    waited_ = paused + (Clock::now() - askedAt);
    if (actions_.onAnswer) actions_.onAnswer();
  });
  Result<nl::ParsedQuery> parsed = nl::attempt(
      [&] { return nl::parseQuery(trimLine(text_), {formatUtcInstant(actions_.now()), timeZone_, calendars_}); });
  if (!parsed) {
    nl::QueryAnswer failed;
    failed.kind = "error";
    failed.message = parsed.error().message;
    show(std::move(failed));
    return;
  }
  if (actions_.runQuery) request_ = actions_.runQuery(parsed->query, timeZone_, std::move(show));
}

// Forgets the text and the answer; nothing asked so far is shown any more.
void SearchOverlay::clear() {
  if (pause_) loop_.cancelTimer(pause_);
  pause_ = 0;
  request_.cancel();
  guard_.revoke();
  text_.clear();
  answer_.reset();
  answeredInput_ = 0;
  rows_ = ui::ListWindow();
}

void SearchOverlay::close() {
  clear();
  if (actions_.onClose) actions_.onClose();
}

Node SearchOverlay::answer(const nl::QueryAnswer& answer, const Data& data) {
  if (answer.kind == "error") return el("p").cls("warn").role("alert").text(answer.message);
  Node list = el("ul").cls("results");
  // The answer's rows, those in view drawn through the window.
  auto addRows = [&](const auto& items, auto rowOf, auto keyOf) {
    rows_.addRows(
        list, items.size(), [&](std::size_t i) { return rowOf(items[i]); },
        [&](std::size_t i, std::string_view key) { return key == keyOf(items[i]); });
  };
  if (answer.kind == "text") {
    if (answer.hits.empty()) list.add(mutedRow("No matches."));
    addRows(answer.hits, [&](const Json& hit) { return hitRow(hit, data); }, hitKey);
  } else if (answer.kind == "agenda") {
    list.add(mutedRow(answer.label));
    if (answer.events.empty()) list.add(mutedRow("Nothing."));
    addRows(answer.events, [&](const Json& event) { return eventRow(event, data); }, eventKey);
  } else {
    list.add(mutedRow(answer.label));
    if (answer.slots.empty()) list.add(mutedRow("No free slot."));
    addRows(answer.slots, [&](const nl::FreeSlot& slot) { return slotRow(slot, data); }, slotKey);
  }
  // The list scrolls in a box of its own, below the field.
  return el("div").cls("qa-results").add(std::move(list));
}

Node SearchOverlay::hitRow(const Json& hit, const Data& data) {
  Node row = el("li").key(hitKey(hit)).add({
      el("span").cls("tag").text(textOr(hit, "type")),
      el("span").cls("title").add(ui::isolated(textOr(hit, "title"))),
  });
  if (auto when = hitTime(hit, data.displayZone)) row.add(el("time").text(*when));
  bool isEvent = textOr(hit, "type") == "event";
  return focusable(std::move(row), isEvent ? std::optional<std::string>(recordId(hit)) : std::nullopt);
}

Node SearchOverlay::eventRow(const Json& event, const Data& data) {
  Node row = el("li").key(eventKey(event)).add(el("span").cls("title").add(ui::isolated(textOr(event, "title"))));
  if (auto start = textField(event, "start_at")) row.add(el("time").text(formatWhen(*start, data.displayZone)));
  return focusable(std::move(row), recordId(event));
}

Node SearchOverlay::slotRow(const nl::FreeSlot& slot, const Data& data) {
  std::string end;
  if (auto ms = parseInstant(slot.end)) end = formatHourAndMinute(*ms, data.displayZone);
  return el("li").key(slotKey(slot)).add(
      el("span").text(formatWhen(slot.start, data.displayZone) + " \xE2\x80\x93 " + end));
}

// A row that takes the focus; Escape on it closes the overlay, and a row of an
// event opens it on a click or Enter.
Node SearchOverlay::focusable(Node row, std::optional<std::string> eventId) {
  row.attr("tabindex", "0");
  if (eventId) {
    row.onClick([this, id = *eventId] { openEvent(id); });
  }
  return std::move(row).onKeyDown([this, eventId](const ui::PageEvent& event) {
    if (event.key == "Escape") close();
    if (event.key == "Enter" && eventId) openEvent(*eventId);
  });
}

void SearchOverlay::openEvent(const std::string& eventId) {
  if (actions_.onOpenEvent) actions_.onOpenEvent(eventId);
}

}  // namespace elvane::screens
