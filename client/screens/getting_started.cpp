/*
 * Works out how far setup has got from the stored account and calendar records plus the ntfy flag,
 * and draws it as a numbered checklist. Progress is not kept here: gettingStartedSteps derives
 * each done flag afresh from its arguments, so a step can go back to not done when the records
 * change. The caller passes the resulting list to requiredStepsDone or stepsNotDone for a verdict,
 * and to gettingStartedView inside the inputs for drawing. The view changes nothing itself; its
 * buttons report through onGo and onDone.
 */
#include "client/screens/getting_started.h"

#include <algorithm>

#include "client/core/records.h"

namespace elvane::screens {
namespace {

using ui::el;
using ui::Node;

Node keyCap(const std::string& key) { return el("kbd").text(key); }

// What the system-wide quick-add shortcut is on this desktop; nothing while that is unknown.
Node shortcutLine(const QuickAddShortcut& shortcut) {
  switch (shortcut.state) {
    case QuickAddShortcut::State::Bound:
      return el("p").cls("mut").add({
          ui::text("From any program, press "),
          keyCap(shortcut.trigger),
          ui::text(" to add something without switching to Elvane."),
      });
    case QuickAddShortcut::State::Unavailable:
      return el("p")
          .cls("notice")
          .attr("role", "note")
          .add({
              ui::text("No global shortcut on this desktop: bind "),
              el("code").text("elvane --quick-add"),
              ui::text(" to a key in your keyboard settings"),
          });
    case QuickAddShortcut::State::Unknown:
      break;
  }
  // An empty fragment lets the view add the result without checking the state first.
  return ui::fragment();
}

}  // namespace

std::vector<GettingStartedStep> gettingStartedSteps(const RecordMap& accounts, const RecordMap& calendars,
                                                    std::optional<bool> ntfyConfigured) {
  // With no calendars any_of yields false, so the step stays open until a calendar is there and
  // switched on.
  bool anyRead = std::any_of(calendars.begin(), calendars.end(), [](const RecordMap::Entry& c) {
    return boolOr(*c.record, "read_enabled", false);
  });
  // Both flags must hold on the same record: a read-only default next to a writable calendar that
  // is not the default leaves the step open.
  bool anyDefaultWritable = std::any_of(calendars.begin(), calendars.end(), [](const RecordMap::Entry& c) {
    return boolOr(*c.record, "is_default_write_target", false) && boolOr(*c.record, "writable", false);
  });
  // The two booleans in each entry are done, then required, so only the first two steps are
  // required. An ntfy flag that is still nullopt counts as not done.
  return {
      {"account", "Connect a calendar account",
       "Google, Microsoft, iCloud, Yahoo, AOL, any CalDAV server, or an ICS feed.", !accounts.empty(), true,
       "accounts"},
      {"read", "Choose which calendars to read",
       "New calendars start switched off. Turn on the ones that should appear in your agenda.", anyRead, true,
       "calendars"},
      {"write", "Choose where new items go",
       "Pick a calendar Elvane may write to and make it the default. You can override it per item.",
       anyDefaultWritable, false, "calendars"},
      {"reminders", "Set up reminders",
       "Point Elvane at an ntfy topic so nags reach your phone and desktop, and pick your quiet hours.",
       ntfyConfigured.value_or(false), false, "notifications"},
  };
}

// Optional steps pass whatever their state, and an empty list gives true.
bool requiredStepsDone(const std::vector<GettingStartedStep>& steps) {
  return std::all_of(steps.begin(), steps.end(), [](const auto& s) { return !s.required || s.done; });
}

int stepsNotDone(const std::vector<GettingStartedStep>& steps) {
  return static_cast<int>(std::count_if(steps.begin(), steps.end(), [](const auto& s) { return !s.done; }));
}

Node gettingStartedView(const GettingStartedInputs& inputs) {
  Node list = el("ol").cls("steps");
  // Done steps use up a number too, so with only the first step done the list reads tick, 2, 3, 4.
  int position = 0;
  for (const GettingStartedStep& step : inputs.steps) {
    ++position;
    Node title = el("div").cls("title").text(step.title);
    if (!step.required) title.add(el("span").cls("mut").text(" \xC2\xB7 optional"));
    // The click comes after this function has returned, so the handler holds its own copies of the
    // callback and view id rather than references into inputs.
    auto onGo = inputs.onGo;
    std::string view = step.view;
    list.add(el("li")
                 .cls("done", step.done)
                 .add({
                     el("span")
                         .cls("n")
                         .attr("aria-hidden", "true")
                         .text(step.done ? "\xE2\x9C\x93" : std::to_string(position)),
                     el("div").add({std::move(title), el("div").cls("mut").text(step.hint)}),
                     el("button")
                         .attr("type", "button")
                         .label((step.done ? "Review: " : "Do: ") + step.title)
                         .onClick([onGo, view] {
                           // Calling an empty std::function throws, so a button without a callback
                           // does nothing instead.
                           if (onGo) onGo(view);
                         })
                         .text(step.done ? "Review" : "Go"),
                 }));
  }

  // Optional steps count here, unlike in requiredStepsDone: with only reminders left, the last
  // button still says "Skip for now". Either label calls the same onDone.
  bool allDone = stepsNotDone(inputs.steps) == 0;
  auto onDone = inputs.onDone;
  return el("div").cls("start").add({
      inputs.name ? el("h2").add({ui::text("Welcome, "), ui::isolated(*inputs.name)})
                  : el("h2").text("Welcome"),
      el("p").cls("mut").text("Elvane sits on top of the calendars you already use and keeps after you about "
                              "what each event needs. "
                              "Four steps and you're set."),
      std::move(list),
      el("p").cls("mut").add({
          ui::text("Tip: press "),
          keyCap("q"),
          ui::text(" anywhere to add something in plain English, and "),
          keyCap("/"),
          ui::text(" to search or ask what's on."),
      }),
      shortcutLine(inputs.quickAddShortcut),
      el("button")
          .attr("type", "button")
          .onClick([onDone] {
            if (onDone) onDone();
          })
          .text(allDone ? "Go to my agenda" : "Skip for now"),
  });
}

}  // namespace elvane::screens
