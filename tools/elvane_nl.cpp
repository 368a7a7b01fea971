// elvane-nl: the natural-language parsers from the command line, for scripting
// against them and for checking them from outside the test suite.
//
//   elvane-nl quick-add --now INSTANT --tz ZONE [--calendars JSON] TEXT
//   elvane-nl query     --now INSTANT --tz ZONE [--calendars JSON] TEXT
//   elvane-nl next      --dtstart TIMEVALUE_JSON --tz ZONE --from INSTANT [--rrule TEXT] [--inclusive]
//   elvane-nl dates     --ref YYYY-MM-DDTHH:MM:SS TEXT
//   elvane-nl free-slots --events JSON --from INSTANT --to INSTANT --minutes N --tz ZONE
//                        [--window HH:MM-HH:MM]
//   elvane-nl batch     (one JSON request per line on standard input)
//
// Every command prints one line of JSON. A failed time or recurrence check
// prints {"error": {"name": "EngineError", "code", "message"}} and exits 2; bad
// usage prints a usage line on standard error and exits 64. In a batch each
// request is an object with "cmd" and the options under their long names
// ("now", "tz", "calendars", "text", "dtstart", "from", "rrule", "inclusive",
// "ref", "events", "to", "minutes", "window"); each answer is exactly what the
// single command prints, one line per request. Answers are written whenever the
// input has no further complete line at hand (so a file is answered in large
// writes, and one request sent on its own is answered at once). A line that is
// not a usable request answers {"error": {"name": "UsageError", ...}} and the
// batch goes on. Any other failure prints {"error": {"name": "InternalError",
// ...}} (and exits 70 outside a batch).
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/core/json.h"
#include "client/nl/casual_dates.h"
#include "client/nl/engine_error.h"
#include "client/nl/free_slots.h"
#include "client/nl/query.h"
#include "client/nl/quick_add.h"
#include "client/nl/recurrence.h"
#include "client/nl/utf16.h"
#include "tools/batch_stream.h"
#include "tools/flat_json.h"

