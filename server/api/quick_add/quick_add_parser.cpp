/*
 * Wraps the client's parser as a QuickAddParser. The function it returns copies the instant, zone
 * and calendars into the parser's options, and lineOf turns the result into a QuickAddLine, with
 * amountOf converting leads and repeats. Without ELVANE_SERVER_HAS_QUICKADD the returned function
 * is empty, and calling an empty std::function throws, so test it first.
 */
#include "server/api/quick_add/quick_add_parser.h"

#ifdef ELVANE_SERVER_HAS_QUICKADD
#include <exception>

#include "client/nl/quick_add.h"
#endif

namespace elvane::server {

#ifdef ELVANE_SERVER_HAS_QUICKADD

namespace {

// Adds up the entries by unit name, so a unit listed twice is summed; a unit other than these six
// is dropped.
QuickAddAmount amountOf(const nl::LeadMap& lead) {
  QuickAddAmount amount;
  for (const auto& [unit, n] : lead.entries) {
    if (unit == "years") amount.years += n;
    if (unit == "months") amount.months += n;
    if (unit == "weeks") amount.weeks += n;
    if (unit == "days") amount.days += n;
    if (unit == "hours") amount.hours += n;
    if (unit == "minutes") amount.minutes += n;
  }
  return amount;
}

QuickAddLine lineOf(const nl::QuickAddResult& read) {
  QuickAddLine line;
  line.title = read.title;
  // A due date wins over a due time, so at most one of dueDate and dueAt is set.
  if (read.due && read.due->date)
    line.dueDate = read.due->date;
  else if (read.due)
    line.dueAt = read.due->dateTime;
  if (read.recurrence && read.recurrence->kind == "rrule") line.rrule = read.rrule;
  if (read.recurrence && read.recurrence->kind == "after-completion")
    line.repeatAfterCompletion = amountOf(read.recurrence->every);
  line.priority = read.priority;
  line.project = read.project;
  line.calendarId = read.calendarId;
  line.nag = read.nag;
  if (read.placement) {
    const nl::QuickAddPlacement& p = *read.placement;
    // No named calendars and names that resolved to nothing both leave the ids empty;
    // calendarsNamed tells the two apart.
    line.placement = QuickAddPlacement{p.relation, p.which, p.calendars.has_value(),
                                       p.calendars ? p.calendars->ids : std::vector<std::string>{}, p.day};
  }
  for (const nl::Dependency& d : read.dependencies) {
    line.dependencies.push_back(QuickAddDependency{d.anchor.kind, d.anchor.type, d.anchor.id, d.anchor.text,
                                                   nl::toJson(d)["anchor"], amountOf(d.lead), d.relation});
  }
  line.warnings = read.warnings;
  line.record = read.toJson();
  return line;
}

}  // namespace

QuickAddParser builtinQuickAddParser() {
  return [](const std::string& text, const std::string& nowIso, const std::string& timeZone,
            const std::vector<QuickAddCalendar>& calendars) -> Result<QuickAddLine> {
    nl::QuickAddOptions options;
    options.now = nowIso;
    options.timeZone = timeZone;
    for (const QuickAddCalendar& c : calendars) options.calendars.push_back({c.id, c.name});
    // Covers lineOf as well as the parse, so a standard exception from either becomes an Error.
    try {
      return lineOf(nl::parseQuickAdd(std::string_view(text), options));
    } catch (const std::exception& e) {
      return fail("unreadable", e.what());
    }
  };
}

#else

QuickAddParser builtinQuickAddParser() { return {}; }

#endif

}  // namespace elvane::server
