// Fuzz target: any bytes as the body of a request to the local server. The
// first byte picks the endpoint that takes a body, the rest is the body as the
// HTTP layer reads it (JSON, or no body when it is not JSON). Each input runs
// against a fresh in-memory database with a starter calendar, a task and an
// event. The service may not crash and answers every body, within the status
// codes it documents; a server error (500) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/api/quick_add/quick_add_parser.h"
#include "server/api/service.h"

namespace {

using elvane::Json;
using elvane::server::ApiAnswer;
using elvane::server::Service;

struct Ids {
  std::string calendar;
  std::string event;
};

ApiAnswer call(Service& s, std::uint8_t which, const Json& body, const Ids& ids) {
  switch (which % 12) {
    case 0:
      return s.patchMe(body);
    case 1:
      return s.patchEvent(ids.event, {}, body);
    case 2:
      return s.patchOverlay(ids.event, body);
    case 3:
      return s.createTask(body);
    case 4:
      return s.patchCalendar(ids.calendar, body);
    case 5:
      return s.createDependency(body);
    case 6:
      return s.patchDependency("dep-1", body);
    case 7:
      return s.createRule(body);
    case 8:
      return s.patchRule("rule-1", body);
    case 9:
      return s.testRule(body);
    case 10:
      return s.patchNotificationSettings(body);
    default:
      return s.quickAdd(body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  elvane::server::ServiceOptions options;
  options.clock = [] { return elvane::server::Millis{1'772'618'400'000}; };  // 2026-03-04T10:00:00Z
  options.parseQuickAdd = elvane::server::builtinQuickAddParser();
  Service service(elvane::server::Database::open(":memory:"), options);
  service.seedStarter();
  Ids ids;
  for (const Json& c : service.sync({}).json().value("changes", Json::array())) {
    if (c.value("entity_type", "") == "calendar") ids.calendar = c.value("id", "");
  }
  ids.event = service.addEvent(ids.calendar, "Dentist", 1'772'704'800'000, 1'772'708'400'000);
  service.createTask(Json{{"id", "task-1"}, {"title", "Call"}});
  service.createDependency(Json{{"id", "dep-1"},
                                {"dependent_task_id", "task-1"},
                                {"anchor", Json{{"type", "event"}, {"event_id", ids.event}}}});
  service.createRule(Json{{"id", "rule-1"},
                          {"match", Json{{"keywords", Json::array({"dentist"})}}},
                          {"tasks", Json::array({Json{{"title", "Book"}}})}});

  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Json body;
  if (!text.empty()) {
    body = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (body.is_discarded()) return 0;  // the HTTP layer answers 400 without calling the service
  }
  const ApiAnswer answer = call(service, data[0], body, ids);
  if (answer.status >= 500 && answer.status != 503) {
    std::fprintf(stderr, "the server failed a request: %d %s\n", answer.status, answer.body.dump().c_str());
    std::abort();
  }
  return 0;
}