namespace elvane::nl {
namespace {

constexpr int kExitEngineError = 2;
constexpr int kExitUsage = 64;
constexpr int kExitInternal = 70;

constexpr const char* kUsage =
    "usage: elvane-nl quick-add|query --now INSTANT --tz ZONE [--calendars JSON] TEXT\n"
    "       elvane-nl next --dtstart TIMEVALUE_JSON --tz ZONE --from INSTANT [--rrule TEXT] [--inclusive]\n"
    "       elvane-nl dates --ref YYYY-MM-DDTHH:MM:SS TEXT\n"
    "       elvane-nl free-slots --events JSON --from INSTANT --to INSTANT --minutes N --tz ZONE "
    "[--window HH:MM-HH:MM]\n"
    "       elvane-nl batch < requests.jsonl\n";

// A request that cannot be carried out as written.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Anything else that goes wrong: a fault of the program, reported, not a crash.
Json internalErrorJson(const std::string& message) {
  return Json{{"error", Json{{"name", "InternalError"}, {"code", "internal"}, {"message", message}}}};
}

Json usageErrorJson(const std::string& message) {
  return Json{{"error", Json{{"name", "UsageError"}, {"code", "bad-request"}, {"message", message}}}};
}

// ---------------------------------------------------------------------------
// Reading a request's members

const Json& member(const Json& request, const char* name) {
  auto it = request.find(name);
  if (it == request.end() || it->is_null()) throw UsageError(std::string("missing \"") + name + "\"");
  return *it;
}

// Text options. Instants and zones that are not text are kept as their JSON
// text, so that the time checks name them in their own message.
std::string text(const Json& request, const char* name) {
  const Json& value = member(request, name);
  return value.is_string() ? value.get<std::string>() : value.dump();
}

std::optional<std::string> optionalText(const Json& request, const char* name) {
  auto it = request.find(name);
  if (it == request.end() || it->is_null()) return std::nullopt;
  return text(request, name);
}

std::vector<CalendarCandidate> calendars(const Json& request) {
  std::vector<CalendarCandidate> list;
  auto it = request.find("calendars");
  if (it == request.end() || it->is_null()) return list;
  if (!it->is_array()) throw UsageError("\"calendars\" must be a list of {\"id\", \"name\"}");
  for (const Json& calendar : *it) {
    if (!calendar.is_object() || !calendar.contains("id") || !calendar.contains("name") ||
        !calendar["id"].is_string() || !calendar["name"].is_string()) {
      throw UsageError("\"calendars\" must be a list of {\"id\", \"name\"}");
    }
    list.push_back({calendar["id"].get<std::string>(), calendar["name"].get<std::string>()});
  }
  return list;
}

bool flag(const Json& request, const char* name) {
  auto it = request.find(name);
  if (it == request.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw UsageError(std::string("\"") + name + "\" must be true or false");
  return it->get<bool>();
}

int minutes(const Json& request) {
  const Json& value = member(request, "minutes");
  if (value.is_number_integer()) return value.get<int>();
  if (value.is_string()) {
    const std::string digits = value.get<std::string>();
    std::size_t used = 0;
    try {
      const int n = std::stoi(digits, &used);
      if (used == digits.size()) return n;
    } catch (const std::exception&) {
    }
  }
  throw UsageError("\"minutes\" must be a whole number");
}

bool isTimeOfDay(std::string_view t) {
  auto digit = [&](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
  if (t.size() != 5 || !digit(0) || !digit(1) || t[2] != ':' || !digit(3) || !digit(4)) return false;
  const int hour = (t[0] - '0') * 10 + (t[1] - '0');
  const int minute = (t[3] - '0') * 10 + (t[4] - '0');
  return minute <= 59 && (hour <= 23 || (hour == 24 && minute == 0));
}

std::optional<TimeWindow> window(const Json& request) {
  const auto value = optionalText(request, "window");
  if (!value) return std::nullopt;
  const std::size_t dash = value->find('-');
  if (dash == std::string::npos || !isTimeOfDay(value->substr(0, dash)) ||
      !isTimeOfDay(value->substr(dash + 1))) {
    throw UsageError("\"window\" must be HH:MM-HH:MM");
  }
  return TimeWindow{value->substr(0, dash), value->substr(dash + 1)};
}

// YYYY-MM-DDTHH:MM:SS as wall-clock fields; nothing when it is not that.
std::optional<CivilDateTime> readReference(const std::string& ref) {
  CivilDateTime clock;
  char tail = 0;
  const int read = std::sscanf(ref.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &clock.year, &clock.month,
                               &clock.day, &clock.hour, &clock.minute, &clock.second, &tail);
  if (read != 6 || ref.size() != 19 || !isValidDate(clock.year, clock.month, clock.day) || clock.hour > 23 ||
      clock.minute > 59 || clock.second > 59) {
    return std::nullopt;
  }
  return clock;
}

CivilDateTime reference(const Json& request) {
  const std::optional<CivilDateTime> clock = readReference(text(request, "ref"));
  if (!clock) throw UsageError("\"ref\" must be YYYY-MM-DDTHH:MM:SS");
  return *clock;
}

// ---------------------------------------------------------------------------
// The commands

Json quickAdd(const Json& request) {
  const QuickAddOptions options{text(request, "now"), text(request, "tz"), calendars(request)};
  return parseQuickAdd(std::string_view(text(request, "text")), options).toJson();
}

Json query(const Json& request) {
  const QueryOptions options{text(request, "now"), text(request, "tz"), calendars(request)};
  return toJson(parseQuery(text(request, "text"), options));
}

Json next(const Json& request) {
  const Json& dtstart = member(request, "dtstart");
  const auto start = TimeValue::fromJson(dtstart);
  if (!start) throw UsageError("\"dtstart\" must be {\"date\": ...} or {\"dateTime\": ...}");
  const Series series{optionalText(request, "rrule"), *start, text(request, "tz")};
  const auto occurrence = nextOccurrence(series, text(request, "from"), flag(request, "inclusive"));
  return occurrence ? occurrence->toJson() : Json(nullptr);
}

Json dates(const Json& request) {
  const CivilDateTime ref = reference(request);
  return casualDatesToJson(parseCasualDates(toUtf16(text(request, "text")), ref));
}

Json freeSlots(const Json& request) {
  const Json& events = member(request, "events");
  if (!events.is_array()) throw UsageError("\"events\" must be a list of event records");
  const auto slots = findFreeSlots(events, text(request, "from"), text(request, "to"), minutes(request),
                                   text(request, "tz"), window(request));
  Json list = Json::array();
  for (const FreeSlot& slot : slots) list.push_back(toJson(slot));
  return list;
}

// The answer to one request; raises EngineError and UsageError.
Json answer(const Json& request) {
  if (!request.is_object()) throw UsageError("a request is a JSON object with \"cmd\"");
  const std::string cmd = text(request, "cmd");
  if (cmd == "quick-add") return quickAdd(request);
  if (cmd == "query") return query(request);
  if (cmd == "next") return next(request);
  if (cmd == "dates") return dates(request);
  if (cmd == "free-slots") return freeSlots(request);
  throw UsageError("unknown command \"" + cmd + "\"");
}

std::string dumped(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

void print(const Json& json) { std::cout << dumped(json) << '\n' << std::flush; }

// ---------------------------------------------------------------------------
// The batch's fast path: requests whose members are all text, answered without
// a JSON document per line. Each answer is byte for byte what the full path
// prints; a request it cannot answer so (false) takes the full path.

void appendComponents(std::string& out, const DateComponents& c) {
  const std::pair<const char*, const DateComponent*> fields[] = {
      {"{\"year\":", &c.year},       {",\"month\":", &c.month}, {",\"day\":", &c.day},
      {",\"weekday\":", &c.weekday}, {",\"hour\":", &c.hour},   {",\"minute\":", &c.minute},
      {",\"second\":", &c.second}};
  for (const auto& [name, field] : fields) {
    out += name;
    out += "{\"value\":";
    out += std::to_string(field->value);
    out += field->certain ? ",\"certain\":true}" : ",\"certain\":false}";
  }
  out += '}';
}

// What casualDatesToJson(expressions) dumps.
bool appendCasualDates(std::string& out, const std::vector<DateExpression>& expressions) {
  out += '[';
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    const DateExpression& e = expressions[i];
    out += i == 0 ? "{\"text\":" : ",{\"text\":";
    if (!tools::appendJsonString(out, toUtf8(e.text))) return false;
    out += ",\"index\":";
    out += std::to_string(e.index);
    out += ",\"start\":";
    appendComponents(out, e.start);
    out += ",\"end\":";
    if (e.end) {
      appendComponents(out, *e.end);
    } else {
      out += "null";
    }
    out += '}';
  }
  out += ']';
  return true;
}

bool answerFlat(const tools::FlatObject& request, std::string& out) {
  const std::string* cmd = request.find("cmd");
  if (!cmd) return false;
  const std::string* text = request.find("text");
  if (*cmd == "dates") {
    const std::string* ref = request.find("ref");
    if (!ref || !text) return false;
    const std::optional<CivilDateTime> clock = readReference(*ref);
    if (!clock) return false;
    return appendCasualDates(out, parseCasualDates(toUtf16(*text), *clock));
  }
  const std::string* now = request.find("now");
  const std::string* tz = request.find("tz");
  if (!now || !tz || !text) return false;
  if (*cmd == "quick-add") {
    out += dumped(parseQuickAdd(std::string_view(*text), QuickAddOptions{*now, *tz, {}}).toJson());
    return true;
  }
  if (*cmd == "query") {
    out += dumped(toJson(parseQuery(*text, QueryOptions{*now, *tz, {}})));
    return true;
  }
  return false;
}

// Appends the answer to one request line, and its line break.
void answerLine(std::string_view line, tools::FlatObject& flat, std::string& out) {
  const std::size_t mark = out.size();
  try {
    if (tools::readFlatObject(line, flat) && answerFlat(flat, out)) {
      out += '\n';
      return;
    }
    out.resize(mark);
    out += dumped(answer(Json::parse(line)));
  } catch (const EngineError& e) {
    out.resize(mark);
    out += dumped(Json{{"error", e.toJson()}});
  } catch (const UsageError& e) {
    out.resize(mark);
    out += dumped(usageErrorJson(e.what()));
  } catch (const Json::exception& e) {
    out.resize(mark);
    out += dumped(usageErrorJson(std::string("not a JSON request: ") + e.what()));
  } catch (const std::exception& e) {
    out.resize(mark);
    out += dumped(internalErrorJson(e.what()));
  }
  out += '\n';
}

int runBatch() {
  tools::LineReader in(0);
  tools::AnswerWriter out(1);
  tools::FlatObject flat;
  std::string_view line;
  while (in.next(line, [&] { out.flush(); })) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    answerLine(line, flat, out.buffer());
    if (out.full()) out.flush();
  }
  out.flush();
  return 0;
}

// ---------------------------------------------------------------------------
// The command line as a request

struct OptionSpec {
  const char* flag;
  const char* name;
  enum Kind { kText, kJson, kSwitch } kind;
};

constexpr OptionSpec kOptions[] = {
    {"--now", "now", OptionSpec::kText},
    {"--tz", "tz", OptionSpec::kText},
    {"--calendars", "calendars", OptionSpec::kJson},
    {"--dtstart", "dtstart", OptionSpec::kJson},
    {"--from", "from", OptionSpec::kText},
    {"--rrule", "rrule", OptionSpec::kText},
    {"--inclusive", "inclusive", OptionSpec::kSwitch},
    {"--ref", "ref", OptionSpec::kText},
    {"--events", "events", OptionSpec::kJson},
    {"--to", "to", OptionSpec::kText},
    {"--minutes", "minutes", OptionSpec::kText},
    {"--window", "window", OptionSpec::kText},
};

// The options each command takes, and whether it reads TEXT.
struct CommandSpec {
  const char* name;
  std::vector<std::string_view> required;
  std::vector<std::string_view> optional;
  bool takesText;
};

const std::vector<CommandSpec>& commands() {
  static const std::vector<CommandSpec> list = {
      {"quick-add", {"now", "tz"}, {"calendars"}, true},
      {"query", {"now", "tz"}, {"calendars"}, true},
      {"next", {"dtstart", "tz", "from"}, {"rrule", "inclusive"}, false},
      {"dates", {"ref"}, {}, true},
      {"free-slots", {"events", "from", "to", "minutes", "tz"}, {"window"}, false},
  };
  return list;
}

Json requestFromArguments(const CommandSpec& command, int argc, char** argv) {
  Json request{{"cmd", command.name}};
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      for (++i; i < argc; ++i) words.emplace_back(argv[i]);
      break;
    }
    const OptionSpec* option = nullptr;
    for (const OptionSpec& o : kOptions) {
      if (arg == o.flag) option = &o;
    }
    if (!option) {
      if (arg.starts_with("--")) throw UsageError("unknown option " + std::string(arg));
      words.emplace_back(arg);
      continue;
    }
    bool known = false;
    for (auto name : command.required) known = known || name == option->name;
    for (auto name : command.optional) known = known || name == option->name;
    if (!known) throw UsageError(std::string(command.name) + " takes no " + option->flag);
    if (option->kind == OptionSpec::kSwitch) {
      request[option->name] = true;
      continue;
    }
    if (i + 1 >= argc) throw UsageError(std::string(option->flag) + " needs a value");
    const std::string value = argv[++i];
    if (option->kind == OptionSpec::kText) {
      request[option->name] = value;
      continue;
    }
    try {
      request[option->name] = Json::parse(value);
    } catch (const Json::exception&) {
      throw UsageError(std::string(option->flag) + " must be JSON");
    }
  }
  for (auto name : command.required) {
    if (!request.contains(name))
      throw UsageError(std::string(command.name) + " needs --" + std::string(name));
  }
  if (command.takesText) {
    if (words.empty()) throw UsageError(std::string(command.name) + " needs TEXT");
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
    request["text"] = joined;
  } else if (!words.empty()) {
    throw UsageError(std::string(command.name) + " takes no TEXT");
  }
  return request;
}

int usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "elvane-nl: " << problem << '\n';
  std::cerr << kUsage;
  return kExitUsage;
}

int run(int argc, char** argv) {
  if (argc < 2) return usage("");
  const std::string_view name = argv[1];
  if (name == "batch") return argc == 2 ? runBatch() : usage("batch takes no arguments");
  const CommandSpec* command = nullptr;
  for (const CommandSpec& c : commands()) {
    if (name == c.name) command = &c;
  }
  if (!command) return usage("unknown command " + std::string(name));
  try {
    print(answer(requestFromArguments(*command, argc, argv)));
    return 0;
  } catch (const EngineError& e) {
    print(Json{{"error", e.toJson()}});
    return kExitEngineError;
  } catch (const UsageError& e) {
    return usage(e.what());
  } catch (const std::exception& e) {
    print(internalErrorJson(e.what()));
    return kExitInternal;
  }
}

}  // namespace
}  // namespace elvane::nl

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return elvane::nl::run(argc, argv);
}
