// Quick add: the typed line parsed in the user's time zone, and the items it describes created.
#include <algorithm>
#include <limits>

#include "server/calendars/recurrence.h"
#include "server/api/service_impl.h"

namespace elvane::server {

namespace {

// A lead map ({"weeks": 1, "days": 2}) as an ISO 8601 duration ("P1W2D"); "P0D" when empty.
std::string durationOfLead(const Json& lead) {
  if (!lead.is_object()) return "P0D";
  auto count = [&](const char* unit) {
    return lead.contains(unit) && lead[unit].is_number() ? lead[unit].get<long long>() : 0;
  };
  std::string date, time;
  if (long long n = count("years")) date += std::to_string(n) + "Y";
  if (long long n = count("months")) date += std::to_string(n) + "M";
  if (long long n = count("weeks")) date += std::to_string(n) + "W";
  if (long long n = count("days")) date += std::to_string(n) + "D";
  if (long long n = count("hours")) time += std::to_string(n) + "H";
  if (long long n = count("minutes")) time += std::to_string(n) + "M";
  if (date.empty() && time.empty()) return "P0D";
  return "P" + date + (time.empty() ? "" : "T" + time);
}

}  // namespace

ApiAnswer Service::quickAdd(const Json& body) {
  if (!body.is_object()) return invalid("The body must be a JSON object.");
  std::optional<std::string> text = textField(body, "text");
  if (!text || trim(*text).empty()) return invalid("Type what to add.");
  if (text->size() > 2000) return invalid("The text is too long.");
  bool commit = boolOr(body, "commit", false);
  if (!impl_->options.parseQuickAdd)
    return errorAnswer(503, "quick_add_unavailable", "Quick add unavailable",
                       "This server was built without the quick-add parser.");

  std::string zone;
  Result<Json> read = fail("unreadable", "The text could not be read.");
  {
    // The parser shares the time-zone tables of the server's calendar library (icalLock).
    std::scoped_lock guard(impl_->lock);
    std::scoped_lock ical(impl_->icalLock);
    zone = textField(body, "timezone").value_or(impl_->userZone());
    if (!isKnownZone(zone)) return invalid("The time zone is not a known IANA zone name.");
    Json calendars = Json::array();
    for (const Json& c : impl_->records.list("calendar"))
      calendars.push_back(Json{{"id", c["id"]}, {"name", c["name"]}});
    read = impl_->options.parseQuickAdd(trim(*text), impl_->nowIso(), zone, calendars);
  }
  if (!read) return invalid(read.error().message);
  const Json& parsed = *read;
  if (!parsed.is_object()) return invalid("The text could not be read.");
  if (!commit) return ApiAnswer{200, Json{{"parse", parsed}}};
  std::string parsedTitle =
      parsed.value("title", Json("")).is_string() ? parsed["title"].get<std::string>() : "";
  if (trim(parsedTitle).empty())
    return emptyTitle();

  return impl_->inBatch([&]() -> ApiAnswer {
    Impl& s = *impl_;
    std::string taskId = s.newId();
    Json task = s.makeTask(taskId, trim(parsedTitle));
    const Json& due = parsed.contains("due") ? parsed["due"] : Json(nullptr);
    if (due.is_object() && due.contains("dateTime") && due["dateTime"].is_string()) {
      if (std::optional<Millis> at = parseInstant(due["dateTime"].get<std::string>()))
        task["due_at"] = formatInstant(*at);
    } else if (due.is_object() && due.contains("date") && due["date"].is_string() &&
               parseDate(due["date"].get<std::string>())) {
      task["due_date"] = due["date"];
    }
    const Json& recurrence = parsed.contains("recurrence") ? parsed["recurrence"] : Json(nullptr);
    if (recurrence.is_object() && recurrence.value("kind", "") == "rrule" && parsed["rrule"].is_string() &&
        isValidRule(parsed["rrule"].get<std::string>())) {
      task["rrule"] = parsed["rrule"];
      task["recurrence_mode"] = "rrule";
    } else if (recurrence.is_object() && recurrence.value("kind", "") == "after-completion") {
      task["recurrence_mode"] = "after_completion";
      task["repeat_every"] = durationOfLead(recurrence.value("every", Json(nullptr)));
    }
    if (parsed.contains("priority") && parsed["priority"].is_number_integer())
      task["priority"] = parsed["priority"];
    if (parsed.contains("project") && parsed["project"].is_string()) task["project"] = parsed["project"];
    std::optional<std::string> target;
    if (parsed.contains("calendarId") && parsed["calendarId"].is_string() &&
        s.records.get("calendar", parsed["calendarId"].get<std::string>()))
      target = parsed["calendarId"].get<std::string>();
    if (!target) target = s.defaultWriteTarget();
    task["target_calendar_id"] = target ? Json(*target) : Json(nullptr);
    std::string nag =
        parsed.value("nag", Json(nullptr)).is_string() ? parsed["nag"].get<std::string>() : "default";
    task["nag_policy"] = Json{{"preset", nag}};
    s.records.put("task", taskId, task);

    // Dependencies whose anchor names an event: by id, or the next upcoming event of that title.
    Json created = Json::array();
    Json skipped = Json::array();
    const Json& deps = parsed.contains("dependencies") && parsed["dependencies"].is_array()
                           ? parsed["dependencies"]
                           : Json::array();
    for (const Json& dep : deps) {
      const Json& anchor = dep.contains("anchor") ? dep["anchor"] : Json(nullptr);
      if (!anchor.is_object()) continue;
      std::optional<Json> event;
      if (anchor.value("kind", "") == "id" && anchor.value("type", "") == "event") {
        event = s.records.get("event", anchor.value("id", ""));
      } else if (anchor.value("kind", "") == "title") {
        std::string wanted = lowerAscii(trim(anchor.value("text", "")));
        for (const Json& e : s.records.eventsBetween(s.now(), std::numeric_limits<Millis>::max())) {
          if (instantOf(e, "start_at") < s.now() || lowerAscii(trim(e.value("title", ""))) != wanted) continue;
          event = e;
          break;
        }
      }
      if (!event) {
        skipped.push_back(anchor);
        continue;
      }
      Json d = s.makeDependency(s.newId(), taskId, *event, durationOfLead(dep.value("lead", Json(nullptr))),
                                nag == "daily-until-done" ? "daily-until-done" : "default");
      d["relation"] = dep.value("relation", "before") == "after" ? "after" : "before";
      d["deadline"] = s.dependencyDeadline(d, *event);
      s.records.put("dependency", d["id"].get<std::string>(), d);
      s.refreshEvent((*event)["id"].get<std::string>());
      created.push_back(d);
    }
    s.refreshTask(taskId);
    return ApiAnswer{201, Json{{"task", *s.records.get("task", taskId)},
                               {"dependencies", created},
                               {"unresolved_anchors", skipped},
                               {"warnings", parsed.value("warnings", Json::array())}}};
  });
}

}  // namespace elvane::server
