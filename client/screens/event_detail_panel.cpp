/*
 * Shows one event beside the agenda data it is given and lets the user edit, delete, annotate it
 * or attach a task to it. The caller passes the data to update first, which creates or refreshes
 * the per-event state in local_, and then to view, which draws from both and returns an empty
 * fragment without that state. Handlers write into local_ and send requests through actions_;
 * answers come back through answer, which clears the busy flag and sets or clears the error line.
 * Closing drops local_, so the handlers test it before they use it.
 */
#include "client/screens/event_detail_panel.h"

#include <cstdio>
#include <utility>

#include "client/core/records.h"
#include "client/nl/recurrence_words.h"
#include "client/nl/zoned_time.h"
#include "client/screens/calendars_view.h"
#include "client/screens/date_time_field.h"
#include "client/screens/lead_time.h"
#include "client/screens/locale_format.h"
#include "client/screens/server_address.h"

namespace elvane::screens {
namespace {

using ui::el;
using ui::Node;

// An option of a select box: value is what goes out with the request, label is what the user
// reads.
struct Choice {
  const char* value;
  const char* label;
};

// The values are ISO 8601 durations in days, so a week is "P7D". Local::leadTime starts as one of
// them; a value not listed here would leave no option marked as selected.
constexpr Choice kLeadTimes[] = {
    {"P1D", "1 day"}, {"P3D", "3 days"}, {"P7D", "1 week"}, {"P14D", "2 weeks"}, {"P30D", "30 days"}};
constexpr Choice kNags[] = {{"default", "Default nags"}, {"daily-until-done", "Daily until done"}};

// One scope under two wordings, since the edit form and the delete row label the same value
// differently. startFor and confirmDelete use the values "this" and "all" by name.
struct ScopeChoice {
  const char* value;
  const char* editLabel;
  const char* deleteLabel;
};
constexpr ScopeChoice kScopes[] = {{"this", "This event only", "This event only"},
                                   {"following", "This and following", "This and following"},
                                   {"all", "All events in the series", "All events"}};

// An event of a series: an occurrence (series_id) or a recurring master (recurrence).
bool isSeries(RecordValue event) { return hasField(event, "series_id") || hasField(event, "recurrence"); }

// Notes sit under the event's overlay object, not among its own fields. The notes area also
// compares against this text to see whether anything changed.
std::string notesOf(RecordValue event) {
  RecordValue notes = pathField(event, {"overlay", "notes"});
  return std::string(notes.text());
}

// How an event of a series repeats, in words: from the rule its occurrences carry
// (`rrule`), else from a recurring event's own `recurrence` (a rule, or a list
// of iCalendar lines of which the RRULE counts).
std::string repeatsInWords(RecordValue event) {
  // The sources are tried in order and the first non-empty one wins. In a list such as an EXDATE
  // line followed by "RRULE:FREQ=DAILY", the first line fails the prefix test and the second is
  // taken whole, prefix included; later RRULE lines are ignored because rule is no longer empty.
  std::string rule = textOr(event, "rrule");
  if (rule.empty()) rule = textOr(event, "recurrence");
  for (RecordValue line : arrayField(event, "recurrence")) {
    if (rule.empty() && line.text().rfind("RRULE:", 0) == 0) rule = std::string(line.text());
  }
  // A rule that cannot be put into words still tells the user that the event repeats.
  return nl::describeRecurrence(rule).value_or("Repeats");
}

// Why Elvane may not change the event, or nothing when it may (or the calendar is not known yet).
std::optional<std::string_view> readOnlyReason(const Record& calendar) {
  if (!calendar) return std::nullopt;
  // The provider's lock is tested before the user's own switch, because advice to enable writing
  // would be no use for a calendar whose switch is disabled.
  if (writeLocked(*calendar)) return "its provider allows reading only.";
  if (!boolOr(*calendar, "writable", false)) return "enable writing in Calendars.";
  return std::nullopt;
}

// The day after the date text ("YYYY-MM-DD") moved by days, or "" when it does not read.
std::string datePlusDays(const std::string& date, int days) {
  int year, month, day;
  // The date is checked before the day arithmetic. Going through a day count carries over month
  // ends: "2027-03-31" plus 1 gives "2027-04-01".
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3 || !isValidDate(year, month, day))
    return "";
  return formatIsoDate(civilFromDays(daysFromCivil(year, month, day) + days));
}

// When the event is, in the zone: "Mon, Mar 10, 10:00 AM – 11:00 AM" (the end's
// date too when it falls on another day); an all-day event "Fri, Mar 14, all day",
// or its first and last days when it takes several: "Sat, Mar 15 – Sun, Mar 16".
std::string whenText(RecordValue event, const std::string& zone) {
  std::string startText = textOr(event, "start_at");
  std::optional<std::int64_t> start = parseInstant(startText);
  std::optional<std::int64_t> end = parseInstant(textOr(event, "end_at"));
  std::string firstDay = textOr(event, "start_date");
  if (boolOr(event, "all_day", false) && !firstDay.empty()) {
    Json first = {{"date", firstDay}};
    // Half a day is added so that the division rounds to the nearest day, since a clock change
    // makes a local day 23 or 25 hours long. Two days of 47 hours give (47 + 12) / 24 = 2, and one
    // of 25 hours gives 37 / 24 = 1. Without both instants the event counts as one day.
    std::int64_t days = start && end ? (*end - *start + kMillisPerDay / 2) / kMillisPerDay : 1;
    if (days <= 1) return formatDue(&first, zone) + ", all day";
    // The end instant is exclusive, so the last day is days - 1 after the first: two days from
    // March 15 end on March 16.
    Json last = {{"date", datePlusDays(firstDay, static_cast<int>(days - 1))}};
    return formatDue(&first, zone) + " \xE2\x80\x93 " + formatDue(&last, zone);
  }
  // An all-day event without a start_date also arrives here and is then shown by its instants.
  if (!start) return "";
  std::string text = formatWhen(startText, zone);
  if (!end || *end <= *start) return text;
  // Two instants share a day when their local midnights are equal. An end at exactly midnight
  // belongs to the next day, so 10 PM to midnight shows the end with its date.
  bool sameDay = localMidnight(*start, zone) == localMidnight(*end, zone);
  return text + " \xE2\x80\x93 " + (sameDay ? formatHourAndMinute(*end, zone) : formatWhen(textOr(event, "end_at"), zone));
}

// An unknown or empty name falls back to the system's zone; the result is empty only when that is
// not found either, so callers still have to test it.
std::optional<nl::TimeZone> zoneNamed(const std::string& name) {
  if (auto zone = nl::TimeZone::find(name)) return zone;
  return nl::TimeZone::find(systemTimeZone());
}

// "YYYY-MM-DDTHH:mm": the instant's wall-clock time in the zone, as a date-and-time field shows it.
std::string wallClockText(std::optional<std::int64_t> instant, const std::string& zone) {
  std::optional<nl::TimeZone> tz = zoneNamed(zone);
  if (!instant || !tz) return "";
  CivilDateTime t = nl::ZonedDateTime(*instant, *tz).local();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

// Reads exactly count decimal digits from at. On failure out may hold a partial number, so it must
// be used only after a true result.
bool readNumber(const std::string& text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// The instant a date-and-time field's text ("YYYY-MM-DDTHH:mm", seconds allowed) names in the zone.
std::optional<std::int64_t> readWallClock(const std::string& text, const std::string& zone) {
  int year, month, day, hour, minute, second = 0;
  // The length is tested first, which keeps the fixed positions below within the text. The
  // 16-character form has no seconds and leaves second at 0.
  bool shaped = (text.size() == 16 || (text.size() == 19 && text[16] == ':')) && readNumber(text, 0, 4, year) &&
                text[4] == '-' && readNumber(text, 5, 2, month) && text[7] == '-' && readNumber(text, 8, 2, day) &&
                text[10] == 'T' && readNumber(text, 11, 2, hour) && text[13] == ':' &&
                readNumber(text, 14, 2, minute) && (text.size() == 16 || readNumber(text, 17, 2, second));
  // The test of shaped has to come first: when it is false some of the numbers may never have been
  // set, and the short circuit keeps them from being read.
  if (!shaped || !nl::isValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::optional<nl::TimeZone> tz = zoneNamed(zone);
  if (!tz) return std::nullopt;
  // A conversion that fails comes back as a Result without a value, and the text then counts as
  // unreadable.
  Result<std::int64_t> ms =
      nl::attempt([&] { return nl::zonedFromFields(year, month, day, hour, minute, second, *tz).epochMillis(); });
  if (!ms) return std::nullopt;
  return *ms;
}

// A date-and-time field's text for the instant: its wall clock in the zone, as the locale writes it.
std::string fieldText(std::optional<std::int64_t> instant, const std::string& zone) {
  std::string wallClock = wallClockText(instant, zone);
  return wallClock.empty() ? "" : formatDateTimeField(wallClock);
}

// The instant a date-and-time field's typed text names in the zone.
std::optional<std::int64_t> readField(const std::string& typed, const std::string& zone) {
  // Reading takes two steps: the locale's text becomes zoneless wall-clock text, and only then
  // does the zone turn it into an instant. In en_US "1/13/2027 9:30 am" first becomes
  // "2027-01-13T09:30".
  std::optional<std::string> wallClock = readDateTimeField(typed);
  if (!wallClock) return std::nullopt;
  return readWallClock(*wallClock, zone);
}

// Builds a labelled select with the option equal to current marked. onPick is called without a
// test, so it must be set.
Node choice(const char* label, const std::string& current, std::vector<std::pair<std::string, std::string>> options,
            std::function<void(const std::string&)> onPick) {
  Node select = el("select").label(label).onChange([onPick = std::move(onPick)](const ui::PageEvent& e) {
    onPick(e.value);
  });
  for (auto& [value, words] : options) {
    select.add(el("option").attr("value", value).flag("selected", value == current).text(words));
  }
  return select;
}

// A field of the edit form under its visible name (the field keeps its own accessibility label).
Node labelled(const char* words, Node field) {
  return el("label").add({el("span").text(words), std::move(field)});
}

}  // namespace

// What the user has typed, opened or set going for one event. startFor makes a new one for each
// event shown and close destroys it, so nothing typed for one event carries over to the next.
struct EventDetailPanel::Local {
  // Stays set while a read-only calendar hides the form, so the form returns with its text if the
  // calendar becomes writable again.
  bool editing = false;
  std::string title;
  std::string location;
  std::string start;  // the fields' text: the locale's date and time in formZone, or as typed
  std::string end;
  std::optional<std::int64_t> startRead;  // the last instant the start field read as
  std::string formZone;         // the zone start and end were worked out in
  bool timesTouched = false;    // the user changed start or end
  std::uint64_t timesRevision = 0;  // raised when start or end is written over what the fields show
  // Shared by the edit form and the delete row: a scope picked in one is preselected in the other.
  std::string scope;
  std::string notes;
  // Set by a refused request or an unreadable time, and cleared by the next request that succeeds,
  // whichever it was.
  std::optional<std::string> error;
  bool confirming = false;
  // Set from the moment an edit is sent until it is answered; save does nothing meanwhile.
  bool saving = false;
  bool deleting = false;
  std::string attachTitle;
  std::uint64_t attachRevision = 0;  // raised when the title field is emptied after an attach
  // This default and the nag below it must be among the values of kLeadTimes and kNags to show as
  // selected.
  std::string leadTime = "P7D";
  std::string nag = "default";
};

EventDetailPanel::EventDetailPanel(Actions actions) : actions_(std::move(actions)) {}

// Defined here because destroying local_ needs the complete Local, which only this file has.
EventDetailPanel::~EventDetailPanel() = default;

// Takes back a pending delete confirmation and leaves the edit form and the typed text as they
// are.
void EventDetailPanel::disarm() {
  if (local_) local_->confirming = false;
}

// Resets the panel without telling the owner; the handlers that close it call onClose themselves
// afterwards. Answers still under way are revoked first, as the state they would write to goes
// away here.
void EventDetailPanel::close() {
  answers_.revoke();
  eventId_.clear();
  local_.reset();
  focusRequests_ = 0;
}

// Answers meant for the previous event are revoked before its state is replaced, so they cannot
// land on the new one.
void EventDetailPanel::startFor(RecordValue event, const std::string& timeZone) {
  answers_.revoke();
  eventId_ = recordId(event);
  local_ = std::make_unique<Local>();
  Local& l = *local_;
  l.title = textOr(event, "title");
  l.location = textOr(event, "location");
  // The baseline from which moveStart measures how far the start has moved.
  l.startRead = parseInstant(textOr(event, "start_at"));
  l.start = fieldText(l.startRead, timeZone);
  l.end = fieldText(parseInstant(textOr(event, "end_at")), timeZone);
  l.formZone = timeZone;
  // One occurrence defaults to itself. A recurring master has no series_id and defaults to "all",
  // as does a single event, for which no scope box is shown.
  l.scope = hasField(event, "series_id") ? "this" : "all";
  l.notes = notesOf(event);
}

// The user's zone arrived after the panel opened: untouched times are worked out again in it.
void EventDetailPanel::followZone(RecordValue event, const std::string& timeZone) {
  Local& l = *local_;
  // Typed times are left alone, since working them out again would overwrite the user's text;
  // formZone then keeps naming the zone they were filled in with. startRead is an instant and
  // needs no change in either case. local_ must be set.
  if (l.formZone == timeZone || l.timesTouched) return;
  l.start = fieldText(parseInstant(textOr(event, "start_at")), timeZone);
  l.end = fieldText(parseInstant(textOr(event, "end_at")), timeZone);
  l.formZone = timeZone;
  ++l.timesRevision;
}

void EventDetailPanel::update(const Data& data) {
  if (!data.event) return;
  RecordValue event = *data.event;
  // The same event arriving with new data keeps its Local, so a store update does not wipe what is
  // being typed. Only another id, or a panel with no state, starts afresh.
  if (!local_ || recordId(event) != eventId_) startFor(event, data.timeZone);
  followZone(event, data.timeZone);
}

Node EventDetailPanel::view(const Data& data) {
  if (!data.event || !local_) return ui::fragment();
  // A calendar that turned read-only hides the form; the summary says why.
  bool editing = local_->editing && !readOnlyReason(data.calendar);

  Node panel = el("aside").cls("detail").label("Event detail").onKeyDown([this](const ui::PageEvent& e) {
    if (e.key == "Escape") stepBack();
  });
  // The close button.
  panel.add(el("button")
                .cls("close")
                .attr("type", "button")
                .label("Close")
                .onClick([this] {
                  // The state is dropped before the owner is told, so onClose finds the panel
                  // already closed.
                  close();
                  if (actions_.onClose) actions_.onClose();
                })
                .text("\xC3\x97"));
  // The event, or the form in its place.
  panel.add(editing ? editForm(data) : summary(data));
  panel.add(fromTask(data));
  // The error line.
  if (local_->error) panel.add(el("p").cls("warn").role("alert").text(*local_->error));
  // Notes, what depends on the event, attaching a task.
  panel.add(notes(data));
  panel.add(dependencies(data));
  panel.add(attachForm(data));
  return panel;
}

Node EventDetailPanel::summary(const Data& data) {
  RecordValue event = *data.event;
  Node block = ui::fragment();
  Node heading = el("h2");
  // The count is part of the key, so another request for focus yields a heading with a new key and
  // not the one already focused. A tabindex of -1 lets the heading take focus without joining the
  // tab order.
  if (focusRequests_ > 0) {
    heading.key("heading-" + std::to_string(focusRequests_)).attr("tabindex", "-1").autofocus();
  }
  block.add(std::move(heading).add(ui::isolated(textOr(event, "title"))));
  block.add(calendarLine(data));
  Node when = el("p").cls("mut");
  // The summary tells the time in localZone while the form's fields use timeZone, so the two can
  // show different hours for the same event.
  std::string at = whenText(event, data.localZone);
  when.text(at);
  std::string location = textOr(event, "location");
  if (!location.empty()) when.add(ui::text(at.empty() ? "" : " \xC2\xB7 ")).add(ui::isolated(location));
  block.add(std::move(when));
  if (isSeries(event)) block.add(el("p").cls("mut").text(repeatsInWords(event)));
  std::string push = textOr(event, "push_state");
  if (push == "pending") block.add(el("p").cls("mut").text("Syncing to the calendar\xE2\x80\xA6"));
  // Either sign is enough for the warning: the event's own push state, or an issue passed in
  // beside it, whose text is then quoted after the colon.
  if (push == "failed" || data.writeIssue) {
    Node line = el("p").cls("warn").text("Couldn't save to the calendar provider");
    if (data.writeIssue) {
      line.text(": ").add(ui::isolated(*data.writeIssue));
    } else {
      line.text(".");
    }
    block.add(std::move(line).text(" See Accounts to retry."));
  }
  // A reason is given only for a calendar that is present, so the calendar can be dereferenced
  // here. Edit and Delete are left out in this case.
  if (std::optional<std::string_view> reason = readOnlyReason(data.calendar)) {
    block.add(el("p").cls("mut").add({ui::text("Read-only: "), ui::isolated(textOr(*data.calendar, "name")),
                                      ui::text(" \xE2\x80\x94 "), ui::text(std::string(*reason))}));
  } else {
    block.add(actionRow(data));
  }
  return block;
}

// The calendar's dot and name; nothing while the store does not know the calendar.
Node EventDetailPanel::calendarLine(const Data& data) const {
  if (!data.calendar) return ui::fragment();
  RecordValue calendar = *data.calendar;
  return el("p").cls("cal").add({calendarDot(calendar), ui::text(" "), ui::isolated(textOr(calendar, "name"))});
}

// Deleting takes two clicks. The first sets confirming, and the next drawing replaces Delete with
// the scope box (for a series), Confirm delete and Cancel.
Node EventDetailPanel::actionRow(const Data& data) {
  Local& l = *local_;
  Node row = el("div").cls("row");
  row.add(el("button").attr("type", "button").onClick([this] {
    if (local_) local_->editing = true;
  }).text("Edit"));
  if (!l.confirming) {
    row.add(el("button").attr("type", "button").onClick([this] {
      if (!local_) return;
      local_->confirming = true;
      // Tells the owner that a confirmation is now open here; disarm is the way to take it back
      // from outside.
      if (actions_.onArm) actions_.onArm();
    }).text("Delete"));
    return row;
  }
  if (isSeries(*data.event)) row.add(scopeChoice("Delete scope", true));
  row.add(el("button")
              .cls("danger")
              .attr("type", "button")
              .flag("disabled", l.deleting)
              .onClick([this, event = data.event] { confirmDelete(*event); })
              .text("Confirm delete"));
  row.add(el("button").attr("type", "button").onClick([this] {
    if (local_) local_->confirming = false;
  }).text("Cancel"));
  return row;
}

Node EventDetailPanel::scopeChoice(const char* label, bool forDelete) {
  std::vector<std::pair<std::string, std::string>> options;
  for (const ScopeChoice& s : kScopes) options.emplace_back(s.value, forDelete ? s.deleteLabel : s.editLabel);
  return choice(label, local_->scope, std::move(options), [this](const std::string& v) {
    if (local_) local_->scope = v;
  });
}

Node EventDetailPanel::editForm(const Data& data) {
  Local& l = *local_;
  RecordValue event = *data.event;
  // Enter in a field saves what the fields hold; Escape steps back.
  auto keys = [this, event = data.event, zone = data.timeZone](void (*take)(Local&, const std::string&)) {
    return [this, event, zone, take](const ui::PageEvent& e) {
      if (!local_) return;
      if (e.key == "Escape") return stepBack();
      if (e.key != "Enter") return;
      take(*local_, e.value);
      save(*event, zone);
    };
  };
  Node form = el("div").cls("edit");
  form.add(labelled("Title", el("input")
                                 .attr("type", "text")
                                 .label("Event title")
                                 .value(l.title)
                                 .autofocus()
                                 .onInput([this](const std::string& v) {
                                   if (local_) local_->title = v;
                                 })
                                 .onKeyDown(keys([](Local& l, const std::string& v) { l.title = v; }))));
  form.add(labelled("Location", el("input")
                                    .attr("type", "text")
                                    .label("Location")
                                    .attr("placeholder", "Location")
                                    .value(l.location)
                                    .onInput([this](const std::string& v) {
                                      if (local_) local_->location = v;
                                    })
                                    .onKeyDown(keys([](Local& l, const std::string& v) { l.location = v; }))));
  // An all-day event gets no time fields, and save leaves its times out of the changes as well.
  if (!boolOr(event, "all_day", false)) {
    // The revision tells the field when l.start was written by the program and should replace what
    // is shown; typing alone does not raise it. Input goes through moveStart so that the end
    // follows.
    form.add(labelled("Starts", el("input")
                                    .attr("type", "text")
                                    .attr("autocomplete", "off")
                                    .label("Starts")
                                    .setValue(l.start, l.timesRevision)
                                    .onInput([this](const std::string& v) { moveStart(v); })
                                    .onKeyDown(keys([](Local& l, const std::string& v) { l.start = v; }))));
    form.add(labelled("Ends", el("input")
                                  .attr("type", "text")
                                  .attr("autocomplete", "off")
                                  .label("Ends")
                                  .setValue(l.end, l.timesRevision)
                                  .onInput([this](const std::string& v) {
                                    if (!local_) return;
                                    local_->end = v;
                                    local_->timesTouched = true;
                                  })
                                  .onKeyDown(keys([](Local& l, const std::string& v) { l.end = v; }))));
  }
  if (isSeries(event)) form.add(labelled("Apply to", scopeChoice("Apply to", false)));
  // This only greys out the button. Enter reaches save without it, so save tests the title again.
  bool blank = trimBlanks(l.title).empty();
  form.add(el("div").cls("row").add({
      el("button")
          .attr("type", "button")
          .flag("disabled", blank || l.saving)
          .onClick([this, event = data.event, zone = data.timeZone] { save(*event, zone); })
          .text("Save"),
      el("button").attr("type", "button").onClick([this] {
        // Only the form is hidden; the typed text stays in Local and is there again on the next
        // Edit.
        if (local_) local_->editing = false;
      }).text("Cancel"),
  }));
  return form;
}

void EventDetailPanel::stepBack() {
  if (!local_) return;
  // Escape goes back one level at a time: with the form or the delete confirmation open it closes
  // those, and only the next Escape closes the panel.
  if (local_->editing || local_->confirming) {
    local_->editing = false;
    local_->confirming = false;
    return;
  }
  close();
  if (actions_.onClose) actions_.onClose();
}

// Changing the start keeps the event's length: once the typed start reads, the
// end moves by as much as the start did since it last read.
void EventDetailPanel::moveStart(const std::string& start) {
  if (!local_) return;
  Local& l = *local_;
  l.start = start;
  l.timesTouched = true;
  std::optional<std::int64_t> next = readField(start, l.formZone);
  // A half-typed start moves nothing, and startRead keeps the last start that did read.
  if (!next) return;
  std::optional<std::int64_t> end = readField(l.end, l.formZone);
  // With 10:00 to 11:00, typing 13:00 moves the end by 3 hours to 14:00. If the text reads as
  // 01:00 on the way, the end goes to 02:00 and then by 12 hours to 14:00, because each step is
  // measured from the last start read. An end that does not read is left as typed.
  if (l.startRead && end) {
    l.end = fieldText(*end + (*next - *l.startRead), l.formZone);
    // Both time fields watch this number; the start is simply given back the text just typed.
    ++l.timesRevision;
  }
  l.startRead = next;
}

// Marks a request as under way and returns the callback for its outcome. busy names the flag in
// Local to hold meanwhile, or is null for a request that blocks nothing; with a flag given, local_
// must be set.
MutationDone<Result<void>> EventDetailPanel::answer(bool Local::*busy, std::function<void()> onSuccess) {
  if (busy != nullptr) local_.get()->*busy = true;
  return answers_.wrap([this, busy, onSuccess = std::move(onSuccess)](std::optional<Result<void>> result) {
    if (!local_) return;
    // Cleared before the outcome is looked at, so a refused or unanswered request can be sent
    // again.
    if (busy != nullptr) local_.get()->*busy = false;
    if (!result) return;  // no answer at all: nothing changes
    if (!*result) {
      local_->error = result->error().message;
      return;
    }
    local_->error.reset();
    // Has to come last: a successful delete closes the panel here and destroys Local, so nothing
    // after it may touch local_.
    if (onSuccess) onSuccess();
  });
}

void EventDetailPanel::save(RecordValue event, const std::string& timeZone) {
  if (!local_ || !actions_.onEdit) return;
  Local& l = *local_;
  if (trimBlanks(l.title).empty() || l.saving) return;
  // Title and location are sent whether or not they changed. Trimming serves only the blank test
  // above; the title goes out as typed.
  Json changes = {{"title", l.title}, {"location", l.location}};
  if (!boolOr(event, "all_day", false)) {
    std::optional<std::int64_t> start = readField(l.start, timeZone);
    std::optional<std::int64_t> end = readField(l.end, timeZone);
    // Nothing is sent when either time fails to read. If both fail the message names "Starts", and
    // its example is the event's stored start in the form the field accepts.
    if (!start || !end) {
      l.error = std::string(start ? "Ends" : "Starts") + ": type a date and time such as " +
                fieldText(parseInstant(textOr(event, "start_at")), timeZone) + ".";
      return;
    }
    // Instants are sent in UTC, so the receiver does not need to know the form's zone.
    changes["start_at"] = formatUtcInstant(*start);
    changes["end_at"] = formatUtcInstant(*end);
  }
  // The arguments are evaluated before the call, so saving is already set when onEdit runs. The
  // form closes only on success; a refusal leaves it open with its text under the error line.
  actions_.onEdit(std::move(changes), l.scope, answer(&Local::saving, [this] { local_->editing = false; }));
}

void EventDetailPanel::confirmDelete(RecordValue event) {
  if (!local_ || !actions_.onDelete || local_->deleting) return;
  // An event outside a series is deleted as "this", although its Local holds "all" from startFor.
  std::string scope = isSeries(event) ? local_->scope : "this";
  actions_.onDelete(std::move(scope), answer(&Local::deleting, [this] {
    close();
    if (actions_.onClose) actions_.onClose();
  }));
}

// Notes have no save button: typing only updates Local, and leaving the area sends the text. They
// do not depend on the calendar being writable.
Node EventDetailPanel::notes(const Data& data) {
  Node area = el("textarea")
                  .attr("rows", "3")
                  .label("Notes")
                  .text(local_->notes)
                  .onInput([this](const std::string& v) {
                    if (local_) local_->notes = v;
                  })
                  .onFocusOut([this, event = data.event](const std::string& v) {
                    if (!local_) return;
                    local_->notes = v;
                    // Compared with the record captured at drawing, so passing through the area
                    // without a change sends nothing.
                    if (v == notesOf(*event) || !actions_.onNotes) return;
                    actions_.onNotes(v, answer(nullptr, nullptr));
                  });
  return ui::fragment().add({el("h3").text("Notes (Elvane only)"), std::move(area)});
}

Node EventDetailPanel::fromTask(const Data& data) const {
  Record task = data.tasks.get(textOr(*data.event, "task_id"));
  // An event made from no task, or from one the store does not hold, gets no line.
  if (!task) return ui::fragment();
  std::string title = textOr(*task, "title");
  // Every status other than "open" counts as done, which ticks the box and disables it: a task can
  // be completed from here but not reopened.
  bool done = textOr(*task, "status") != "open";
  auto complete = actions_.onCompleteTask;
  return el("p").cls("from-task").add({
      el("input")
          .attr("type", "checkbox")
          .label("Complete " + title)
          .flag("checked", done)
          .flag("disabled", done)
          .onChange([complete, task](const ui::PageEvent& e) {
            if (e.checked && complete) complete(task);
          }),
      ui::text(" From task: "),
      ui::isolated(title),
  });
}

Node EventDetailPanel::dependencies(const Data& data) const {
  Node list = el("ul").cls("deplist");
  if (data.deps.empty()) list.add(el("li").cls("mut").text("Nothing attached."));
  for (const Record& dep : data.deps) {
    RecordValue d = *dep;
    if (textOr(d, "state") == "dismissed") continue;
    // The task may not be in the store; an ellipsis then stands in for its title and the lead time
    // is still shown.
    RecordValue task = data.tasks.find(textOr(d, "dependent_task_id"));
    std::string when = formatLeadTime(textOr(d, "lead_time")) + " before";
    // The due date is added only when the deadline reads as an instant.
    if (std::optional<std::int64_t> due = parseInstant(textOr(d, "deadline")))
      when += " \xC2\xB7 due " + formatShortDate(*due, data.timeZone);
    list.add(el("li").key("dep-" + recordId(d)).add({
        ui::isolated(task ? textOr(*task, "title") : "\xE2\x80\xA6"),
        ui::text(" "),  // for readers of the text; the flex row drops it
        el("span").cls("mut").text(when),
    }));
  }
  return ui::fragment().add({el("h3").text("Depends on this"), std::move(list)});
}

Node EventDetailPanel::attachForm(const Data& data) {
  Local& l = *local_;
  // Copied as text so that the handlers below own the id they attach to.
  std::string eventId = recordId(*data.event);
  std::vector<std::pair<std::string, std::string>> leadTimes, nags;
  for (const Choice& c : kLeadTimes) leadTimes.emplace_back(c.value, std::string(c.label) + " before");
  for (const Choice& c : kNags) nags.emplace_back(c.value, c.label);
  Node column = el("div").cls("attach").add({
      el("input")
          .attr("type", "text")
          .attr("placeholder", "Request PTO")
          .label("Task title")
          .setValue(l.attachTitle, l.attachRevision)
          .onInput([this](const std::string& v) {
            if (local_) local_->attachTitle = v;
          })
          .onKeyDown([this, eventId](const ui::PageEvent& e) {
            if (e.key == "Escape") return stepBack();
            if (e.key != "Enter" || !local_) return;
            // The field's own value is taken first, so that Enter sends exactly what it shows.
            local_->attachTitle = e.value;
            attach(eventId);
          }),
      choice("Lead time", l.leadTime, std::move(leadTimes),
             [this](const std::string& v) {
               if (local_) local_->leadTime = v;
             }),
      choice("Nag", l.nag, std::move(nags),
             [this](const std::string& v) {
               if (local_) local_->nag = v;
             }),
      el("button").attr("type", "button").onClick([this, eventId] { attach(eventId); }).text("Attach"),
  });
  return ui::fragment().add({el("h3").text("Attach a task"), std::move(column)});
}

// Sent at once and not awaited: the line under "Depends on this" comes with the store.
void EventDetailPanel::attach(const std::string& eventId) {
  if (!local_) return;
  Local& l = *local_;
  std::string title = trimBlanks(l.attachTitle);
  // A blank title sends nothing and leaves the field as it is; otherwise the title goes out
  // trimmed, unlike the one in save.
  if (title.empty()) return;
  if (actions_.onAttach) actions_.onAttach({.anchorEventId = eventId, .title = title, .leadTime = l.leadTime, .nag = l.nag});
  l.attachTitle.clear();
  // Clearing attachTitle alone would not empty the visible field, since it takes a new value only
  // with a new revision. Lead time and nag stay as picked for the next task.
  ++l.attachRevision;
}

}  // namespace elvane::screens
