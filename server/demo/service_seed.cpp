// What a new database starts with: one calendar of its own, or for `elvane-server --demo` two
// believable weeks around today; and events added as a calendar's owner would.
#include "server/api/service_impl.h"
#include "server/api/tasks/time_blocks.h"

namespace elvane::server {

std::string Service::addEvent(const std::string& calendarId, const std::string& title, Millis start,
                              Millis end) {
  // Declared outside the batch because the batch hands back only an ApiAnswer; the lambda fills it
  // in by reference.
  std::string id;
  impl_->inBatch([&]() -> ApiAnswer {
    id = impl_->newId();
    impl_->writeEvent(std::nullopt, impl_->makeEvent(id, calendarId, title, start, end, false, std::nullopt));
    return ApiAnswer{201, nullptr};
  });
  return id;
}

// Returns true only when this call created the calendar. With a calendar already there the batch
// answers 409, nothing is written and the result is false, so calling it again adds no second one.
bool Service::seedStarter() {
  ApiAnswer answer = impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    if (!s.records.list("calendar").empty()) return ApiAnswer{409, nullptr};
    std::string id = s.newId();
    s.records.put("calendar", id,
                  Json{{"id", id},
                       {"account_id", "local"},
                       {"name", "Personal"},
                       {"color", "#3d85c6"},
                       {"read_enabled", true},
                       {"writable", true},
                       {"access_role", "owner"},
                       {"is_default_write_target", true},
                       {"version", 1}});
    return ApiAnswer{201, nullptr};
  });
  return answer.status == 201;
}

