/*
 * Draws the existing trigger rules and a form for a new one, and passes what the user does to the
 * owner's callbacks. Ticking or deleting a rule goes straight to its callback, while the form
 * gathers its input in form_ between draws. Previewing and creating both check that the form is
 * complete and send the same request built from it. Their answers arrive later and change only the
 * members that the next draw reads: the error, the preview, the notice and the emptied form.
 */
#include "client/screens/rules_view.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "client/core/records.h"
#include "client/screens/form_controls.h"
#include "client/screens/lead_time.h"
#include "client/screens/locale_format.h"

namespace elvane::screens {

using ui::el;
using ui::Node;

namespace {

// Each value is stored in the form and sent as it stands here; only its label goes through
// formatLeadTime.
constexpr const char* kLeadTimes[] = {"P1D", "P3D", "P7D", "P14D", "P30D"};
constexpr std::pair<const char*, const char*> kNags[] = {{"default", "Default nags"},
                                                        {"daily-until-done", "Daily until done"}};

// Cuts ASCII blanks from both ends: " dentist " has its first letter at 1 and its last at 7, so 7
// characters from 1 are kept.
std::string trimBlanks(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  std::size_t first = text.find_first_not_of(blanks);
  // A text of blanks alone must stop here, as substr throws when it starts at npos.
  if (first == std::string::npos) return "";
  std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) {
    // The test is on the output, not the position, so empty parts at the front leave no separator
    // behind: "" and "a" give "a".
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// The texts of an array field (other members are skipped).
std::vector<std::string> texts(RecordValue array) {
  std::vector<std::string> out;
  if (!array.isArray()) return out;
  for (RecordValue item : array) {
    if (item.isText()) out.emplace_back(item.text());
  }
  return out;
}

std::string keywordsOf(RecordValue rule) { return joined(texts(pathField(rule, {"match", "keywords"})), ", "); }

// Gives an arrow and the tasks parted by "; ", each with its lead time in brackets when it has
// one. A rule without tasks gives the arrow alone.
std::string tasksOf(RecordValue rule) {
  std::vector<std::string> parts;
  if (RecordValue tasks = arrayField(rule, "tasks")) {
    for (RecordValue task : tasks) {
      std::string part = textOr(task, "title");
      if (auto lead = textField(task, "lead_time")) part += " (" + formatLeadTime(*lead) + " before)";
      parts.push_back(std::move(part));
    }
  }
  return "\xE2\x86\x92 " + joined(parts, "; ");
}

std::string calendarsOf(RecordValue rule, const RecordMap& calendars) {
  std::vector<std::string> names;
  for (const std::string& id : texts(arrayField(rule, "calendar_ids"))) {
    RecordValue calendar = calendars.find(id);
    // An id with no calendar in the store is shown itself, so the restriction stays visible. Only
    // an empty list reads "all calendars".
    names.push_back(calendar ? textOr(calendar, "name") : id);
  }
  return names.empty() ? "all calendars" : joined(names, ", ");
}

// Serves both as the key a preview row carries and as the key the list window is asked about, so
// the two have to come from here.
std::string previewKey(const Json& match) { return "preview-" + textOr(objectField(match, "event"), "id"); }

}  // namespace

// Splits at commas, trims each piece and drops the empty ones: "doctor, , dentist" gives "doctor"
// and "dentist". Repeated keywords are kept.
std::vector<std::string> splitKeywords(const std::string& text) {
  std::vector<std::string> keywords;
  std::size_t start = 0;
  // The last piece has no comma, so the end of the text stands in for one and start then passes
  // the size, which ends the loop. For "a,b" start goes 0, 2, 4.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string piece = trimBlanks(text.substr(start, comma - start));
    if (!piece.empty()) keywords.push_back(std::move(piece));
    start = comma + 1;
  }
  return keywords;
}

RulesView::RulesView(Actions actions) : actions_(std::move(actions)) {}

RuleForm RulesView::request() const {
  RuleForm request;
  // The form has no field for a name, so the task title serves as the rule's name too.
  request.name = form_.taskTitle;
  request.keywords = splitKeywords(form_.keywordText);
  request.calendarIds = form_.calendarIds;
  request.taskTitle = form_.taskTitle;
  request.leadTime = form_.leadTime;
  request.nag = form_.nag;
  request.applyToExisting = form_.applyToExisting;
  return request;
}

// Keywords are judged after splitting, so " , " counts as none, and a title of blanks counts as
// missing.
bool RulesView::complete() const {
  return !splitKeywords(form_.keywordText).empty() && !trimBlanks(form_.taskTitle).empty();
}

Node RulesView::view(const Data& data) {
  return ui::fragment().add({
      el("h2").text("Trigger rules"),
      el("p").cls("mut").text("When an event matches a keyword, its prerequisite tasks are created automatically."),
      ruleList(data),
      el("h2").text("New rule"),
      form(data),
  });
}

Node RulesView::ruleList(const Data& data) const {
  Node list = el("ul").cls("rules");
  if (data.rules.empty()) return list.add(el("li").cls("mut").text("No rules yet."));
  for (const RecordMap::Entry& entry : data.rules) {
    const Record& rule = entry.record;
    std::string name = textOr(*rule, "name");
    list.add(el("li").key("rule-" + std::string(entry.id)).add({
        el("input")
            .attr("type", "checkbox")
            .label("Active " + name)
            .flag("checked", boolOr(*rule, "active", false))
            .onChange([rule, onToggle = actions_.onToggle](const ui::PageEvent& e) {
              // The handler holds its own copies of the record and the callback, as it runs long
              // after the loop has moved on. It changes nothing here; the tick is drawn from the
              // rule's "active" field.
              if (onToggle) onToggle(rule, e.checked);
            }),
        ui::isolated(keywordsOf(*rule)),
        el("span").cls("mut").add(ui::isolated(tasksOf(*rule))),
        el("span").cls("mut").add(ui::isolated(calendarsOf(*rule, data.calendars))),
        el("button")
            .attr("type", "button")
            .label("Delete " + name)
            .text("Delete")
            .onClick([rule, onDelete = actions_.onDelete] {
              if (onDelete) onDelete(rule);
            }),
    }));
  }
  return list;
}

Node RulesView::form(const Data& data) {
  std::vector<std::pair<std::string, std::string>> leadTimes;
  for (const char* lead : kLeadTimes) leadTimes.emplace_back(lead, formatLeadTime(lead) + " before");
  std::vector<std::pair<std::string, std::string>> nags;
  for (const auto& [value, label] : kNags) nags.emplace_back(value, label);

  Node calendars = el("fieldset").add(el("legend").cls("mut").text("Only on (none = all calendars)"));
  for (const RecordMap::Entry& entry : data.calendars) {
    // Calendars that are not enabled for reading are not offered, and a missing flag counts as not
    // enabled.
    if (!boolOr(*entry.record, "read_enabled", false)) continue;
    const std::string id(entry.id);
    bool on = std::find(form_.calendarIds.begin(), form_.calendarIds.end(), id) != form_.calendarIds.end();
    calendars.add(el("label").key("only-" + id).add({
        el("input").attr("type", "checkbox").flag("checked", on).onChange([this, id](const ui::PageEvent& e) {
          auto& ids = form_.calendarIds;
          // Removing the id before adding it keeps it in the list at most once, even if the same
          // tick is reported twice. The ids stand in the order they were ticked.
          ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
          if (e.checked) ids.push_back(id);
        }),
        ui::text(" "),
        ui::isolated(textOr(*entry.record, "name")),
    }));
  }

  bool ready = complete();
  Node form = el("div").cls("attach rule-form");
  form.add({
      el("input")
          .attr("type", "text")
          .label("Keywords")
          .attr("placeholder", "Keywords: doctor, dentist")
          .setValue(form_.keywordText, resets_)
          .onInput([this](const std::string& v) {
            // A preview was made for the keywords as they were, so editing them drops it together
            // with the notice that refers to it.
            form_.keywordText = v;
            preview_.reset();
            createdWithoutTasks_ = false;
          }),
      el("input")
          .attr("type", "text")
          .label("Task title")
          .attr("placeholder", "Task to create: Request PTO")
          .setValue(form_.taskTitle, resets_)
          .onInput([this](const std::string& v) { form_.taskTitle = v; }),
      choice("Lead time", form_.leadTime, leadTimes, [this](const std::string& v) { form_.leadTime = v; }),
      choice("Nag", form_.nag, nags, [this](const std::string& v) { form_.nag = v; }),
      std::move(calendars),
      el("label").add({
          el("input")
              .attr("type", "checkbox")
              .flag("checked", form_.applyToExisting)
              .onChange([this](const ui::PageEvent& e) { form_.applyToExisting = e.checked; }),
          ui::text(" Also apply to existing upcoming events"),
      }),
      el("div").cls("row").add({
          el("button").attr("type", "button").flag("disabled", !ready).text("Preview matches").onClick([this] {
            test();
          }),
          el("button").attr("type", "button").flag("disabled", !ready).text("Create rule").onClick([this] {
            create();
          }),
      }),
  });
  // An error can stand above an older preview, because a failed answer leaves preview_ as it was.
  if (error_) form.add(el("p").cls("warn").role("alert").text(*error_));
  if (preview_ && createdWithoutTasks_) {
    form.add(el("p").cls("notice").role("status").text(
        "Rule created. No task was made for the events shown: the rule applies to events from now on."));
  }
  if (preview_) form.add(preview(data));
  return form;
}

Node RulesView::preview(const Data& data) {
  // Up and Down move between the matches, as Tab and Shift+Tab do.
  Node list = el("ul").cls("results preview").label("Preview").attr("data-rows", "li[tabindex]");
  // An answer that is not an array is drawn like an empty one, so the code below can index it
  // freely.
  if (!preview_->is_array() || preview_->empty()) {
    return list.add(el("li").cls("mut").text("No upcoming events match."));
  }
  const Json& matches = *preview_;
  previewRows_.addRows(
      list, matches.size(), [&](std::size_t i) { return previewRow(matches[i], data); },
      [&](std::size_t i, std::string_view key) { return key == previewKey(matches[i]); });
  return list;
}

// A match: the event's title and start, and the tasks it would make. It
// takes the focus, so the keyboard reaches every match of a long preview.
Node RulesView::previewRow(const Json& match, const Data& data) {
  std::vector<std::string> creates;
  if (const Json* entries = arrayField(match, "would_create")) {
    for (const Json& entry : *entries) {
      // A task that is there already is marked, as in "Request PTO (exists)".
      creates.push_back(textOr(entry, "title") + (boolOr(entry, "already_exists", false) ? " (exists)" : ""));
    }
  }
  const Json* event = objectField(match, "event");
  Node row = el("li").key(previewKey(match)).attr("tabindex", "0").add(
      el("span").cls("title").add(ui::isolated(textOr(event, "title"))));
  if (auto start = event ? textField(*event, "start_at") : std::nullopt) row.add(el("time").text(formatWhen(*start, data.localZone)));
  row.add(el("span").cls("mut").add(ui::isolated(joined(creates, "; "))));
  return row;
}

void RulesView::test() {
  // The disabled buttons depend on the last draw, so the form is checked again at the click.
  if (!complete() || !actions_.onTest) return;
  error_.reset();
  createdWithoutTasks_ = false;
  actions_.onTest(request(), answers_.wrap([this](std::optional<Json> matches) {
    // No value means the request failed; an empty array is a valid answer and is drawn as "No
    // upcoming events match."
    if (!matches) {
      error_ = "The server could not preview this rule.";
      return;
    }
    preview_ = std::move(*matches);
    previewRows_ = ui::ListWindow();  // a new list, drawn from its top until the page says where it stands
  }));
}

void RulesView::create() {
  if (!complete() || !actions_.onCreate) return;
  error_.reset();
  // The tick is copied when the request is sent, as the form may change before the answer comes
  // and is emptied once it does.
  actions_.onCreate(request(), answers_.wrap([this, applied = form_.applyToExisting](bool created) {
    // On failure the form keeps its contents, so the user can try again without retyping.
    if (!created) {
      error_ = "The server could not save this rule.";
      return;
    }
    form_ = Form();
    // Made without the events already on the calendar: what the preview
    // showed stays, saying that none of it was made.
    createdWithoutTasks_ = preview_ && preview_->is_array() && !preview_->empty() && !applied;
    // With three matches shown and the box unticked, the preview stays under the notice; with the
    // box ticked, or no matches, it goes.
    if (!createdWithoutTasks_) preview_.reset();
    // Both text inputs are given this number with their text; it rises when a created rule empties
    // the form and not while typing.
    ++resets_;
  }));
}

}  // namespace elvane::screens
