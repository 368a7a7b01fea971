// RulesView: the trigger rules and the form for a new one (view id "rules").
// A rule says: when an event's title matches one of these keywords, create
// this task a lead time before the event.
//
// One view lives as long as the shell; the shell draws it while "rules" is shown:
//
//   RulesView rules_{{.onToggle = [this](const Record& r, bool on) { setRuleActive(r, on); },
//                     .onDelete = [this](const Record& r) { deleteRule(r); },
//                     .onTest = [this](const RuleForm& f, auto done) { testRule(f, std::move(done)); },
//                     .onCreate = [this](const RuleForm& f, auto done) { createRule(f, std::move(done)); }}};
//   main.add(rules_.view({.rules = entities.trigger_rule, .calendars = entities.calendar}));
//
// The list shows each rule in store order: an "Active <name>" tick box, the
// keywords, "→ " and its tasks (a lead time as " (14 days before)"), the
// calendars it is limited to or "all calendars", and "Delete <name>", which
// deletes at once. The form keeps what the user typed across renders. Both
// buttons stay disabled until the request has a keyword and a task title
// that is not blank. "Preview matches" shows the server's matches, each
// event's title with its start (in localZone) and the tasks it would make, a
// row that takes the focus (Up and Down move between them; a long preview
// draws only the rows in view, ui::ListWindow) (an answer
// of none says "The server could not preview this rule." and keeps an earlier
// preview); typing in Keywords removes the preview. "Create rule" that works
// puts the form back to its start (lead time 14 days, default nags); without
// "Also apply to existing upcoming events" the preview stays, headed "Rule
// created. No task was made for the events shown: the rule applies to events
// from now on." One that does not work says "The server could not save this
// rule." and keeps the form.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/json.h"
#include "client/core/lifetime_guard.h"
#include "client/core/mutations.h"
#include "client/core/record_map.h"
#include "client/ui/list_window.h"
#include "client/ui/view.h"

namespace elvane::screens {

// The keywords of the typed text: split at commas, blanks around each piece
// removed, empty pieces dropped.
std::vector<std::string> splitKeywords(const std::string& text);

class RulesView {
 public:
  struct Actions {  // fixed for the view's life
    std::function<void(const Record& rule, bool active)> onToggle = nullptr;
    std::function<void(const Record& rule)> onDelete = nullptr;
    // Answers the matches, or none when the server gave none.
    std::function<void(const RuleForm& request, std::function<void(std::optional<Json> matches)> done)> onTest = nullptr;
    // Answers whether the rule was created.
    std::function<void(const RuleForm& request, std::function<void(bool created)> done)> onCreate = nullptr;
  };
  struct Data {  // handed in on every render
    RecordMap rules = {};
    RecordMap calendars = {};
    std::string localZone = "";  // the machine's ("" asks ICU): the preview's times
  };

  explicit RulesView(Actions actions);
  RulesView(const RulesView&) = delete;
  RulesView& operator=(const RulesView&) = delete;

  ui::Node view(const Data& data);

  // The request the form stands for now (the name is the task title as typed).
  RuleForm request() const;
  // At least one keyword and a task title that is not blank.
  bool complete() const;

 private:
  ui::Node ruleList(const Data& data) const;
  ui::Node form(const Data& data);
  ui::Node preview(const Data& data);
  ui::Node previewRow(const Json& match, const Data& data);
  void test();
  void create();

  struct Form {
    std::string keywordText;
    std::string taskTitle;
    std::string leadTime = "P14D";
    std::string nag = "default";
    std::vector<std::string> calendarIds;
    bool applyToExisting = false;
  };

  Actions actions_;
  Form form_;
  std::optional<Json> preview_;
  ui::ListWindow previewRows_;  // where the page shows the preview's rows
  std::optional<std::string> error_;
  bool createdWithoutTasks_ = false;  // the preview stays, saying no task was made
  std::uint64_t resets_ = 0;  // the revision the text fields are written with
  LifetimeGuard answers_;
};

}  // namespace elvane::screens