// Builds the demo in one batch, in an order the later steps depend on: calendars, then the trigger
// rule, then events, then tasks, whose dependencies need the events' records. Every date is
// counted from today, so the data looks current whenever it is seeded. Returns false and writes
// nothing when the database already has a calendar.
bool Service::seedDemo() {
  ApiAnswer answer = impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    if (!s.records.list("calendar").empty()) return ApiAnswer{409, nullptr};
    std::string zone = s.userZone();
    // Today is the date in the user's zone. Around midnight the UTC date can differ, which would
    // move everything below by a day.
    CivilDate today = instantToZoned(s.now(), zone).date();

    auto calendar = [&](const std::string& name, const std::string& color, bool isDefault) {
      std::string id = s.newId();
      s.records.put("calendar", id,
                    Json{{"id", id},
                         {"account_id", "local"},
                         {"name", name},
                         {"color", color},
                         {"read_enabled", true},
                         {"writable", true},
                         {"access_role", "owner"},
                         {"is_default_write_target", isDefault},
                         {"version", 1}});
      return id;
    };
    // Exactly one of the three is the default write target; keep it so when adding a calendar.
    std::string family = calendar("Family", "#e07a5f", true);
    std::string work = calendar("Work", "#3d85c6", false);
    std::string kids = calendar("Kids", "#81b29a", false);

    // The rule first, so the dentist appointment below gets its task as a new event would.
    std::string ruleId = s.newId();
    // Read once, so that created_at and updated_at are equal.
    std::string at = s.nowIso();
    // The match ignores case and looks at the title alone, so the keyword "dentist" fits the event
    // titled "Dentist" below. Renaming that event would leave the rule without its example.
    s.records.put("trigger_rule", ruleId,
                  Json{{"id", ruleId},
                       {"name", "Request PTO"},
                       {"match", Json{{"keywords", Json::array({"dentist"})},
                                      {"mode", "word"},
                                      {"fields", Json::array({"title"})},
                                      {"case_sensitive", false}}},
                       {"active", true},
                       {"backfill_days", 90},
                       {"calendar_ids", Json::array()},
                       {"tasks", Json::array({Json{{"title", "Request PTO"},
                                                   {"lead_time", "P14D"},
                                                   {"nag_policy", Json{{"preset", "default"}}}}})},
                       {"apply_to_existing", true},
                       {"version", 1},
                       {"created_at", at},
                       {"updated_at", at}});

    auto timed = [&](const std::string& calendarId, const std::string& title, int dayOffset, int hour,
                     int minute, int minutes, const char* location = nullptr) {
      std::string id = s.newId();
      // The day is moved on the calendar and only then turned into an instant, so the event keeps
      // its wall-clock hour when the clocks change in between. The end is elapsed time from there:
      // hour 18, minute 30 and 90 minutes run from 18:30 to 20:00.
      Millis start = zonedToInstant(addDays(today, dayOffset), hour, minute, zone);
      Json event =
          s.makeEvent(id, calendarId, title, start, start + minutes * kMillisPerMinute, false, std::nullopt);
      // Set only when given, so an event without a place keeps what makeEvent put there.
      if (location != nullptr) event["location"] = location;
      s.writeEvent(std::nullopt, event);
      return id;
    };
    // A birthday or a holiday is marked transparent, as calendars mark them: it does not take the day.
    auto allDay = [&](const std::string& calendarId, const std::string& title, int dayOffset, int days,
                      const char* transparency = "opaque") {
      std::string id = s.newId();
      CivilDate day = addDays(today, dayOffset);
      // The end is the midnight after the last day: offset 12 with 2 days runs from midnight of
      // day 12 to midnight of day 14. Both midnights are worked out in the zone, since a day on
      // which the clocks change is not 24 hours long.
      Json event = s.makeEvent(id, calendarId, title, zonedToInstant(day, 0, 0, zone),
                               zonedToInstant(addDays(day, days), 0, 0, zone), true, day);
      event["transparency"] = transparency;
      s.writeEvent(std::nullopt, event);
      return id;
    };

    // Weekly series: this week's Monday stand-up and the children's football.
    CivilDate monday = addDays(today, 1 - weekdayOf(today));
    // monday is the Monday of the current week, today or earlier: on a Wednesday, weekday 3, the
    // shift is 1 - 3 = -2 days.
    s.createSeries(work, "Team sync", "FREQ=WEEKLY;BYDAY=MO", CivilDateTime::on(monday, 10, 0, 0),
                   45 * kMillisPerMinute, false);
    s.createSeries(kids, "Football practice", "FREQ=WEEKLY;BYDAY=TU,TH", CivilDateTime::on(monday, 17, 0, 0),
                   90 * kMillisPerMinute, false);

    timed(family, "Family dinner", 0, 18, 30, 90, "Home");
    timed(work, "Design review", 1, 14, 0, 60, "Room 4B");
    allDay(kids, "School holiday", 3, 1, "transparent");
    // The id is kept because the slides task below depends on this event.
    std::string review = timed(work, "Quarterly review", 4, 13, 0, 60, "Board room");
    allDay(family, "Grandma's birthday", 5, 1, "transparent");
    timed(kids, "Parent-teacher meeting", 7, 19, 0, 45, "Oak Street School");
    timed(work, "Lunch with Alex", 8, 12, 0, 60, "Café Lumen");
    timed(family, "Doctor", 10, 9, 30, 30, "Riverside Clinic");
    allDay(family, "Weekend at the lake", 12, 2);
    // Day 16 less the rule's lead time of 14 days is day 2, so the lead still falls after today.
    // An offset below 14 would put it in the past.
    timed(family, "Dentist", 16, 15, 0, 45, "Smile Dental");

    // Tasks, one with a dependency on the review.
    auto task = [&](const std::string& title, const Json& fields) {
      std::string id = s.newId();
      Json t = s.makeTask(id, title);
      // The given fields replace or extend what makeTask filled in. The record is stored before
      // refreshTask, which gets only the id.
      for (auto& [key, value] : fields.items()) t[key] = value;
      s.records.put("task", id, t);
      s.refreshTask(id);
      return id;
    };
    task("Renew passport", Json{{"due_date", formatDate(addDays(today, 6))}, {"priority", 2}});
    // A task with a calendar and a time, so its block is in the agenda from the start.
    std::string bill = task("Pay water bill", Json{{"due_at", formatInstant(zonedToInstant(addDays(today, 2), 17, 0, zone))},
                                                   {"target_calendar_id", family}});
    // Gets only the id, so the task has to be stored first, as the helper above has done.
    keepTimeBlock(s, bill);
    // The two repeating tasks show the two modes: this one repeats by a duration in repeat_every,
    // the recycling below by a rule in rrule.
    task("Water plants", Json{{"due_date", formatDate(today)},
                              {"recurrence_mode", "after_completion"},
                              {"repeat_every", "P3D"}});
    // The next Thursday, today included. On a Saturday (4 - 6 + 7) % 7 is 5 days ahead, on a
    // Thursday it is 0. Adding 7 matters because % of a negative number stays negative in C++. The
    // weekday has to agree with the BYDAY=TH of the rule.
    CivilDate thursday = addDays(today, (4 - weekdayOf(today) + 7) % 7);
    task("Take out recycling", Json{{"due_date", formatDate(thursday)},
                                    {"rrule", "FREQ=WEEKLY;BYDAY=TH"},
                                    {"recurrence_mode", "rrule"}});
    std::string slides = task("Prepare slides", Json{{"project", "work"}, {"target_calendar_id", work}});
    // timed returns only the id, while makeDependency takes the event's record, so it is read
    // back. It was written earlier in this same batch.
    std::optional<Json> reviewEvent = s.records.get("event", review);
    Json dep = s.makeDependency(s.newId(), slides, *reviewEvent, "P2D", "default");
    s.records.put("dependency", dep["id"].get<std::string>(), dep);
    // Both ends are refreshed only after the dependency is stored, since the calls name the event
    // and the task but not the dependency.
    s.refreshEvent(review);
    s.refreshTask(slides);

    // An orphaned dependency: the party it hung off was called off.
    std::string party = timed(kids, "Maya's birthday party", 9, 15, 0, 120);
    std::string gift = task("Buy a present for Maya", Json::object());
    std::optional<Json> partyEvent = s.records.get("event", party);
    Json giftDep = s.makeDependency(s.newId(), gift, *partyEvent, "P3D", "default");
    s.records.put("dependency", giftDep["id"].get<std::string>(), giftDep);
    s.refreshEvent(party);
    s.refreshTask(gift);
    // Deleted last: the dependency is made from the event's record, and both refreshes run while
    // that record still exists. Deleting it earlier would leave partyEvent empty.
    s.deleteEventRecord(party);
    return ApiAnswer{201, nullptr};
  });
  // Any status other than 201, such as the 409 for a database already in use, reads as not seeded.
  return answer.status == 201;
}

}  // namespace elvane::server
