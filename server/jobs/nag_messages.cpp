/*
 * Turns planned pings and a day's events and tasks into the title, body, priority, tag and click
 * link of an ntfy message. Instants come in as milliseconds and are put into the user's zone
 * through a UserClock before any day or time is worded. The small helpers word dates, times and
 * counts; taskPing() and digest() assemble them. Nothing is sent or stored here.
 */
#include "server/jobs/nag_messages.h"

#include <cstdio>

#include "server/jobs/user_clock.h"

namespace elvane::server {
namespace {

// Monday comes first because weekdayOf() counts from 1 for Monday; the lookups subtract 1.
constexpr const char* kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                         "Friday", "Saturday", "Sunday"};
constexpr const char* kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

std::string clockTime(const CivilDateTime& t) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour, t.minute);
  return text;
}

// "Mon 2 Mar, 15:00"
std::string dayAndTime(const CivilDateTime& t) {
  return std::string(kWeekdays[weekdayOf(t.date()) - 1]) + " " + std::to_string(t.day) + " " +
         kMonths[t.month - 1] + ", " + clockTime(t);
}

// "Monday 2 March"
std::string longDay(const CivilDate& d) {
  return std::string(kLongWeekdays[weekdayOf(d) - 1]) + " " + std::to_string(d.day) + " " + kLongMonths[d.month - 1];
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

NtfyMessage taskPing(const std::string& taskId, const std::string& title, const PlannedPing& ping,
                     const std::string& zone) {
  UserClock clock(zone);
  CivilDateTime due = clock.local(ping.due);
  // The day of sending is compared with the due day in the user's zone, not in UTC. A task due on
  // Mon 2 Mar at 23:00 whose ping waits until Tuesday 07:00 reads "Overdue since Mon 2 Mar,
  // 23:00".
  bool sameDay = clock.local(ping.at).date() == due.date();
  std::string body;
  if (ping.overdue())
    body = "Overdue since " + (sameDay ? clockTime(due) + " today" : dayAndTime(due));
  else
    body = "Due " + (sameDay ? "today at " + clockTime(due) : dayAndTime(due));
  return NtfyMessage{title.empty() ? "Untitled task" : title, body, ping.overdue() ? 4 : 3,
                     ping.overdue() ? "warning" : "alarm_clock", "elvane://task/" + taskId};
}

std::optional<NtfyMessage> digest(const DigestDay& day, const std::string& zone, bool sendWhenEmpty) {
  if (day.events.empty() && day.tasks.empty() && !sendWhenEmpty) return std::nullopt;
  UserClock clock(zone);
  std::string body;
  for (const DigestDay::Event& e : day.events)
    body += (e.allDay ? std::string("All day") : clockTime(clock.local(e.start))) + "  " + e.title + "\n";
  if (!day.tasks.empty()) {
    // A blank line parts the tasks from the events, but only when there were events.
    if (!body.empty()) body += "\n";
    for (const DigestDay::Task& t : day.tasks)
      body += (t.overdue ? "Overdue: " : "Due " + clockTime(clock.local(t.due)) + ": ") + t.title + "\n";
  }
  if (body.empty()) body = "Nothing on the calendar and nothing due.\n";
  // Each line above ends in a newline, the fallback too, so the body is never empty here and the
  // last character is that newline.
  body.pop_back();
  std::string click = !day.events.empty()  ? "elvane://event/" + day.events.front().id
                      : !day.tasks.empty() ? "elvane://task/" + day.tasks.front().id
                                           : std::string();
  // One event and two tasks on 2 March give "Monday 2 March: 1 event, 2 tasks due"; overdue tasks
  // count among them.
  std::string title = longDay(day.day) + ": " + plural(day.events.size(), "event", "events") + ", " +
                      plural(day.tasks.size(), "task", "tasks") + " due";
  return NtfyMessage{title, body, 3, "sunrise", click};
}

NtfyMessage testPing() {
  return NtfyMessage{"Elvane test ping", "Pings from your Elvane server reach this device.", 3, "white_check_mark",
                     ""};
}

}  // namespace elvane::server
